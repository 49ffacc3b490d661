// The simulated drive's README, followed word for word by a new user: the
// demo library written with the drive's own program into a Lib folder that
// does not exist yet, the drive started with a stable link, kelGUI.ini made
// of the README's snippet, then the program: connect, lists, alarm pane and a
// plot frame drawn from the drive's sampler.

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
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        return testkit::passUntil(*app, done, 8000);
    }
    QStringList logTexts() const { return testkit::logTexts(*app); }
};

TEST_F(ReadmePath, DemoDriveConnectsListsAndPlots) {
    const QString text = readme();
    ASSERT_FALSE(text.isEmpty());
    const QStringList sh = blocks(text, QStringLiteral("sh"));
    const QStringList ini = blocks(text, QStringLiteral("ini"));
    ASSERT_EQ(ini.size(), 1);

    // Step 1, in a tree where build/kelGUI has no Lib folder (nor even itself).
    const QStringList writeArgs = commandArgs(sh, QStringLiteral("--write-demo-lib"));
    ASSERT_EQ(writeArgs, (QStringList{"--write-demo-lib", "build/kelGUI/Lib/demo.rrc"}));
    QProcess write;
    write.setWorkingDirectory(dir.path());
    write.start(QStringLiteral(DRIVESIM_CLI), writeArgs);
    ASSERT_TRUE(write.waitForFinished(20000));
    ASSERT_EQ(write.exitCode(), 0) << write.readAllStandardError().toStdString();
    const QString exeDir = dir.filePath(QStringLiteral("build/kelGUI"));
    ASSERT_TRUE(QFileInfo::exists(exeDir + QStringLiteral("/Lib/demo.rrc")));

    // Step 2: the drive with a stable link (here inside the test's folder).
    const QStringList startArgs = commandArgs(sh, QStringLiteral("--link /tmp/ttyKEL"));
    ASSERT_EQ(startArgs, (QStringList{"--link", "/tmp/ttyKEL"}));
    const QString link = dir.filePath(QStringLiteral("ttyKEL"));
    QStringList args = startArgs;
    args[1] = link;
    drive.setWorkingDirectory(dir.path());
    drive.start(QStringLiteral(DRIVESIM_CLI), args);
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("Ctrl+C") && t.elapsed() < 20000 && drive.state() != QProcess::NotRunning) {
        drive.waitForReadyRead(200);
        out += drive.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("Ctrl+C")) << out.toStdString() << drive.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("waveform sampler on register 0x0400")) << out.toStdString();

    // Step 3: kelGUI.ini beside the executable, the README's snippet with our link.
    QString settings = ini.first();
    settings.replace(QStringLiteral("Port=/tmp/ttyKEL"), QStringLiteral("Port=") + link);
    ASSERT_TRUE(settings.contains(QStringLiteral("Port=") + link));
    setExeDirOverride(exeDir);
    {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        settings.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        f.write(toGbk(settings + QStringLiteral("\r\n")));
    }

    // Step 4: the program, with the real port and the system's port list.
    app = std::make_unique<KelApp>(Edition::current(), KelDeps{nullptr, nullptr, nullptr, nullptr, &dialogs});
    app->FormCreate();
    app->frm->tmrHeartbeat->stop();   // passes run when the test says so
    MainWindow &f = *app->frm;
    EXPECT_EQ(app->CurSlave.Name, QStringLiteral("Demo"));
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

    // The lists: the parameter refresh reads the demo values.
    f.btnParaUpdate->click();
    ASSERT_TRUE(passUntil([&] { return f.sgPara->grid()->cell(1, 3) != QString(); }));
    EXPECT_EQ(f.sgPara->grid()->cell(1, 3), QStringLiteral("1000")) << "速度给定";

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
}

}  // namespace
