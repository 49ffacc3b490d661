// Builds the main window with a small slave configuration in a temporary
// folder, shows it and grabs it to a PNG: screenshot_main <out.png> [340].

#include "IniFile.h"
#include "FixedPortList.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "Paths.h"
#include "PortList.h"
#include "RegisterRecord.h"
#include "Text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("kelGUI.png");
    const bool is340 = argc > 2 && QByteArray(argv[2]) == "340";
    const kel::Edition edition = is340 ? kel::Edition::edition340() : kel::Edition::current();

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

    QApplication::setApplicationName(edition.appTitle);
    kel::FixedPortList ports{QStringList{QStringLiteral("COM1")}};
    kel::KelApp app(edition, kel::KelDeps{nullptr, &ports});
    app.FormCreate();
    app.frm->show();
    int rc = 1;
    QTimer::singleShot(1000, [&] {
        rc = app.frm->grab().save(out) ? 0 : 1;
        std::printf("%s %s\n", rc == 0 ? "wrote" : "could not write", qPrintable(out));
        // Every view as well, beside the first picture: <out>-<view>.png.
        kel::MainWindow &f = *app.frm;
        const QList<QPair<const char *, std::function<void()>>> views{
            {"states", [&] { f.rzbtnStateClick(); }},
            {"plot", [&] { f.rzbtnPlotClick(); }},
            {"plot-state", [&] { f.pgcOper->setActivePage(f.tsPlotOpt); }},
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
            QString path = out;
            path.insert(path.lastIndexOf(QLatin1Char('.')), QLatin1Char('-') + QLatin1String(name));
            if (!f.grab().save(path)) rc = 1;
        }
        app.frm->tmrHeartbeat->stop();
        qapp.quit();
    });
    qapp.exec();
    return rc;
}
