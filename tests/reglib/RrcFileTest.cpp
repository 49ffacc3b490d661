// The library file: records in place, count, truncation, run-time fields.

#include "RegLibWorld.h"
#include "RrcFile.h"

using namespace kel;
using namespace kel::test;

TEST(RrcFile, RecordsInPlaceCountAndTruncate) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.rrc"));
    RrcFile f;
    ASSERT_TRUE(f.create(path));
    EXPECT_FALSE(RrcFile().create(path)) << "create never replaces an existing file";
    EXPECT_EQ(f.recordCount(), 0);

    const auto recs = fiveRecords();
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(f.writeRecord(k, recs[size_t(k)]));
    EXPECT_EQ(f.recordCount(), 5);
    EXPECT_EQ(readAll(path).size(), 5 * 576) << "flushed record by record";

    RegisterRecord changed = recs[2];
    changed.Alias = QStringLiteral("改");
    changed.Signed = 7;
    changed.Value = 3.5;
    changed.ValueHex = QStringLiteral("ABCD");
    changed.HistMin = -1;
    changed.HistMax = 9;
    ASSERT_TRUE(f.writeRecord(2, changed));
    RegisterRecord back;
    ASSERT_TRUE(f.readRecord(2, &back));
    EXPECT_EQ(back.Alias, QStringLiteral("改"));
    EXPECT_EQ(back.Signed, 0);
    EXPECT_EQ(back.Value, 0);
    EXPECT_TRUE(back.ValueHex.isEmpty());
    EXPECT_EQ(back.HistMin, 0);
    EXPECT_EQ(back.HistMax, 0);
    ASSERT_TRUE(f.readRecord(3, &back));
    EXPECT_EQ(back.Name, QStringLiteral("D")) << "the neighbours stay";
    EXPECT_FALSE(f.readRecord(5, &back));

    ASSERT_TRUE(f.truncate(2));
    EXPECT_EQ(f.recordCount(), 2);
    EXPECT_EQ(readAll(path).size(), 2 * 576);
}

TEST(RrcFile, PartialRecordAtTheEndIsNotCounted) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.rrc"));
    ASSERT_TRUE(writeAll(path, libraryImage(fiveRecords()).left(2 * 576 + 100)));
    RrcFile f;
    ASSERT_TRUE(f.openExisting(path));
    EXPECT_EQ(f.recordCount(), 2);
    QByteArray all;
    ASSERT_TRUE(f.readAll(&all));
    EXPECT_EQ(all.size(), 2 * 576 + 100) << "a copy keeps every byte";
}

TEST(RrcFile, ReadOnlyOrMissingFileDoesNotOpen) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ro.rrc"));
    RrcFile f;
    EXPECT_FALSE(f.openExisting(path));
    ASSERT_TRUE(writeAll(path, libraryImage(fiveRecords())));
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    if (QFile(path).open(QIODevice::ReadWrite)) GTEST_SKIP() << "running with rights that ignore file modes";
    EXPECT_FALSE(f.openExisting(path));
}
