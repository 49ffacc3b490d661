#pragma once
// A fresh program world for the library editor: kelGUI.ini, Lib and Bak in a
// temporary folder, a scripted port and scripted dialogs, the real window.

#include "TestFiles.h"
#include "Clock.h"
#include "Dialogs.h"
#include "FakeSerialPort.h"
#include "KelApp.h"
#include "LibGrids.h"
#include "MainWindow.h"
#include "Paths.h"
#include "PortList.h"
#include "RegLibEditor.h"
#include "RegisterRecord.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kel::test {

inline RegisterRecord libRec(const QString &name, const QString &alias, const QString &mode, int va, int len = 2,
                             const QString &unit = {}, const QString &remark = {}, const QString &group = {}) {
    RegisterRecord r;
    r.Name = name;
    r.Alias = alias;
    r.WatchMode = mode;
    r.VirtualAddress = va;
    r.StorageLength = len;
    r.Unit = unit;
    r.Remark = remark;
    r.Group = group;
    r.Address = 0x20000000 + va * 2;
    r.Min = -100;
    r.Default = 5;
    r.Max = 100;
    return r;
}

// Five records A .. E at virtual addresses 1 .. 5.
inline std::vector<RegisterRecord> fiveRecords() {
    std::vector<RegisterRecord> v;
    const char *names[] = {"A", "B", "C", "D", "E"};
    for (int i = 0; i < 5; ++i)
        v.push_back(libRec(QString::fromLatin1(names[i]), QStringLiteral("别名") + QString::fromLatin1(names[i]),
                           QStringLiteral("REG_SET"), i + 1, 2, QStringLiteral("rpm")));
    return v;
}

// The records of a library file.
inline std::vector<RegisterRecord> fileRecords(const QString &path) {
    const QByteArray b = readAll(path);
    std::vector<RegisterRecord> v;
    for (int k = 0; (k + 1) * RegisterRecord::kImageSize <= b.size(); ++k) {
        RegisterRecord r;
        RegisterRecord::fromImage(b.constData() + k * RegisterRecord::kImageSize, RegisterRecord::kImageSize, &r);
        v.push_back(r);
    }
    return v;
}

// Scripted answers; the last file dialog's description is kept.
class RecordingDialogs : public ScriptedDialogs {
public:
    FileDialogSpec lastSpec;
    bool openFile(const FileDialogSpec &spec, QString *path) override {
        lastSpec = spec;
        return ScriptedDialogs::openFile(spec, path);
    }
    bool saveFile(const FileDialogSpec &spec, QString *path) override {
        lastSpec = spec;
        return ScriptedDialogs::saveFile(spec, path);
    }
};

class RegLibWorld {
public:
    QTemporaryDir dir;
    FakeClock clock;
    FakeSleeper sleeper{&clock};
    RecordingDialogs dialogs;
    FakeSerialPort port;
    FixedPortList ports{QStringList{QStringLiteral("COM1")}};
    std::unique_ptr<KelApp> app;

    RegLibWorld() {
        setExeDirOverride(dir.path());
        QDir(dir.path()).mkdir(QStringLiteral("Lib"));
        QDir(dir.path()).mkdir(QStringLiteral("Bak"));
    }
    ~RegLibWorld() {
        app.reset();
        setExeDirOverride(QString());
    }

    KelApp &start() {
        app = std::make_unique<KelApp>(Edition::current(), KelDeps{&port, &ports, &clock, &sleeper, &dialogs});
        app->FormCreate();
        app->frm->tmrHeartbeat->stop();   // passes run when a test says so
        return *app;
    }

    QString libPath(const QString &name) const { return libDir() + QLatin1Char('/') + name; }
    void writeLib(const QString &name, const std::vector<RegisterRecord> &records) {
        ASSERT_TRUE(writeAll(libPath(name), libraryImage(records)));
    }

    MainWindow &frm() const { return *app->frm; }
    RegLibEditor &ed() const { return *app->reglib; }
    TextGrid &grid() const { return *app->frm->sgRegLib->grid(); }

    // Opens a library through 打开库 and the scripted dialog.
    void openLib(const QString &path) {
        dialogs.fileAnswers.push_back(path);
        ed().btnOpenRegLibFileClick();
    }

    // Operation-log texts, oldest first.
    QStringList logLines() const {
        QStringList l;
        QTreeWidget *lv = app->frm->lvOperInfo;
        for (int i = lv->topLevelItemCount() - 1; i >= 0; --i) l << lv->topLevelItem(i)->text(1);
        return l;
    }
    QString lastLog() const {
        QTreeWidget *lv = app->frm->lvOperInfo;
        return lv->topLevelItemCount() ? lv->topLevelItem(0)->text(1) : QString();
    }
    // Names (column 2) of the grid's data rows.
    QStringList gridNames() const {
        QStringList l;
        for (int r = 1; r < grid().rows(); ++r) l << grid().cell(r, LibColName);
        return l;
    }
};

}  // namespace kel::test
