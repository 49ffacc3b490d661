// The library file: records in place, count, truncation, run-time fields,
// changes of several records made as one.

#include "RegLibWorld.h"
#include "RrcFile.h"

using namespace kel;
using namespace kel::test;

TEST(RrcFile, RecordsInPlaceCountAndTruncate) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.rrc"));
    RrcFile f;
    ASSERT_TRUE(f.create(path));
    // A second RrcFile on the same path fails because the file now exists, and f keeps the file it
    // created.
    EXPECT_FALSE(RrcFile().create(path)) << "create never replaces an existing file";
    EXPECT_EQ(f.recordCount(), 0);

    const auto recs = fiveRecords();
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(f.writeRecord(k, recs[size_t(k)]));
    EXPECT_EQ(f.recordCount(), 5);
    // Each writeRecord reaches the disk at once, so reading the path while f is still open already
    // sees 5 × 576 = 2880 bytes.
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
    // Signed, Value, ValueHex, HistMin and HistMax do not survive writeRecord: they read back zero
    // or empty. Alias is a stored field and keeps its value.
    EXPECT_EQ(back.Signed, 0);
    EXPECT_EQ(back.Value, 0);
    EXPECT_TRUE(back.ValueHex.isEmpty());
    EXPECT_EQ(back.HistMin, 0);
    EXPECT_EQ(back.HistMax, 0);
    ASSERT_TRUE(f.readRecord(3, &back));
    EXPECT_EQ(back.Name, QStringLiteral("D")) << "the neighbours stay";
    // Index 5 is one past the last of the five records, so the read fails rather than returning an
    // empty record.
    EXPECT_FALSE(f.readRecord(5, &back));

    // Truncation keeps records 0 and 1 and cuts the file to 2 × 576 = 1152 bytes.
    ASSERT_TRUE(f.truncate(2));
    EXPECT_EQ(f.recordCount(), 2);
    EXPECT_EQ(readAll(path).size(), 2 * 576);
}

TEST(RrcFile, PartialRecordAtTheEndIsNotCounted) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.rrc"));
    // The file is 1252 bytes: two whole records and 100 bytes of a third. The count is 1252 / 576
    // rounded down, which is 2.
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
    // The path does not exist yet, and openExisting does not create it.
    EXPECT_FALSE(f.openExisting(path));
    ASSERT_TRUE(writeAll(path, libraryImage(fiveRecords())));
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    // If the process can still open the file for writing despite its read-only mode, the check
    // below proves nothing, so the test is skipped.
    if (QFile(path).open(QIODevice::ReadWrite)) GTEST_SKIP() << "running with rights that ignore file modes";
    EXPECT_FALSE(f.openExisting(path));
}

namespace {

// Five records A .. E as another program may have left them: record C carries
// run-time values, and a partial record trails the last one.
QByteArray looseImage() {
    auto recs = fiveRecords();
    recs[2].Value = 3.5;
    recs[2].HistMax = 9;
    // Record C's run-time values and the 100 trailing bytes make the expected image depend on how
    // writing in place treats them. The comparison with the change made as one then checks the
    // same treatment.
    return libraryImage(recs) + QByteArray(100, '\x5A');
}

struct SeveralRecords {
    const char *what;
    // The change as a writer in place would make it, record by record.
    std::function<void(RrcFile &)> inPlace;
    // The same change made as one.
    std::function<bool(RrcFile &)> asOne;
};

// Copies each record behind k one slot forward, then drops the last whole record. For k = 4 of 5
// the loop never runs and only the truncation removes E. The ASSERTs end only this helper, not the
// test.
void shiftUpBehind(RrcFile &f, int32_t k) {
    const int32_t n = f.recordCount();
    for (int32_t j = k + 1; j < n; ++j) {
        RegisterRecord rec;
        ASSERT_TRUE(f.readRecord(j, &rec));
        ASSERT_TRUE(f.writeRecord(j - 1, rec));
    }
    ASSERT_TRUE(f.truncate(n - 1));
}

// Reads B and D, gives both the same Unit and writes them back. Between beginChange and
// commitChange this becomes one change of two records.
void writeBatch(RrcFile &f) {
    RegisterRecord b, d;
    ASSERT_TRUE(f.readRecord(1, &b));
    ASSERT_TRUE(f.readRecord(3, &d));
    b.Unit = d.Unit = QStringLiteral("N·m");
    ASSERT_TRUE(f.writeRecord(1, b));
    ASSERT_TRUE(f.writeRecord(3, d));
}

}  // namespace

// At every point where the writer could die the file on disk is the old
// library or the new one, and the new one has the very bytes that writing
// record by record in place gives.
TEST(RrcFile, ChangeOfSeveralRecordsIsOldOrNewAtEveryStep) {
    const SeveralRecords cases[] = {
        {"delete the first", [](RrcFile &f) { shiftUpBehind(f, 0); }, [](RrcFile &f) { return f.removeRecord(0); }},
        {"delete the third", [](RrcFile &f) { shiftUpBehind(f, 2); }, [](RrcFile &f) { return f.removeRecord(2); }},
        {"delete the last", [](RrcFile &f) { shiftUpBehind(f, 4); }, [](RrcFile &f) { return f.removeRecord(4); }},
        {"batch", writeBatch,
         [](RrcFile &f) {
             if (!f.beginChange()) return false;
             writeBatch(f);
             return f.commitChange();
         }},
    };
    for (const SeveralRecords &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString expectedPath = dir.filePath(QStringLiteral("expected.rrc"));
        const QString path = dir.filePath(QStringLiteral("lib.rrc"));
        const QByteArray old = looseImage();
        ASSERT_TRUE(writeAll(expectedPath, old));
        ASSERT_TRUE(writeAll(path, old));
        {
            RrcFile f;
            ASSERT_TRUE(f.openExisting(expectedPath));
            // The expected image is made on its own copy of the file. The scope closes f before
            // the bytes are read.
            c.inPlace(f);
        }
        const QByteArray expected = readAll(expectedPath);
        // Without a real difference, "old or new" would hold trivially.
        ASSERT_NE(expected, old);

        RrcFile f;
        ASSERT_TRUE(f.openExisting(path));
        QList<QByteArray> onDisk;
        // The hook snapshots the file on disk at every step the change reports.
        f.setStepHook([&](RrcFile::Step) { onDisk << readAll(path); });
        ASSERT_TRUE(c.asOne(f));
        EXPECT_EQ(readAll(path), expected);
        ASSERT_FALSE(onDisk.isEmpty());
        for (qsizetype i = 0; i < onDisk.size(); ++i)
            EXPECT_TRUE(onDisk[i] == old || onDisk[i] == expected) << "a mix on disk at step " << i;

        // The file stays open on the new library.
        EXPECT_EQ(f.recordCount(), expected.size() / 576);
        // Writing through f after the change shows it is open on the new file that replaced the
        // path.
        ASSERT_TRUE(f.writeRecord(0, fiveRecords()[4]));
        EXPECT_EQ(fileRecords(path)[0].Name, QStringLiteral("E"));
        // Only expected.rrc and lib.rrc may remain in the directory.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no copy left behind";
    }
}

TEST(RrcFile, FailedChangeLeavesTheOldFileOpen) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lib.rrc"));
    const QByteArray old = libraryImage(fiveRecords());
    ASSERT_TRUE(writeAll(path, old));
    RrcFile f;
    ASSERT_TRUE(f.openExisting(path));
    // The disk fills up while the copy is written.
    std::optional<FileSizeLimit> full;
    f.setStepHook([&](RrcFile::Step s) {
        // The limit starts only once the copy is opened, so opening succeeds and writing the copy
        // fails.
        if (s == RrcFile::Step::CopyOpened) full.emplace(1000);
    });
    EXPECT_FALSE(f.removeRecord(1));
    // Lifting the limit before reading back keeps the checks below from hitting it.
    full.reset();
    EXPECT_FALSE(f.errorString().isEmpty());
    EXPECT_FALSE(f.inChange());
    EXPECT_EQ(readAll(path), old);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.recordCount(), 5);
    RegisterRecord back;
    ASSERT_TRUE(f.readRecord(1, &back));
    EXPECT_EQ(back.Name, QStringLiteral("B"));
}
