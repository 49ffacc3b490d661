// Large libraries on the program's own handlers: the working library's load
// and list fill, a search, the C-source import into the library editor (into
// an empty library and again over the same records) and a click on the root
// of the parameter group tree (untick, tick), at 1,000 and 10,000 registers.
// The main window is shown (offscreen unless a display is chosen), so the
// repaints cost what they cost on screen.
//
// Usage: scale_bench [sizes, default "1000,10000"] [groups, default "12,600"]

#include "Clock.h"
#include "Dialogs.h"
#include "FakeSerialPort.h"
#include "FixedPortList.h"
#include "GroupTrees.h"
#include "KelApp.h"
#include "ListSearch.h"
#include "MainWindow.h"
#include "Paths.h"
#include "PortList.h"
#include "RegLibEditor.h"
#include "RegisterRecord.h"
#include "ScriptedDialogs.h"
#include "Text.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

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
    QString s;
    for (int i = 0; i < n; ++i)
        s += QStringLiteral("{(u16 *)&Var%1, sizeof(Var%1), %2, RDNULL}, // rpm;组%3;寄存器%1;\n")
                 .arg(i)
                 .arg(i % 2 ? QStringLiteral("REG_SEE") : QStringLiteral("REG_SET"))
                 .arg(i % groups);
    s.chop(1);
    return s;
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

struct World {
    QTemporaryDir dir;
    FakeSerialPort port;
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
    }
    ~World() {
        app.reset();
        setExeDirOverride(QString());
    }
};

void run(int n, const std::vector<int> &groupCounts) {
    for (int groups : groupCounts) {
        World w(n, groups);
        KelApp &app = *w.app;
        MainWindow &f = *app.frm;
        double tApply = seconds([&] { app.FormCreate(); });
        app.frm->tmrHeartbeat->stop();
        f.show();
        QApplication::processEvents();
        app.link.HandshakeFailed = 1;   // offline: the refresh requests neither connect nor post

        if (groups == groupCounts.front()) {
            const double tLoad = seconds([&] { app.OpenWorkLib(); });
            tApply = seconds([&] { app.ApplySlaveConfig(); });
            f.edtSearch->setText(QStringLiteral("寄存器99"));
            const double tSearch = seconds([&] { app.search->SearchGridByName(f.sgPara); });
            std::printf("%6d registers: library load %.3f s, apply (load + list fill) %.3f s, "
                        "list fill %.3f s, search %.4f s\n",
                        n, tLoad, tApply, tApply - tLoad, tSearch);

            // Import into the library editor: an empty library, then the same
            // source again over the records it made.
            w.dialogs.fileAnswers.push_back(libDir() + QStringLiteral("/imp.rrc"));
            app.reglib->btnOpenRegLibFileClick();
            f.redtRegLibInputBuf->setPlainText(source(n, groups));
            f.chbRegLibClr->setChecked(false);
            const double tImport = seconds([&] { app.reglib->ImportRegsFromSource(); });
            const double tAgain = seconds([&] { app.reglib->ImportRegsFromSource(); });
            std::printf("%6d registers: import %.3f s (into an empty library), %.3f s (again, all matching)\n", n,
                        tImport, tAgain);
            QApplication::processEvents();
        }

        PaintCount count;
        count.window = &f;
        qapp().installEventFilter(&count);
        QTreeWidgetItem *root = f.trPara->topLevelItem(0);
        const double tOff = seconds([&] { root->setCheckState(0, Qt::Unchecked); });
        QApplication::processEvents();
        const double tOn = seconds([&] { root->setCheckState(0, Qt::Checked); });
        QApplication::processEvents();
        qapp().removeEventFilter(&count);
        std::printf("%6d registers, %3d groups: root of the parameter tree untick %.3f s, tick %.3f s (%d rows; "
                    "%d paints, %d of the whole window)\n",
                    n, groups, tOff, tOn, f.sgPara->grid()->rows() - 1, count.paints, count.windowPaints);
        if (qEnvironmentVariableIsSet("SCALE_BENCH_PAINTS"))
            for (auto it = count.byClass.cbegin(); it != count.byClass.cend(); ++it)
                std::printf("    %s %d\n", qPrintable(it.key()), it.value());
        std::fflush(stdout);
    }
}

std::vector<int> numbers(const char *arg) {
    std::vector<int> v;
    for (const QString &s : QString::fromLatin1(arg).split(QLatin1Char(','), Qt::SkipEmptyParts)) v.push_back(s.toInt());
    return v;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const std::vector<int> sizes = numbers(argc > 1 ? argv[1] : "1000,10000");
    const std::vector<int> groups = numbers(argc > 2 ? argv[2] : "12,600");
    for (int n : sizes) run(n, groups);
    return 0;
}
