/*
 * Tests the path helpers, the port list and the clock against the real file system and timer; each
 * test that touches files makes its own temporary folder.
 */
#include "Clock.h"
#include "Paths.h"
#include "PortList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kel;

// A path with no separator gives empty text on both sides, not the whole path as the name, and a
// trailing separator leaves an empty name.
TEST(Paths, SplitOnTheLastSeparatorOfEitherKind) {
    struct Case {
        const char *path, *before, *after;
    } cases[] = {
        {"C:\\Lib\\a.rrc", "C:\\Lib", "a.rrc"},
        {"/opt/kel/Lib/a.rrc", "/opt/kel/Lib", "a.rrc"},
        {"C:\\x/y\\z.c", "C:\\x/y", "z.c"},
        {"a.rrc", "", ""},
        {"dir\\", "dir", ""},
        {"\xe4\xbb\x8e\xe6\x9c\xba\\\xe8\xa1\xa8.c", "\xe4\xbb\x8e\xe6\x9c\xba", "\xe8\xa1\xa8.c"},   // 从机\表.c
    };
    for (const Case &c : cases) {
        QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(beforeLastSeparator(p), QString::fromUtf8(c.before)) << c.path;
        EXPECT_EQ(afterLastSeparator(p), QString::fromUtf8(c.after)) << c.path;
    }
}

TEST(Paths, ExeDirOverrideAndFilesBesideIt) {
    setExeDirOverride("/tmp/kelx");
    EXPECT_EQ(settingsPath(), "/tmp/kelx/kelGUI.ini");
    EXPECT_EQ(libDir(), "/tmp/kelx/Lib");
    EXPECT_EQ(bakDir(), "/tmp/kelx/Bak");
    // An empty override turns the redirection off again, and the program folder becomes the one Qt
    // reports for the running executable.
    setExeDirOverride({});
    EXPECT_EQ(exeDir(), QCoreApplication::applicationDirPath());
}

TEST(Paths, AtomicWriteReplacesTheFile) {
    QTemporaryDir dir;
    const QString p = dir.filePath("out.txt");
    ASSERT_TRUE(writeFileAtomically(p, "old"));
    ASSERT_TRUE(writeFileAtomically(p, "new\r\n"));
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new\r\n"));
    // A file in a folder that does not exist cannot be written, and the call reports false.
    EXPECT_FALSE(writeFileAtomically(dir.filePath("missing/out.txt"), "x"));
}

TEST(PortList, ExtraPortsCountOnlyWhenTheDeviceExists) {
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyV0");
    const QString dangling = dir.filePath("ttyV1");
    ASSERT_TRUE(QFile::link("/dev/null", link));
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dangling));
    SystemPortList list;
    // The list holds a working link, a dangling one, an empty entry and a duplicate: only the link
    // to /dev/null is listed, and only once.
    list.setExtraPorts({link, dangling, "", link});
    QStringList ports = list.ports();
    EXPECT_EQ(ports.count(link), 1);
    EXPECT_FALSE(ports.contains(dangling));
    for (const QString &p : ports) EXPECT_TRUE(p.startsWith('/')) << p.toStdString();   // openable locations
}

TEST(Clock, SystemClockIsSteadyNanoseconds) {
    SystemClock clock;
    SystemSleeper sleeper;
    int64_t t0 = clock.counter();
    sleeper.sleep(20);
    double ms = clock.elapsedMs(t0);
    EXPECT_GE(ms, 19.0);
    EXPECT_LT(ms, 10000.0);   // milliseconds, not microseconds (20000): a busy machine adds far less
    // A frequency of 1e9 ticks per second makes the counter count nanoseconds, so the 20 ms sleep
    // spans about 20 000 000 ticks and elapsedMs turns them into about 20.
    EXPECT_EQ(clock.frequency(), 1000000000);
}
