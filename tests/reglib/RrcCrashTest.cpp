// A writer killed (SIGKILL) while it deletes a record of a large library: the
// file left behind is the old library or the new one, byte for byte. Runs
// without a QApplication, so the forked writers hold nothing but the file.

#include "Files.h"
#include "RrcFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kel;

namespace {

QByteArray numberedLibrary(int n) {
    std::vector<RegisterRecord> recs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        recs[size_t(i)].Name = QStringLiteral("R%1").arg(i);
        recs[size_t(i)].VirtualAddress = i;
        recs[size_t(i)].WatchMode = QStringLiteral("REG_SET");
    }
    return testkit::libraryImage(recs);
}

// Deletes record 1 of the library at path in a child that dies at its
// killAt-th step (counted from 1; 0 never). The child's wait status.
int deleteInChild(const QString &path, int killAt) {
    const pid_t pid = fork();
    if (pid == 0) {
        RrcFile f;
        int steps = 0;
        f.setStepHook([&](RrcFile::Step) {
            if (++steps == killAt) raise(SIGKILL);
        });
        const bool ok = f.openExisting(path) && f.removeRecord(1);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(RrcFileCrash, WriterKilledAtAnyStepLeavesTheOldOrTheNewLibrary) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.rrc"));
    const QByteArray old = numberedLibrary(20000);
    ASSERT_TRUE(testkit::writeAll(path, old));
    ASSERT_EQ(deleteInChild(path, 0), 0);
    const QByteArray removed = testkit::readAll(path);
    ASSERT_EQ(removed.size(), old.size() - 576);
    ASSERT_EQ(removed.left(576), old.left(576));
    ASSERT_EQ(removed.mid(576), old.mid(2 * 576));

    int kills = 0, leftOld = 0, leftNew = 0;
    for (int killAt = 1; killAt < 100; ++killAt) {
        SCOPED_TRACE(killAt);
        ASSERT_TRUE(testkit::writeAll(path, old));
        const int status = deleteInChild(path, killAt);
        const QByteArray now = testkit::readAll(path);
        if (!WIFSIGNALED(status)) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(now, removed);
            break;
        }
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
        ++kills;
        if (now == old) ++leftOld;
        else if (now == removed) ++leftNew;
        else ADD_FAILURE() << "a library of " << now.size() << " bytes, neither the old nor the new one";
    }
    EXPECT_GE(kills, 5) << "the writer was stopped along its copy, before and after the rename";
    EXPECT_GT(leftOld, 0);
    EXPECT_GT(leftNew, 0);
}
