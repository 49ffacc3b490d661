// Large libraries on the program's own handlers, with the views in front that
// a user has in front when doing each thing:
//  - the working library's load and list fill, and a search (parameter view);
//  - the C-source import (入库) into the library editor, into an empty library
//    and again over the same records (library view, 信息入库 page);
//  - a tick of the root of the parameter group tree (untick, tick) while no
//    port can be opened, as on a new user's first start ("COM1"): time,
//    connect attempts and error lines (parameter view);
//  - opening a parameter backup of many lines (parameter view, 备份参数 page).
// Times include the repaint that follows each action.
//
// With DISPLAY set (and QT_QPA_PLATFORM not), the bench runs itself twice:
// on that X server and offscreen, and prints both figures. QT_QPA_PLATFORM
// chooses one platform; without either it runs offscreen.
//
// Usage: scale_bench [library sizes, default "10000,50000"]
//                    [groups, default "12,600"]
//                    [backup lines, default "50000,100000,400000"]

#include "Clock.h"
#include "Dialogs.h"
#include "FakeSerialPort.h"
#include "FixedPortList.h"
#include "GroupTrees.h"
#include "KelApp.h"
#include "ListSearch.h"
#include "MainWindow.h"
#include "ParaBackup.h"
#include "Paths.h"
#include "PortList.h"
#include "RegLibEditor.h"
#include "RegisterRecord.h"
#include "ScriptedDialogs.h"
#include "Text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

using namespace kel;

namespace {

using Clock = std::chrono::steady_clock;

QApplication &qapp() { return *static_cast<QApplication *>(QCoreApplication::instance()); }

template <typename Fn>
double seconds(Fn fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// An action as the user meets it: the handler, then the repaint it leaves.
template <typename Fn>
double userSeconds(Fn fn) {
    return seconds([&] {
        fn();
        QApplication::processEvents();
    });
}

// n registers, parameters and states alternating, spread over `groups` groups.
std::vector<RegisterRecord> library(int n, int groups) {
    std::vector<RegisterRecord> v;
    v.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        RegisterRecord r;
        r.Index = i;
        r.Name = QStringLiteral("Var%1").arg(i);
        r.Alias = QStringLiteral("寄存器%1").arg(i);
        r.WatchMode = i % 2 ? QStringLiteral("REG_SEE") : QStringLiteral("REG_SET");
        r.StorageLength = 2;
        r.VirtualAddress = 0x1000 + i;
        r.Unit = QStringLiteral("rpm");
        r.Group = QStringLiteral("组%1").arg(i % groups);
        r.Max = 1000;
        v.push_back(r);
    }
    return v;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The C source of the same n registers, one short entry a line.
QString source(int n, int groups) {
    QStringList lines;
    lines.reserve(n);
    for (int i = 0; i < n; ++i)
        lines << QStringLiteral("{(u16 *)&Var%1, sizeof(Var%1), %2, RDNULL}, // rpm;组%3;寄存器%1;")
                     .arg(i)
                     .arg(i % 2 ? QStringLiteral("REG_SEE") : QStringLiteral("REG_SET"))
                     .arg(i % groups);
    return lines.join(QLatin1Char('\n'));
}

// A parameter backup file of n parameter lines.
QByteArray backupFile(int n) {
    QStringList lines{ParaBackupTitle(QStringLiteral("Big"), QStringLiteral("2026-01-01 12:00:00")), QString()};
    lines.reserve(n + 2);
    for (int i = 1; i <= n; ++i)
        lines << FormatParaBackupLine(QString::number(i), 2, QString::number(i % 1000),
                                      QStringLiteral("寄存器%1").arg(i));
    return toGbk(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// Paint events during a measurement: of the main window itself, of all widgets.
struct PaintCount : QObject {
    QWidget *window = nullptr;
    int windowPaints = 0, paints = 0;
    QHash<QString, int> byClass;
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            byClass[QString::fromLatin1(o->metaObject()->className())]++;
            if (o == window) ++windowPaints;
        }
        return false;
    }
};

// A port that counts the attempts to open it.
class CountingPort : public FakeSerialPort {
public:
    int opens = 0;

protected:
    void doOpen() override {
        ++opens;
        FakeSerialPort::doOpen();
    }
};

struct World {
    QTemporaryDir dir;
    CountingPort port;
    FixedPortList ports{QStringList{QStringLiteral("COM1")}};
    ScriptedDialogs dialogs;
    std::unique_ptr<KelApp> app;

    World(int n, int groups) {
        setExeDirOverride(dir.path());
        QDir(dir.path()).mkdir(QStringLiteral("Lib"));
        QDir(dir.path()).mkdir(QStringLiteral("Bak"));
        QByteArray image;
        for (const RegisterRecord &r : library(n, groups)) image += r.toImage();
        writeFile(libDir() + QStringLiteral("/big.rrc"), image);
        writeFile(settingsPath(), toGbk(QStringLiteral("[从机]\r\n从机个数=1\r\n从机1=Big\r\n当前从机=1\r\n"
                                                       "[Big]\r\n寄存器库文件=big.rrc\r\n站号=1\r\n")));
        app = std::make_unique<KelApp>(Edition::current(), KelDeps{&port, &ports, nullptr, nullptr, &dialogs});
        app->FormCreate();
        // Passes are run by hand: one between two user actions, as the heartbeat would.
        app->frm->tmrHeartbeat->stop();
        app->frm->show();
        QApplication::processEvents();
    }
    ~World() {
        app.reset();
        setExeDirOverride(QString());
    }
    // What the heartbeat does between two user actions.
    void betweenActions() {
        QApplication::processEvents();
        app->dispatcher.tmrHeartbeatTimer();
        app->frm->tmrHeartbeat->stop();
        QApplication::processEvents();
    }
    int logLinesStartingWith(const QString &head) const {
        const QTreeWidget *lv = app->frm->lvOperInfo;
        int k = 0;
        for (int i = 0; i < lv->topLevelItemCount(); ++i) k += lv->topLevelItem(i)->text(1).startsWith(head);
        return k;
    }
};

void runLibrary(int n, int groups) {
    World w(n, groups);
    KelApp &app = *w.app;
    MainWindow &f = *app.frm;
    f.rzbtnPrmsClick();
    w.betweenActions();
    const double tLoad = seconds([&] { app.OpenWorkLib(); });
    const double tApply = userSeconds([&] { app.ApplySlaveConfig(); });
    f.edtSearch->setText(QStringLiteral("寄存器99"));
    const double tSearch = seconds([&] { app.search->SearchGridByName(f.sgPara); });
    std::printf("%6d registers: library load %.3f s, apply (load + list fill) %.3f s, search %.4f s\n", n, tLoad,
                tApply, tSearch);

    // 入库 with the library view in front: into an empty library, then the
    // same source again over the records it made.
    w.dialogs.fileAnswers.push_back(libDir() + QStringLiteral("/imp.rrc"));
    app.reglib->btnOpenRegLibFileClick();
    f.miFunc_RegLibClick();
    f.redtRegLibInputBuf->setPlainText(source(n, groups));
    f.chbRegLibClr->setChecked(false);
    w.betweenActions();
    const double tImport = userSeconds([&] { f.btnRegLibInput->click(); });
    w.betweenActions();
    const double tAgain = userSeconds([&] { f.btnRegLibInput->click(); });
    std::printf("%6d registers: import with the library view in front %.3f s (into an empty library), "
                "%.3f s (again, all matching); %d rows shown\n",
                n, tImport, tAgain, f.sgRegLib->model()->rowCount());
    std::fflush(stdout);
}

void runOfflineTick(int n, int groups) {
    World w(n, groups);
    KelApp &app = *w.app;
    MainWindow &f = *app.frm;
    f.rzbtnPrmsClick();
    w.betweenActions();
    // No port to open: a new user's first start.
    w.port.refuseOpen = true;

    PaintCount count;
    count.window = &f;
    QTreeWidgetItem *root = f.trPara->topLevelItem(0);
    const QString openError = QStringLiteral("打开端口 ");
    double t[2];
    int opens[2], errors[2];
    for (int k = 0; k < 2; ++k) {
        w.betweenActions();
        f.lvOperInfo->clear();
        w.port.opens = 0;
        qapp().installEventFilter(&count);
        t[k] = userSeconds([&] { root->setCheckState(0, k == 0 ? Qt::Unchecked : Qt::Checked); });
        qapp().removeEventFilter(&count);
        opens[k] = w.port.opens;
        errors[k] = w.logLinesStartingWith(openError);
    }
    std::printf("%6d registers, %3d groups, offline: root of the parameter tree untick %.3f s, tick %.3f s "
                "(%d rows; connect attempts %d and %d, port error lines %d and %d; %d paints, %d of the whole "
                "window)\n",
                n, groups, t[0], t[1], f.sgPara->grid()->rows() - 1, opens[0], opens[1], errors[0], errors[1],
                count.paints, count.windowPaints);
    if (qEnvironmentVariableIsSet("SCALE_BENCH_PAINTS"))
        for (auto it = count.byClass.cbegin(); it != count.byClass.cend(); ++it)
            std::printf("    %s %d\n", qPrintable(it.key()), it.value());
    std::fflush(stdout);
}

void runBackupOpen(const std::vector<int> &lineCounts) {
    World w(100, 12);
    KelApp &app = *w.app;
    MainWindow &f = *app.frm;
    f.rzbtnPrmsClick();
    w.betweenActions();
    for (int n : lineCounts) {
        const QString path = bakDir() + QStringLiteral("/big%1.pmb").arg(n);
        writeFile(path, backupFile(n));
        // 打开备份 shows the backup page; the next pass asks for the file and reads it.
        f.btnParaBakOpen->click();
        QApplication::processEvents();
        w.dialogs.fileAnswers.push_back(path);
        const double t = userSeconds([&] {
            app.dispatcher.tmrHeartbeatTimer();
            f.tmrHeartbeat->stop();
        });
        std::printf("%7d backup lines: open %.3f s (%.2f us a line; %d rows)\n", n, t, t * 1e6 / n,
                    f.sgParaBak->grid()->rows() - 1);
        std::fflush(stdout);
    }
}

std::vector<int> numbers(const char *arg) {
    std::vector<int> v;
    for (const QString &s : QString::fromLatin1(arg).split(QLatin1Char(','), Qt::SkipEmptyParts)) v.push_back(s.toInt());
    return v;
}

// Runs this program again with QT_QPA_PLATFORM = platform; its exit status.
int runOn(const char *platform, char **argv) {
    const std::string var = std::string("QT_QPA_PLATFORM=") + platform;
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(*e);
    env.push_back(const_cast<char *>(var.c_str()));
    env.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            const int x = runOn("xcb", argv);
            const int off = runOn("offscreen", argv);
            return x != 0 ? x : off;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication qapp(argc, argv);
    std::printf("== platform %s%s%s\n", qPrintable(QGuiApplication::platformName()),
                QGuiApplication::platformName() == QLatin1String("xcb") ? " on DISPLAY=" : "",
                QGuiApplication::platformName() == QLatin1String("xcb") ? qgetenv("DISPLAY").constData() : "");
    const std::vector<int> sizes = numbers(argc > 1 ? argv[1] : "10000,50000");
    const std::vector<int> groups = numbers(argc > 2 ? argv[2] : "12,600");
    const std::vector<int> backupLines = numbers(argc > 3 ? argv[3] : "50000,100000,400000");
    for (int n : sizes) {
        runLibrary(n, groups.empty() ? 12 : groups.front());
        for (int g : groups) runOfflineTick(n, g);
    }
    runBackupOpen(backupLines);
    return 0;
}
