// 刷 新 of the parameter list while the drive answers one read later than
// the read time-out, in both editions: every value shown is the drive's own
// or the read failed with a logged line; a late reply is never taken for the
// next register's read.

#include "Clock.h"
#include "DeviceSerialPort.h"
#include "Dialogs.h"
#include "DriveSim.h"
#include "FixedPortList.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "Paths.h"
#include "PortList.h"
#include "ScriptedDialogs.h"
#include "ProgramWorld.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace kel;

namespace {

// The real program on the drive's demo library, in the edition asked for,
// at 9600 bit/s so that a reply takes its time on the line.
struct LateWorld {
    QTemporaryDir dir;
    drivesim::DriveSim drive;
    DeviceSerialPort port;
    FixedPortList ports;
    SystemClock clock;
    SystemSleeper sleeper;
    ScriptedDialogs dialogs;
    std::unique_ptr<KelApp> app;

    bool start(const Edition &edition, QString *why) {
        setExeDirOverride(dir.path());
        QDir(dir.path()).mkdir(QStringLiteral("Lib"));
        if (!drivesim::DriveSim::writeDemoLibrary(dir.path() + QStringLiteral("/Lib/demo.rrc"), why)) return false;
        QFile ini(dir.path() + QStringLiteral("/kelGUI.ini"));
        if (!ini.open(QIODevice::WriteOnly)) return *why = QStringLiteral("cannot write the settings file"), false;
        ini.write(toGbk(QStringLiteral("[从机]\r\n从机个数=1\r\n从机1=Demo\r\n当前从机=1\r\n"
                                       "[Demo]\r\n寄存器库文件=demo.rrc\r\n站号=1\r\n控制字地址=1\r\n控制字长度=2\r\n")));
        ini.close();
        if (!drive.start(QString(), why)) return false;
        ports.list = {drive.portName()};
        app = std::make_unique<KelApp>(edition, KelDeps{&port, &ports, &clock, &sleeper, &dialogs});
        app->FormCreate();
        port.setPort(drive.portName());
        port.setBaudRateCode(baudRateCodeFromText(QStringLiteral("9600")));
        app->RefreshPortCombos();
        return true;
    }
    ~LateWorld() {
        app.reset();
        drive.stop();
        setExeDirOverride(QString());
    }
    TextGrid &para() { return *app->frm->sgPara->grid(); }
    void pass() { app->dispatcher.tmrHeartbeatTimer(); }
    QStringList logTexts() const {
        QStringList out;
        const QTreeWidget *lv = app->frm->lvOperInfo;
        for (int i = lv->topLevelItemCount() - 1; i >= 0; --i) out << lv->topLevelItem(i)->text(1);
        return out;
    }
};

struct Truth {
    const char *no;
    const char *value;
};
// The demo drive's parameters, rows 1 to 5 of the list.
const Truth kTruth[] = {{"3", "1000"}, {"4", "-20"}, {"5", "10"}, {"6", "100000"}, {"7", "1.5"}};

class LateReply : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST_P(LateReply, RefreshShowsTheDrivesValuesOrLogsTheFailedRead) {
    const bool is340 = GetParam();
    const Edition edition = is340 ? Edition::edition340() : Edition::current();
    // Past the read limit of a one-register read: just past, about 160 ms
    // past, about a second past.
    for (const int past : {10, 160, 1000}) {
        SCOPED_TRACE(past);
        LateWorld w;
        QString why;
        ASSERT_TRUE(w.start(edition, &why)) << why.toStdString();
        const int limit = int(w.port.timeouts().readTotalMs(7));
        ASSERT_EQ(limit, is340 ? 400 : 2140);
        w.app->frm->btnParaUpdate->click();   // connects, then posts the refresh
        ASSERT_EQ(w.app->link.Linked, 1);
        ASSERT_EQ(w.para().rows(), 6);

        // The first read of No.3 (speed reference) is answered late.
        const QByteArray readNo3 = drivesim::withCrc(QByteArray::fromHex("010300100001"));
        std::atomic<bool> armed{false};
        w.drive.setRequestHandler([&](const QByteArray &request, QByteArray *) {
            if (request == readNo3 && !armed.exchange(true)) w.drive.injectFault(drivesim::Fault::LateReply, 1, limit + past);
            return false;
        });
        const qsizetype before = w.logTexts().size();
        w.pass();
        ASSERT_TRUE(armed);
        // The late reply really went out (a failed request's late reply is
        // dropped in the guard silence or before the next request) before
        // the refresh is judged.
        ASSERT_TRUE(w.drive.waitForFaultsDone(drivesim::Fault::LateReply, 1, limit + past + 20000));
        // A failed read names its register in the log.
        auto logged = [&](const Truth &t) {
            const QString prefix = QStringLiteral("No.") + QString::fromLatin1(t.no) + QLatin1Char(' ');
            const QStringList lines = w.logTexts().mid(before);
            return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
        };
        // The current row's value read by the panel in that pass is shown
        // once the line has stayed silent behind it: by a later pass. At
        // least one pass (it drops a stray reply waiting), and passes until
        // every row shows a value or its read failed with a line.
        int passes = 0;
        ASSERT_TRUE(testkit::passUntil(
            *w.app,
            [&] {
                if (passes++ == 0) return false;
                for (int row = 1; row <= 5; ++row)
                    if (w.para().cell(row, 3).isEmpty() && !logged(kTruth[row - 1])) {
                        QThread::msleep(5);
                        return false;
                    }
                return true;
            },
            20000));
        const QStringList lines = w.logTexts().mid(before);

        for (int row = 1; row <= 5; ++row) {
            const Truth &t = kTruth[row - 1];
            ASSERT_EQ(w.para().cell(row, 1), QString::fromLatin1(t.no));
            const QString shown = w.para().cell(row, 3);
            if (shown.isEmpty()) {
                EXPECT_TRUE(logged(t)) << "row " << row << ": " << lines.join('\n').toStdString();
            } else {
                EXPECT_EQ(shown, QString::fromLatin1(t.value)) << "row " << row << "\n" << lines.join('\n').toStdString();
            }
        }
        // The stray reply is gone: the next 刷 新 shows every value, without a failure.
        w.drive.setRequestHandler(nullptr);
        w.app->frm->btnParaUpdate->click();
        const qsizetype next = w.logTexts().size();
        w.pass();
        for (int row = 1; row <= 5; ++row) EXPECT_EQ(w.para().cell(row, 3), QString::fromLatin1(kTruth[row - 1].value)) << row;
        EXPECT_EQ(w.logTexts().mid(next), QStringList{QStringLiteral("参 数：更新了5个参数的值。")});
    }
}

INSTANTIATE_TEST_SUITE_P(BothEditions, LateReply, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Edition340" : "Current"; });
