// Grabs the main window to PNG files, at the size it has on the screen:
//
//   screenshot_main <out.png> [340]         the window on a small slave
//                                           configuration, not linked: <out.png>
//                                           and <out>-<view>.png
//   screenshot_main <out.png> linked [340]  the window linked to the simulated
//                                           drive with a library of long texts
//                                           and extreme values, displays and
//                                           gauges bound, the lists refreshed (a
//                                           small float among the common states)
//                                           and the plot running, with its
//                                           statistics and ranges:
//                                           <out>-linked-<view>.png
//
// 340 shows the earlier edition instead of the current one.
//
// Each picture's size is printed beside its name.

#include "IniFile.h"
#include "FixedPortList.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "Paths.h"
#include "PortList.h"
#include "QtTranslations.h"
#include "RegLibEditor.h"
#include "RegisterRecord.h"
#include "Text.h"
#include "TextGrid.h"

#include "DriveWorld.h"
#include "Files.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The event loop runs (heartbeat, jobs, painting) for ms, or until done holds.
void runFor(int ms, const std::function<bool()> &done = {}) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !(done && done())) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// <out> with "-name" before its extension.
QString beside(const QString &out, const char *name) {
    QString path = out;
    path.insert(path.lastIndexOf(QLatin1Char('.')), QLatin1Char('-') + QLatin1String(name));
    return path;
}

bool grabTo(QWidget &w, const QString &path) {
    const QPixmap p = w.grab();
    const bool ok = p.save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "could not write", qPrintable(path), p.width(), p.height());
    return ok;
}

// ------------------------------------------------------- not linked

int unlinkedPictures(QApplication &qapp, const QString &out, const kel::Edition &edition) {
    QTemporaryDir dir;
    kel::setExeDirOverride(dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("Lib"));
    QFile ini(kel::settingsPath());
    if (ini.open(QIODevice::WriteOnly))
        ini.write(kel::toGbk(QStringLiteral("[从机]\r\n从机个数=2\r\n从机1=伺服驱动器\r\n从机2=备用驱动器\r\n"
                                            "当前从机=1\r\n[伺服驱动器]\r\n寄存器库文件=servo.rrc\r\nButtonN=1\r\nButton1=使能\r\n"
                                            "Button2=复位\r\nButton3=正转\r\nButton4=反转\r\n")));
    ini.close();
    QFile lib(kel::libDir() + QStringLiteral("/servo.rrc"));
    if (lib.open(QIODevice::WriteOnly)) {
        const struct { const char16_t *alias, *mode, *unit, *remark; int va; } regs[] = {
            {u"控制字", u"REG_CTL", u"", u"", 0x00},         {u"速度给定", u"REG_SET", u"rpm", u"[NSET]", 0x10},
            {u"加速时间", u"REG_SET", u"ms", u"", 0x11},      {u"母线电压", u"REG_SEE", u"V", u"[NSEE]", 0x100},
            {u"电机转速", u"_REG_SEE", u"rpm", u"", 0x101},   {u"软件版本", u"ARR_SWV", u"", u"", 0x300},
        };
        int index = 0;
        for (const auto &r : regs) {
            kel::RegisterRecord rec;
            rec.Index = index++;
            rec.Alias = QString::fromUtf16(r.alias);
            rec.WatchMode = QString::fromUtf16(r.mode);
            rec.Unit = QString::fromUtf16(r.unit);
            rec.Remark = QString::fromUtf16(r.remark);
            rec.VirtualAddress = r.va;
            rec.StorageLength = 2;
            lib.write(rec.toImage());
        }
    }
    lib.close();

    kel::FixedPortList ports{QStringList{QStringLiteral("COM1")}};
    kel::KelApp app(edition, kel::KelDeps{nullptr, &ports});
    app.FormCreate();
    app.frm->show();
    int rc = 1;
    QTimer::singleShot(1000, [&] {
        rc = grabTo(*app.frm, out) ? 0 : 1;
        // Every view as well, beside the first picture: <out>-<view>.png.
        kel::MainWindow &f = *app.frm;
        const QList<QPair<const char *, std::function<void()>>> views{
            {"states", [&] { f.rzbtnStateClick(); }},
            {"plot", [&] { f.rzbtnPlotClick(); }},
            {"plot-state", [&] { f.pgcOper->setActivePage(f.tsPlotOpt); }},
            {"plot-zoom", [&] {
                 f.pgcPlotOpt->setActivePage(f.tsPlotOpt_Zoom);
                 f.iknbPlot_Span->setValue(250);
             }},
            {"settings", [&] { f.rzbtnSlaveSetClick(); }},
            {"common-states", [&] { f.rzbtnNormalStateClick(); }},
            {"alarms", [&] { f.rzbtnALmListClick(); }},
            {"library", [&] { f.miFunc_RegLibClick(); }},
            {"backup", [&] {
                 f.rzbtnPrmsClick();
                 f.pgcOper->setActivePage(f.tsParaBak);
                 // A backup file's path and time, to show where they stand.
                 f.edtParaBakFilePath->setText(QStringLiteral("Bak/Bak_28-12-24.pmb"));
                 f.lblParaBakFileMidiTime->setText(QLocale::system().toString(QDateTime(QDate(2024, 12, 28), QTime(23, 58, 59)),
                                                                              QLocale::ShortFormat));
             }}};
        for (const auto &[name, show] : views) {
            show();
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            if (!grabTo(f, beside(out, name))) rc = 1;
        }
        app.frm->tmrHeartbeat->stop();
        qapp.quit();
    });
    qapp.exec();
    kel::setExeDirOverride(QString());
    return rc;
}

// ----------------------------------------------------------- linked

// Registers of the linked library that the list pictures select.
const QString kLongTexts = QStringLiteral("位置指令极限值（32位有符号，长名称用于检查列宽与状态栏）");
const QString kFloat = QStringLiteral("浮点极值");
const QString kSmallFloat = QStringLiteral("小浮点");
const QString kFloatLimits = QStringLiteral("浮点上限");

// The drive's demo library followed by registers with long texts and
// extreme values, three of them common states, and digital inputs and outputs.
std::vector<kel::RegisterRecord> linkedLibrary() {
    std::vector<kel::RegisterRecord> v = drivesim::DriveSim::demoRecords();
    const auto add = [&](const QString &alias, const char *mode, int len, int va, double min, double def, double max,
                         const QString &unit, const QString &remark) {
        kel::RegisterRecord r;
        r.Alias = alias;
        r.Name = QStringLiteral("var_") + QString::number(va, 16);
        r.WatchMode = QString::fromLatin1(mode);
        r.StorageLength = len;
        r.VirtualAddress = va;
        r.Address = 0x20000000 + va * 2;
        r.Min = min;
        r.Default = def;
        r.Max = max;
        r.Unit = unit;
        r.Remark = remark;
        r.Group = QStringLiteral("参数");
        v.push_back(r);
    };
    // A remark of the full 255 bytes.
    QString remark = QStringLiteral("[NSET]");
    while (kel::gbkLength(remark) < kel::RegisterRecord::kRemarkCap) remark += QStringLiteral("极限值说明");
    remark = kel::cutTo(remark, kel::RegisterRecord::kRemarkCap);
    while (kel::gbkLength(remark) < kel::RegisterRecord::kRemarkCap) remark += QLatin1Char('.');
    add(kLongTexts, "_REG_SET", 4, 0x0020, -2147483648.0,
        -2147483648.0, 2147483647.0, QStringLiteral("pulse/s"), remark);                            // demo + 1
    // The common states: the float, the widest count and a signed value.
    const QString common = QStringLiteral("[NSEE]");
    add(kFloat, "FREG_SEE", 4, 0x0110, -1000000, -123456.7890625, 1000000, QStringLiteral("mm"), common);  // demo + 2
    add(QStringLiteral("累计脉冲"), "REG_SEE", 4, 0x0112, 0, 4294967295.0, 4294967295.0, QString(), common);  // demo + 3
    add(QStringLiteral("数字输入"), "REG_IST", 2, 0x0114, 0, 0x5A5A, 65535, QString(), QString());          // demo + 4
    add(QStringLiteral("数字输出"), "REG_OST", 4, 0x0116, 0, 0x015002A5, 4294967295.0, QString(), QString());  // demo + 5
    add(QStringLiteral("位置环输出"), "_REG_SEE", 4, 0x0118, 0, 999999, 1000000, QString(), common);      // demo + 6
    // Floats of extreme magnitude: a small one and one above 2^63.
    add(kSmallFloat, "FREG_SEE", 4, 0x011A, -1, 1.2345e-7, 1, QStringLiteral("A"), common);              // demo + 7
    add(kFloatLimits, "FREG_SEE", 4, 0x011C, -3.4e38, 3.4e38, 3.4e38, QString(), common);              // demo + 8
    for (size_t i = 0; i < v.size(); ++i) v[i].Index = int32_t(i);
    return v;
}

// Row of the grid whose cells hold `alias`; -1 when none does.
int rowOf(const kel::TextGrid &g, const QString &alias) {
    for (int r = 1; r < g.rows(); ++r)
        for (int c = 0; c < g.cols(); ++c)
            if (g.cell(r, c) == alias) return r;
    return -1;
}

int linkedPictures(const QString &out, const kel::Edition &edition) {
    using kel::testkit::DriveProgram;
    DriveProgram<> w;
    const std::vector<kel::RegisterRecord> lib = linkedLibrary();
    // Gauges: 0 .. 3000 and the 32-bit range; displays: the widest values.
    // The registers added behind the demo library are numbered from demo + 1.
    const int demo = int(drivesim::DriveSim::demoRecords().size());
    const auto no = [demo](int k) { return QString::number(demo + k); };
    const QString more = QStringLiteral("模拟量1地址=3\n模拟量2地址=") + no(1) + QStringLiteral("\n蓝数码管地址=") + no(3) +
                         QStringLiteral("\n红数码管地址=") + no(1) + QStringLiteral("\n绿数码管地址=") + no(2) +
                         QStringLiteral("\n[实时波形]\nCH1=0\nCH2=1\nCH3=2\nCH4=3\n");
    if (!kel::testkit::writeLib(QStringLiteral("sim.rrc"), lib) ||
        !kel::testkit::writeSettings(kel::testkit::oneSlaveSettings(QStringLiteral("仿真驱动器"), QStringLiteral("sim.rrc"), more))) {
        std::fprintf(stderr, "cannot write the settings file or the library\n");
        return 1;
    }
    w.drive.setRecords(lib);
    w.wave = std::make_unique<drivesim::WaveSource>(w.drive, drivesim::demo::WaveCtrl);
    w.wave->setGenerator([](int ch, uint16_t, int64_t s) {
        const double t = double(s) / 40;
        switch (ch) {
        case 0: return 310 + 80 * std::sin(t);
        case 1: return 3000 * std::sin(t / 3);
        case 2: return 36.5 + 10 * std::cos(t / 2);
        default: return 1200 + 400 * std::sin(2 * t);
        }
    });
    QString why;
    if (!w.launch({.edition = edition, .drive = true, .readInterval = 500}, &why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    kel::KelApp &app = *w.app;
    kel::MainWindow &f = *app.frm;
    f.show();
    runFor(500);
    f.btnLink->click();
    runFor(5000, [&] { return app.link.Linked != 0; });
    if (!app.link.Linked) {
        std::fprintf(stderr, "the window did not link to the simulated drive\n");
        return 1;
    }
    int rc = 0;
    const auto picture = [&](const char *name) {
        runFor(200);
        if (!grabTo(f, beside(out, name))) rc = 1;
    };

    // A list refreshed and one register selected: the status bar, the bit
    // view and the panel with its bound displays.
    const auto listed = [&](void (kel::MainWindow::*show)(), QPushButton *refresh, kel::GridView *list,
                            const QString &alias, const char *name) {
        (f.*show)();
        refresh->click();
        runFor(2500);
        const int row = rowOf(*list->grid(), alias);
        if (row < 0) {
            std::fprintf(stderr, "%s: no row holds %s\n", name, qPrintable(alias));
            rc = 1;
            return;
        }
        list->setCurrentRow(row);
        emit list->click();
        picture(name);
    };
    // The register with the longest texts, then the float of many digits.
    listed(&kel::MainWindow::rzbtnPrmsClick, f.btnParaUpdate, f.sgPara, kLongTexts, "linked-params");
    listed(&kel::MainWindow::rzbtnStateClick, f.btnRTPrjUpdate, f.sgRTPrj, kFloat, "linked-states");

    // The common states with the small float selected: its value, history
    // and bit view.
    f.rzbtnNormalStateClick();
    runFor(1000);
    if (const int row = rowOf(*f.sgNormalMonitor->grid(), kSmallFloat); row > 0) {
        kel::GridView *g = f.sgNormalMonitor;
        g->setCurrentRow(row);
        f.activateWindow();
        QApplication::setActiveWindow(&f);
        g->setFocus();   // the bit view shows the focused list's value
        emit g->click();
        f.pgcOper->setActivePage(f.tsRegInfo);
        g->scrollTo(g->grid()->index(g->modelRow(row), 8));   // its history beside its value
    } else {
        std::fprintf(stderr, "linked-common-states: no row holds %s\n", qPrintable(kSmallFloat));
        rc = 1;
    }
    picture("linked-common-states");

    // The plot running on the four wave channels, then its statistics.
    f.rzbtnPlotClick();
    f.btnPlot_Auto->click();
    runFor(2500);
    picture("linked-plot");
    f.pgcOper->setActivePage(f.tsPlotOpt);
    f.pgcPlotOpt->setActivePage(f.tsPlotState);
    picture("linked-plot-state");
    f.pgcPlotOpt->setActivePage(f.tsPlotOpt_Range);
    picture("linked-plot-range");
    f.btnPlot_Auto->click();   // stops it
    runFor(300);

    // The library of long texts and extreme values in the editor.
    f.miFunc_RegLibClick();
    QComboBox *files = f.cbbRegLibFileName;
    files->addItem(kel::testkit::libPath(QStringLiteral("sim.rrc")));
    files->setCurrentIndex(files->count() - 1);
    app.reglib->cbbRegLibFileNameChange();
    // The record of the widest float limits in the editor.
    if (const int row = rowOf(*f.sgRegLib->grid(), kFloatLimits); row > 0) {
        f.sgRegLib->setCurrentRow(row);
        app.reglib->sgRegLibClick();
        f.sgRegLib->scrollTo(f.sgRegLib->grid()->index(f.sgRegLib->modelRow(row), 7));
    }
    picture("linked-library");

    f.btnLink->click();   // disconnects
    runFor(500);
    f.tmrHeartbeat->stop();
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    kel::installQtChinese(qapp);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("kelGUI.png");
    bool linked = false, earlier = false;
    for (int i = 2; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        linked = linked || arg == "linked";
        earlier = earlier || arg == "340";
    }
    const kel::Edition edition = earlier ? kel::Edition::edition340() : kel::Edition::current();
    QApplication::setApplicationName(edition.appTitle);
    return linked ? linkedPictures(out, edition) : unlinkedPictures(qapp, out, edition);
}
