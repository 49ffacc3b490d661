#include "IniFile.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kel;

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// A settings file as it may come from elsewhere: comments, an unknown section,
// odd spacing, quotes, a blank line before the next section. GBK, CR LF.
QByteArray sample() {
    return toGbk(u("; 设置文件\r\n"
                   "[从机]\r\n"
                   "从机个数=2\r\n"
                   "  从机1 = \" 伺服A \" \r\n"
                   "; 注释\r\n"
                   "\r\n"
                   "[伺服A]\r\n"
                   "站号= 5 \r\n"
                   "控制字地址=abc\r\n"
                   "Hex=0x1F\r\n"
                   "\r\n"
                   "[Unknown]\r\n"
                   "foo=bar=baz\r\n"
                   "\r\n"
                   "[cmprtComm]\r\n"
                   "Port=COM3\r\n"));
}

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("kelGUI.ini");
        write(sample());
    }
    void write(const QByteArray &data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray content() {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

TEST_F(IniFileTest, ReadsGbkNamesTrimmedAndUnquoted) {
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger(u("从机"), u("从机个数"), 0), 2);
    EXPECT_EQ(ini.readString(u("从机"), u("从机1")), u(" 伺服A "));   // blanks, then one pair of quotes
    EXPECT_EQ(ini.readString(u("伺服A"), u("站号")), u("5"));
    EXPECT_EQ(ini.readInteger(u("伺服A"), u("站号"), 1), 5);
    EXPECT_EQ(ini.readString(u("Unknown"), u("foo")), u("bar=baz"));
    EXPECT_TRUE(ini.sectionExists(u("伺服A")));
    EXPECT_FALSE(ini.sectionExists(u("伺服")));
    EXPECT_TRUE(ini.valueExists(u("从机"), u("从机个数")));
    EXPECT_FALSE(ini.valueExists(u("从机"), u("当前从机")));
    EXPECT_EQ(ini.sectionNames(), QStringList({u("从机"), u("伺服A"), u("Unknown"), u("cmprtComm")}));
    EXPECT_EQ(ini.keyNames(u("伺服A")), QStringList({u("站号"), u("控制字地址"), u("Hex")}));
}

TEST_F(IniFileTest, NamesMatchIgnoringAsciiCase) {
    IniFile ini(path);
    EXPECT_EQ(ini.readString(u("CMPRTCOMM"), u("port")), u("COM3"));
    EXPECT_EQ(ini.readString(u("unknown"), u("FOO")), u("bar=baz"));
    EXPECT_EQ(ini.readString(u("伺服a"), u("站号")), u("5"));
}

TEST_F(IniFileTest, MissingOrBadValuesGiveTheDefault) {
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger(u("伺服A"), u("控制字地址"), 303), 303);
    EXPECT_EQ(ini.readInteger(u("伺服A"), u("Hex"), 0), 31);
    EXPECT_EQ(ini.readInteger(u("伺服A"), u("控制字长度"), 2), 2);
    EXPECT_EQ(ini.readInteger(u("没有"), u("站号"), 1), 1);
    EXPECT_EQ(ini.readString(u("没有"), u("x"), u("d")), u("d"));
    EXPECT_EQ(ini.readString(u("从机"), u("x"), u("d")), u("d"));
    IniFile none(dir.filePath("missing.ini"));
    EXPECT_EQ(none.readInteger(u("从机"), u("从机个数"), 0), 0);
    EXPECT_TRUE(none.sectionNames().isEmpty());
}

TEST_F(IniFileTest, IntegerTextsAtTheEdgesOf32Bits) {
    // Each text as it may stand in a hostile file; a hexadecimal text covers all
    // 32 bits and its sign negates modulo 2^32.
    struct Case {
        const char *text;
        int expected;
    } cases[] = {
        {"-0x80000000", INT32_MIN}, {"0x80000000", INT32_MIN}, {"-0x7FFFFFFF", -INT32_MAX},
        {"-0xFFFFFFFF", 1},         {"-2147483648", INT32_MIN}, {"2147483648", 99},
        {"0x100000000", 99},        {"-$1", -1},
    };
    for (const Case &c : cases) {
        write(toGbk(u("[伺服A]\r\n站号=")) + c.text + "\r\n");
        IniFile ini(path);
        EXPECT_EQ(ini.readInteger(u("伺服A"), u("站号"), 99), c.expected) << c.text;
    }
}

TEST_F(IniFileTest, DeletedKeyLeavesEveryOtherLine) {
    IniFile ini(path);
    ini.deleteKey(u("CMPRTCOMM"), u("port"));
    ini.deleteKey(u("没有"), u("x"));
    ini.deleteKey(u("伺服A"), u("没有"));
    ASSERT_TRUE(ini.save());
    QByteArray expected = sample();
    expected.replace("Port=COM3\r\n", "");
    EXPECT_EQ(content(), expected);
}

TEST_F(IniFileTest, WritesKeepEveryOtherLineByteForByte) {
    IniFile ini(path);
    ini.writeInteger(u("伺服A"), u("站号"), 7);                 // replaced in place
    ini.writeString(u("伺服A"), u("通信协议"), u("Modbus:RTU"));  // new key: after the last key
    ini.writeString(u("CMPRTCOMM"), u("BaudRate"), u("9600"));   // existing section, other case
    ini.writeInteger(u("实时波形"), u("CH1"), 0);                // new section: at the end
    ini.writeInteger(u("实时波形"), u("CH2"), 1);
    EXPECT_TRUE(ini.modified());
    ASSERT_TRUE(ini.save());
    EXPECT_FALSE(ini.modified());
    // The sample with the one value replaced and the new lines added.
    QByteArray expected = sample();
    ASSERT_EQ(expected.count(toGbk(u("站号= 5 \r\n"))), 1);
    expected.replace(toGbk(u("站号= 5 \r\n")), toGbk(u("站号=7\r\n")));
    ASSERT_EQ(expected.count("Hex=0x1F\r\n"), 1);
    expected.replace("Hex=0x1F\r\n", toGbk(u("Hex=0x1F\r\n通信协议=Modbus:RTU\r\n")));
    expected += toGbk(u("BaudRate=9600\r\n"
                        "[实时波形]\r\n"
                        "CH1=0\r\n"
                        "CH2=1\r\n"));
    EXPECT_EQ(content(), expected);
    IniFile again(path);
    EXPECT_EQ(again.readInteger(u("伺服A"), u("站号"), 1), 7);
    EXPECT_EQ(again.readInteger(u("实时波形"), u("CH2"), 9), 1);
}

TEST_F(IniFileTest, LfFileIsReadAndSavedWithCrLf) {
    write(toGbk(u("[从机]\n从机个数=1\n从机1=甲")));   // no line end after the last line
    IniFile ini(path);
    EXPECT_EQ(ini.readString(u("从机"), u("从机1")), u("甲"));
    ini.writeString(u("从机"), u("当前从机"), u("1"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(content(), toGbk(u("[从机]\r\n从机个数=1\r\n从机1=甲\r\n当前从机=1\r\n")));
}

TEST_F(IniFileTest, NewFileIsCreated) {
    const QString p = dir.filePath("new.ini");
    IniFile ini(p);
    ini.writeString(u("备份参数"), u("备份文件"), u("C:\\Bak\\a.pmb"));
    ASSERT_TRUE(ini.save());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), toGbk(u("[备份参数]\r\n备份文件=C:\\Bak\\a.pmb\r\n")));
}

TEST_F(IniFileTest, FailedSaveLeavesTheOldFile) {
    // The folder does not exist.
    IniFile lost(dir.filePath("no/such/folder/kelGUI.ini"));
    lost.writeInteger(u("从机"), u("当前从机"), 1);
    EXPECT_FALSE(lost.save());
    EXPECT_TRUE(lost.modified());

    // A directory stands where the file should be.
    const QString asDir = dir.filePath("taken.ini");
    ASSERT_TRUE(QDir().mkdir(asDir));
    IniFile taken(asDir);
    taken.writeInteger(u("从机"), u("当前从机"), 1);
    EXPECT_FALSE(taken.save());
    EXPECT_TRUE(QFileInfo(asDir).isDir());

    // No stray temporary files are left beside the good file.
    IniFile good(path);
    good.writeInteger(u("从机"), u("当前从机"), 1);
    ASSERT_TRUE(good.save());
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(files, QStringList({"kelGUI.ini"}));
}

// The first of two sections or keys of one name is the one read and written;
// a key above every section belongs to none; names fold only ASCII case. Reads
// made after each write see the lines it inserted or removed.
TEST_F(IniFileTest, FirstOfRepeatedNamesWinsAcrossWrites) {
    write(toGbk(u("orphan=0\r\n"
                  "[Slave]\r\n"
                  "A=1\r\n"
                  "a=2\r\n"
                  "[其他]\r\n"
                  "A=3\r\n"
                  "[SLAVE]\r\n"
                  "B=4\r\n")));
    IniFile ini(path);
    auto reads = [&ini] {
        QStringList r;
        for (const char *key : {"a", "A", "b", "C", "orphan"}) r << ini.readString(u("slave"), u(key), u("-"));
        return r.join(QLatin1Char(' '));
    };
    EXPECT_EQ(reads(), u("1 1 - - -"));
    EXPECT_EQ(ini.sectionNames(), (QStringList{u("Slave"), u("其他")}));
    EXPECT_EQ(ini.keyNames(u("SLAVE")), (QStringList{u("A"), u("a")}));
    EXPECT_FALSE(ini.sectionExists(u("其它")));

    ini.writeString(u("Slave"), u("C"), u("5"));   // inserted after "a=2": every later line moves
    ini.writeString(u("其他"), u("A"), u("6"));
    EXPECT_EQ(reads(), u("1 1 - 5 -"));
    EXPECT_EQ(ini.readString(u("其他"), u("a")), u("6"));
    ini.deleteKey(u("slave"), u("A"));                 // both lines of the name go
    EXPECT_EQ(reads(), u("- - - 5 -"));
    EXPECT_EQ(ini.readString(u("其他"), u("A")), u("6"));
    ini.writeString(u("新"), u("x"), u("7"));
    EXPECT_EQ(ini.readString(u("新"), u("X")), u("7"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(content(), toGbk(u("orphan=0\r\n"
                                 "[Slave]\r\n"
                                 "C=5\r\n"
                                 "[其他]\r\n"
                                 "A=6\r\n"
                                 "[SLAVE]\r\n"
                                 "B=4\r\n"
                                 "[新]\r\n"
                                 "x=7\r\n")));
}

// Look-ups in a long file find every key, and a written key reads back at
// once. (Their cost, which must not grow with the file, is in
// bench/settings.)
TEST_F(IniFileTest, LookUpsInALongFile) {
    QByteArray big = sample();
    for (int k = 1; k <= 500; ++k) big += toGbk(u("Error%1=[E%1]过流\r\n").arg(k));
    write(big);
    IniFile ini(path);
    for (int k = 1; k <= 500; k += 99) EXPECT_EQ(ini.readString(u("cmprtComm"), u("Error%1").arg(k)), u("[E%1]过流").arg(k));
    EXPECT_EQ(ini.readString(u("cmprtComm"), u("Error500")), u("[E500]过流"));
    ini.writeInteger(u("伺服A"), u("站号"), 3);
    EXPECT_EQ(ini.readInteger(u("伺服A"), u("站号"), 0), 3);
    EXPECT_EQ(ini.readString(u("cmprtComm"), u("Error500")), u("[E500]过流"));
}
