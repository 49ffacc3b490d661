// The simulated drive's README, followed word for word by a new user: the
// program and the drive built by the try-out's own command, the
// demo library and kelGUI.ini written with the drive's own program into a
// folder that does not exist yet, the drive started once with a stable link,
// then the program: connect, lists, alarm pane, a plot frame drawn from the
// drive's sampler, and the panel's keys, which write the key register only.

#include "Colors.h"
#include "Dialogs.h"
#include "DriveSim.h"
#include "IniFile.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "Paths.h"
#include "PlotMonitor.h"
#include "ProgramWorld.h"
#include "SerialPort.h"
#include "Text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressBar>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kel;

namespace {

QString readme() {
    QFile f(QStringLiteral(DRIVESIM_README));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The text of every fenced block of a kind ("sh", "ini") in the README, in order.
QStringList blocks(const QString &text, const QString &kind) {
    QStringList out;
    const QRegularExpression fence(QStringLiteral("```") + kind + QStringLiteral("\\n(.*?)```"),
                                   QRegularExpression::DotMatchesEverythingOption);
    for (auto it = fence.globalMatch(text); it.hasNext();) {
        QString body = it.next().captured(1);
        // Blocks inside list items are indented.
        QStringList lines = body.split(QLatin1Char('\n'));
        for (QString &l : lines) l = l.trimmed();
        out << lines.join(QLatin1Char('\n')).trimmed();
    }
    return out;
}

// The arguments of the README's last drive command line that holds `option`
// ("build/tools/drivesim/drivesim --write-demo-lib build/kelGUI/Lib/demo.rrc").
QStringList commandArgs(const QStringList &shBlocks, const QString &option) {
    QStringList args;
    for (const QString &b : shBlocks)
        for (const QString &line : b.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("build/tools/drivesim/drivesim ")) && line.contains(option))
                args = line.section(QLatin1Char('#'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1);
    return args;
}

struct PaintCount : QObject {
    int n = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) ++n;
        return false;
    }
};

class ReadmePath : public ::testing::Test {
protected:
    QTemporaryDir dir;   // stands for the source tree's root
    QProcess drive;
    ScriptedDialogs dialogs;
    std::unique_ptr<KelApp> app;

    void TearDown() override {
        app.reset();
        if (drive.state() != QProcess::NotRunning) {
            drive.terminate();
            drive.waitForFinished(3000);
        }
        setExeDirOverride(QString());
    }
    template <typename Done>
    bool passUntil(Done done) {
        return testkit::passUntil(*app, done, 20000);
    }
    QStringList logTexts() const { return testkit::logTexts(*app); }
};

TEST_F(ReadmePath, DemoDriveConnectsListsAndPlots) {
    const QString text = readme();
    ASSERT_FALSE(text.isEmpty());
    const QStringList sh = blocks(text, QStringLiteral("sh"));
    // The settings file is written by the drive's program, never by hand.
    EXPECT_TRUE(blocks(text, QStringLiteral("ini")).isEmpty());
    // The try-out first builds both programs it runs: the run script builds kelGUI only.
    const QString tryOut = text.section(QStringLiteral("\n## Try kelGUI with it\n"), 1).section(QStringLiteral("\n## "), 0, 0);
    const QStringList trySh = blocks(tryOut, QStringLiteral("sh"));
    ASSERT_FALSE(trySh.isEmpty());
    const QStringList build = trySh.first().split(QLatin1Char(' '));
    EXPECT_EQ(build.mid(0, 2), (QStringList{"bash", "scripts/build.sh"})) << trySh.first().toStdString();
    EXPECT_TRUE(build.contains(QStringLiteral("kelGUI")) && build.contains(QStringLiteral("drivesim_cli")))
        << trySh.first().toStdString();
    const QString link = dir.filePath(QStringLiteral("ttyKEL"));
    auto run = [&](QStringList args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(DRIVESIM_CLI), args);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };

    // Step 1, in a tree where build/kelGUI has no Lib folder (nor even itself):
    // the demo library and the settings file, the port being the test's link.
    const QStringList writeLib = commandArgs(sh, QStringLiteral("--write-demo-lib"));
    ASSERT_EQ(writeLib, (QStringList{"--write-demo-lib", "build/kelGUI/Lib/demo.rrc"}));
    ASSERT_TRUE(run(writeLib));
    QStringList writeIni = commandArgs(sh, QStringLiteral("--write-demo-ini"));
    ASSERT_EQ(writeIni, (QStringList{"--write-demo-ini", "build/kelGUI/kelGUI.ini", "--link", "/tmp/ttyKEL"}));
    writeIni[3] = link;
    ASSERT_TRUE(run(writeIni));
    const QString exeDir = dir.filePath(QStringLiteral("build/kelGUI"));
    ASSERT_TRUE(QFileInfo::exists(exeDir + QStringLiteral("/Lib/demo.rrc")));

    // Step 2: the drive, started once, with the link the settings name.
    QStringList startArgs;
    for (const QString &b : sh)
        for (const QString &line : b.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("build/tools/drivesim/drivesim ")) && !line.contains(QStringLiteral("--write-")))
                startArgs << line.section(QLatin1Char('#'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1).join(' ');
    ASSERT_EQ(startArgs, QStringList{QStringLiteral("--link /tmp/ttyKEL --verbose")}) << "one start of the drive";
    QStringList args = startArgs.first().split(QLatin1Char(' '));
    args[1] = link;
    drive.setWorkingDirectory(dir.path());
    // The drive prints every request: into a file, so that it never waits for a reader.
    const QString outPath = dir.filePath(QStringLiteral("drive.out"));
    drive.setStandardOutputFile(outPath);
    drive.start(QStringLiteral(DRIVESIM_CLI), args);
    auto driveOutput = [&] {
        QFile f(outPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("Ctrl+C") && t.elapsed() < 20000 && drive.state() != QProcess::NotRunning) {
        drive.waitForFinished(100);
        out = driveOutput();
    }
    ASSERT_TRUE(out.contains("Ctrl+C")) << out.toStdString() << drive.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("waveform sampler on register 0x0400")) << out.toStdString();
    setExeDirOverride(exeDir);

    // Step 3: the program, with the real port and the system's port list, reads the settings written in step 1.
    app = std::make_unique<KelApp>(Edition::current(), KelDeps{nullptr, nullptr, nullptr, nullptr, &dialogs});
    app->FormCreate();
    app->frm->tmrHeartbeat->stop();   // passes run when the test says so
    MainWindow &f = *app->frm;
    EXPECT_EQ(app->CurSlave.Name, QStringLiteral("Demo"));
    // 控制字地址 1 named the control word by its No.; the page shows its address.
    EXPECT_EQ(app->regs.CtrlWordReg.VirtualAddress, drivesim::demo::CtrlWord);
    EXPECT_EQ(f.edtSlave_setCtrlAddr->value(), drivesim::demo::CtrlWord);
    EXPECT_EQ(app->WorkLibCount, int(drivesim::DriveSim::demoRecords().size()));
    EXPECT_EQ(app->regs.PlotControlReg.WatchMode, QStringLiteral("ARR_WAV"));
    EXPECT_EQ(app->regs.PlotControlReg.VirtualAddress, drivesim::demo::WaveCtrl);
    EXPECT_EQ(app->regs.AlarmListReg.VirtualAddress, drivesim::demo::AlarmCode);
    EXPECT_EQ(f.cbbPlot_Ch1->count(), 4);
    EXPECT_EQ(f.cbbScope_Ch1->count(), 4);
    // A loaded machine can hold the drive's process up inside a stream for
    // longer than the usual read-interval time-out; this test is not about that.
    SerialTimeouts timeouts = app->cmprtComm.timeouts();
    timeouts.readInterval = 500;
    app->cmprtComm.setTimeouts(timeouts);

    app->btnLinkClick();
    ASSERT_EQ(app->link.Linked, 1) << logTexts().join(QLatin1Char('\n')).toStdString();

    // The lists: the parameter refresh reads the demo values, and the status
    // bar's progress bar is painted while the refresh holds the window.
    f.show();
    QCoreApplication::processEvents();
    PaintCount barPaints;
    f.pbProgBar->installEventFilter(&barPaints);
    int paintedInJob = 0;
    auto paraJob = app->dispatcher.jobs[JobParaTable];
    app->dispatcher.jobs[JobParaTable] = [&, paraJob] {
        const int before = barPaints.n;
        paraJob();
        paintedInJob = std::max(paintedInJob, barPaints.n - before);
    };
    f.btnParaUpdate->click();
    ASSERT_TRUE(passUntil([&] { return f.sgPara->grid()->cell(1, 3) != QString(); }));
    EXPECT_EQ(f.sgPara->grid()->cell(1, 3), QStringLiteral("1000")) << "速度给定";
    EXPECT_GE(paintedInJob, 1);
    app->dispatcher.jobs[JobParaTable] = paraJob;
    f.pbProgBar->removeEventFilter(&barPaints);

    // The alarm register reads 0: no alarm, the pane is not red.
    ASSERT_TRUE(passUntil([&] { return app->regs.AlarmListReg.ValueHex != QString(); }));
    EXPECT_EQ(app->regs.AlarmListReg.Value, 0);
    EXPECT_EQ(f.stpnSlaveAlarm->caption(), QString());
    EXPECT_FALSE(f.stpnSlaveAlarm->blinking());

    // The plot: 自动触发 draws frames of the four channels from the sampler.
    f.rzbtnPlotClick();
    f.btnPlot_Auto->click();
    ASSERT_EQ(app->jobs.PlotRunning, 1) << logTexts().join(QLatin1Char('\n')).toStdString();
    PlotMonitor &plot = *app->plot;
    const int depth = plot.PlotDepth;
    ASSERT_GT(depth, 0);
    ASSERT_TRUE(passUntil([&] { return plot.PlotTotalSamples >= 2 * depth; }))
        << "linked " << int(app->link.Linked) << ", samples " << plot.PlotTotalSamples << "\n"
        << logTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(app->link.Linked, 1);
    // The sampler's triangles: CH1 0 .. 32, CH2 100 .. 132 (母线电压, 电机转速).
    EXPECT_GE(plot.PlotChannelRegs[0].Value, 0);
    EXPECT_LE(plot.PlotChannelRegs[0].Value, 32);
    EXPECT_GE(plot.PlotChannelRegs[1].Value, 100);
    EXPECT_LE(plot.PlotChannelRegs[1].Value, 132);
    f.btnPlot_Auto->click();
    EXPECT_EQ(app->jobs.PlotRunning, 0);

    // The operator panel's keys write their codes into the key register and
    // nowhere else: F1 (15), then 保存所有已改 (35).
    EXPECT_EQ(app->regs.VKeyReg.VirtualAddress, drivesim::demo::VirtualKey);
    EXPECT_EQ(app->regs.VKeyReg.Alias, QStringLiteral("虚拟按键"));
    for (QPushButton *key : {f.btnF1, f.btnSaveChange}) {
        key->click();
        ASSERT_EQ(app->jobs.VirtualKeyPending, 1) << key->objectName().toStdString();
        ASSERT_TRUE(passUntil([&] { return app->jobs.VirtualKeyPending == 0; }))
            << "linked " << int(app->link.Linked) << "\n" << logTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(f.edtVKeyVal->palette().color(QPalette::Base), clWindow) << "the drive took the key";
    }
    // Every parameter reads as it was.
    f.rzbtnPrmsClick();
    for (int r = 1; r <= 5; ++r) f.sgPara->grid()->setCell(r, 3, QString());
    f.btnParaUpdate->click();
    const QStringList before{"1000", "-20", "10", "100000", "1.5"};
    ASSERT_TRUE(passUntil([&] { return app->jobs.ParaJobPending == 0 && f.sgPara->grid()->cell(5, 3) != QString(); }));
    QStringList values;
    for (int r = 1; r <= 5; ++r) values << f.sgPara->grid()->cell(r, 3);
    EXPECT_EQ(values, before);
    // Besides the plot's control blocks the drive heard writes of the key register only.
    out = driveOutput();
    QStringList writes;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.startsWith("<- ")) continue;
        const QByteArray frame = QByteArray::fromHex(line.mid(3));
        if (frame.size() < 4 || (frame[1] != 0x06 && frame[1] != 0x10)) continue;
        if (((uint8_t(frame[2]) << 8) | uint8_t(frame[3])) != drivesim::demo::WaveCtrl)
            writes << QString::fromLatin1(line.mid(3));
    }
    auto frameText = [](const char *hex) {
        return QString::fromLatin1(drivesim::withCrc(QByteArray::fromHex(hex)).toHex(' ').toUpper());
    };
    EXPECT_EQ(writes, (QStringList{frameText("01100002000102000F"), frameText("011000020001020023")}))
        << writes.join('\n').toStdString();
}

}  // namespace
