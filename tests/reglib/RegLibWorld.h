#pragma once
// A fresh program world for the library editor: kelGUI.ini, Lib and Bak in a
// temporary folder, a scripted port and scripted dialogs, the real window.

#include "ProgramWorld.h"
#include "Records.h"
#include "TestFiles.h"
#include "Dialogs.h"
#include "LibGrids.h"
#include "RegLibEditor.h"
#include "RegisterRecord.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace kel::test {

// While it lives, no file of this process grows past `bytes`: a write that
// would fails as on a full disk (the signal for it ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

inline RegisterRecord libRec(const QString &name, const QString &alias, const QString &mode, int va, int len = 2,
                             const QString &unit = {}, const QString &remark = {}, const QString &group = {}) {
    return testkit::record({alias, mode, len, va, -100, 5, 100, unit, remark, group, name, 0x20000000 + va * 2});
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
    FileDialogOptions lastOptions;
    bool openFile(const FileDialogOptions &options, QString *path) override {
        lastOptions = options;
        return ScriptedDialogs::openFile(options, path);
    }
    bool saveFile(const FileDialogOptions &options, QString *path) override {
        lastOptions = options;
        return ScriptedDialogs::saveFile(options, path);
    }
};

// The library editor's views over a program world.
template <typename World>
class LibEditorViews : public World {
public:
    QString libPath(const QString &name) const { return testkit::libPath(name); }
    RegLibEditor &ed() const { return *this->app->reglib; }
    TextGrid &grid() const { return *this->app->frm->sgRegLib->grid(); }

    // Opens a library through 打开库 and the scripted dialog.
    void openLib(const QString &path) {
        this->dialogs.fileAnswers.push_back(path);
        ed().btnOpenRegLibFileClick();
    }

    // Operation-log texts, oldest first.
    QStringList logLines() const { return testkit::logTexts(*this->app); }
};

class RegLibWorld : public LibEditorViews<testkit::ScriptedProgram<FakeSerialPort, RecordingDialogs>> {
public:
    RegLibWorld() { ports.list = {QStringLiteral("COM1")}; }

    KelApp &start() {
        QString why;
        launch({.heartbeat = false}, &why);   // passes run when a test says so
        return *app;
    }

    void writeLib(const QString &name, const std::vector<RegisterRecord> &records) {
        ASSERT_TRUE(testkit::writeLib(name, records));
    }

    QString lastLog() const { return testkit::lastLog(*app); }
    // Names (column 2) of the grid's data rows.
    QStringList gridNames() const {
        QStringList l;
        for (int r = 1; r < grid().rows(); ++r) l << grid().cell(r, LibColName);
        return l;
    }
};

}  // namespace kel::test
