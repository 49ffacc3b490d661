#include "RegisterRecord.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kel {
namespace {

RegisterRecord sampleRecord() {
    RegisterRecord r;
    r.Index = 41;
    r.Alias = QStringLiteral("速度指令");
    r.StorageLength = 4;
    r.VirtualAddress = 0x4002;
    r.Name = QStringLiteral("g_SpeedCmd");
    r.Address = 0x20001234;
    r.WatchMode = QStringLiteral("_REG_SET");
    r.Min = -3000;
    r.Default = 0.5;
    r.Max = 3000;
    r.Unit = QStringLiteral("rpm");
    r.Remark = QStringLiteral("[P][RP]速度环给定");
    r.Value = 12.25;
    r.ValueHex = QStringLiteral("0000000C");
    r.HistMin = -1;
    r.HistMax = 99;
    r.Group = QStringLiteral("速度参数");
    return r;
}

int32_t i32At(const QByteArray &img, int off) {
    int32_t v;
    std::memcpy(&v, img.constData() + off, 4);
    return v;  // the test host is little-endian like the file
}

TEST(RegisterRecord, ImageRoundTripKeepsEveryField) {
    ASSERT_TRUE(gbkAvailable());
    const RegisterRecord r = sampleRecord();
    const QByteArray img = r.toImage();
    ASSERT_EQ(img.size(), RegisterRecord::kImageSize);

    // A few fixed offsets of the file layout.
    EXPECT_EQ(i32At(img, 0), 41);
    EXPECT_EQ(uint8_t(img[4]), 8);  // "速度指令": 8 GBK bytes
    EXPECT_EQ(i32At(img, 108), 4);
    EXPECT_EQ(i32At(img, 112), 0x4002);
    EXPECT_EQ(img.mid(172, 9), QByteArray("\x08_REG_SET"));
    EXPECT_EQ(uint8_t(img[183]), 0);
    double mn;
    std::memcpy(&mn, img.constData() + 184, 8);
    EXPECT_EQ(mn, -3000.0);

    RegisterRecord back;
    ASSERT_TRUE(RegisterRecord::fromImage(img, &back));
    EXPECT_EQ(back, r);
}

TEST(RegisterRecord, LengthByteAboveCapacityIsClamped) {
    QByteArray img = RegisterRecord().toImage();
    struct Case { int offset; int cap; QString RegisterRecord::*field; };
    const Case cases[] = {
        {4, 100, &RegisterRecord::Alias},   {116, 50, &RegisterRecord::Name},
        {172, 10, &RegisterRecord::WatchMode}, {208, 10, &RegisterRecord::Unit},
        {219, 255, &RegisterRecord::Remark}, {488, 15, &RegisterRecord::ValueHex},
        {520, 50, &RegisterRecord::Group},
    };
    for (const Case &c : cases) {
        QByteArray bad = img;
        bad[c.offset] = char(0xFF);
        for (int i = 1; i <= c.cap; ++i) bad[c.offset + i] = 'x';
        if (c.offset + c.cap + 1 < bad.size()) bad[c.offset + c.cap + 1] = 'y';  // next byte must not leak in
        RegisterRecord r;
        ASSERT_TRUE(RegisterRecord::fromImage(bad, &r));
        EXPECT_EQ(r.*c.field, QString(c.cap, QLatin1Char('x'))) << "offset " << c.offset;
    }
}

TEST(RegisterRecord, TextIsCutToCapacityWithoutSplittingACharacter) {
    RegisterRecord r;
    r.Alias = QString(99, QLatin1Char('a')) + QStringLiteral("中文");  // 99 + 4 bytes
    r.WatchMode = QStringLiteral("REG_SET_TOO_LONG");
    const QByteArray img = r.toImage();
    EXPECT_EQ(uint8_t(img[4]), 99);       // "中" would take bytes 100 and 101
    EXPECT_EQ(uint8_t(img[4 + 1 + 99]), 0);  // bytes behind the length are zero
    EXPECT_EQ(uint8_t(img[172]), 10);

    RegisterRecord back;
    ASSERT_TRUE(RegisterRecord::fromImage(img, &back));
    EXPECT_EQ(back.Alias, QString(99, QLatin1Char('a')));
    EXPECT_EQ(back.WatchMode, QStringLiteral("REG_SET_TO"));
}

TEST(RegisterRecord, ShortImageIsRefused) {
    RegisterRecord r = sampleRecord();
    const QByteArray img = RegisterRecord().toImage().left(575);
    EXPECT_FALSE(RegisterRecord::fromImage(img, &r));
    EXPECT_EQ(r, sampleRecord());
}

TEST(RegisterRecord, ClearAndLogPrefix) {
    RegisterRecord r = sampleRecord();
    EXPECT_EQ(registerPrefix(r), QStringLiteral("No.42 速度指令"));
    ClearRegRecord(r);
    EXPECT_EQ(r, RegisterRecord());
    EXPECT_EQ(registerPrefix(r), QStringLiteral("No.1 "));
}

TEST(RegisterRecord, RegisterCountRoundsUp) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {4, 2}, {5, 3}, {11, 6}};
    for (auto [len, n] : cases) {
        RegisterRecord r;
        r.StorageLength = len;
        EXPECT_EQ(registerCount(r), n) << len;
    }
}

}  // namespace
}  // namespace kel
