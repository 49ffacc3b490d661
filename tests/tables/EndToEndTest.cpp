// The parameter view of the real program against the simulated drive: the
// refresh button, a row click with its detail text and bits, the writes of
// 确认修改, 默认 and 取消, and a refused value.

#include "DriveWorld.h"
#include "TablesWorld.h"

#include "Colors.h"

#include <QPushButton>
#include <QTest>

using namespace kel;
using namespace kel::test;

namespace {

// True when `want` appears in `seen` in this order (other frames may come
// between: the periodic jobs read too).
bool inOrder(const std::vector<QByteArray> &seen, const std::vector<QByteArray> &want) {
    // k counts how many frames of `want` have been matched so far, and a seen frame moves it on
    // only when it equals the next wanted frame; seen {A, X, B} against want {A, B} ends with k =
    // 2 and is true, while seen {B, A} ends with k = 1 and is false.
    size_t k = 0;
    for (const QByteArray &f : seen)
        if (k < want.size() && f == want[k]) ++k;
    return k == want.size();
}

// The byte after the station number is the function code: 0x06 and 0x10 are Modbus's single- and
// multi-register writes. Frames of one byte or less are skipped.
bool anyWrite(const std::vector<QByteArray> &seen) {
    for (const QByteArray &f : seen)
        if (f.size() > 1 && (uint8_t(f[1]) == 0x10 || uint8_t(f[1]) == 0x06)) return true;
    return false;
}

// Each test gets a fresh DriveWorld. The window must be shown and active, because the tests click
// with QTest and check keyboard focus.
class ParameterView : public ::testing::Test {
protected:
    DriveWorld w;

    void SetUp() override {
        QString why;
        ASSERT_TRUE(w.start(&why)) << why.toStdString();
        // Row 0 is the header, so six rows means parameters in rows 1 to 5.
        ASSERT_EQ(w.para().rows(), 6) << "the demo library lists five parameters";
        w.frm().show();
        w.frm().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.frm()));
    }

    void clickRow(int row) {
        GridView *v = w.frm().sgPara;
        // modelRow maps the table row to the model's row, and the click lands at the centre of
        // column 2 so that it goes through the view's own mouse handling.
        const QRect r = v->visualRect(v->model()->index(v->modelRow(row), 2));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
    }
    void connect() {
        w.app->btnLinkClick();
        ASSERT_EQ(w.app->link.Linked, 1);
    }
    // Clicks a row and lets the pass read it.
    void readRow(int row) {
        clickRow(row);
        // This checks that the click really selected `row` before the pass reads it.
        ASSERT_EQ(w.para().currentRow(), row);
        w.pass();
    }
    void modify(const QString &text) {
        w.frm().edtParaSetVal->setText(text);
        w.frm().btnParaModified->click();
        w.pass();
    }
    QString cell(int row, int col) { return w.para().cell(row, col); }
};

TEST_F(ParameterView, RefreshButtonReadsEveryListedParameter) {
    w.frm().btnParaUpdate->click();   // connects first, then posts the refresh
    ASSERT_EQ(w.app->link.Linked, 1);
    // The connect's own frames are dropped, so that only the refresh's reads are matched.
    w.drive.clearRequests();
    w.pass();
    // 0x14 and 0x16 are read two registers long: one holds a 32-bit integer, the other a float.
    EXPECT_TRUE(inOrder(w.drive.requests(), {readRequest(0x10, 1), readRequest(0x11, 1), readRequest(0x12, 1),
                                            readRequest(0x14, 2), readRequest(0x16, 2)}));
    // Columns 3, 4, 7 and 8 hold the value, its hex and the history low and high. -20 is FFEC as a
    // 16-bit two's complement; 1.5 (IEEE 0x3FC00000) shows its four bytes reversed, as 0000C03F.
    const QStringList want[] = {
        {"1000", "03E8", "1000", "1000"}, {"-20", "FFEC", "-20", "-20"},       {"10", "0A", "10", "10"},
        {"100000", "000186A0", "100000", "100000"}, {"1.5", "0000C03F", "1.5", "1.5"},
    };
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ((QStringList{cell(row, 3), cell(row, 4), cell(row, 7), cell(row, 8)}), want[row - 1]) << row;
    EXPECT_TRUE(w.logTexts().contains("参 数：更新了5个参数的值。"));
}

TEST_F(ParameterView, ClickingARowReadsItAndShowsItsDetailAndBits) {
    clickRow(1);   // offline: the click connects first
    ASSERT_EQ(w.app->link.Linked, 1);
    // The click only posts a row refresh; the pass below performs the read.
    EXPECT_EQ(w.app->jobs.ParaJobCode, jcRefreshRow);
    w.drive.clearRequests();
    w.pass();
    EXPECT_TRUE(inOrder(w.drive.requests(), {readRequest(0x10, 1)}));
    EXPECT_EQ(cell(1, 3), "1000");
    EXPECT_EQ(w.frm().redtRegInfo->toPlainText().split('\n'),
              (QStringList{"No.3 速度给定", "    > 范围：0 ～ 3000", "    > 出厂：1000", "    > 历史：1000 ～ 1000",
                           "    > 类型：定点数寄存器，读写", "    > 长度：2", "    > 地址：16 (0x0010)",
                           "    > 单位：rpm", "    > 详细：", "    > 当前：1000"}));
    EXPECT_EQ(w.frm().edtParaSetVal->text(), "1000");
    ASSERT_TRUE(w.frm().sgPara->hasFocus());
    const TextGrid &bits = *w.frm().sgBit->grid();
    // 1000 = 0x03E8 fits the low word, so the high word is 0.
    EXPECT_EQ(bits.cell(0, 0), "D 1000");
    EXPECT_EQ(bits.cell(1, 0), "H 0x0000");
    EXPECT_EQ(bits.cell(2, 0), "L 0x03E8");
}

TEST_F(ParameterView, ModifyWritesEachKindOfParameter) {
    connect();
    struct Case {
        int row;
        const char *text;
        int addr;
        const char *data;
        const char *before;
        const char *line;
    };
    // 250000 = 0x0003D090 goes out low word first, as D0 90 00 03. -100 goes out as FF 9C.
    const Case cases[] = {
        {1, "1500", 0x10, "05 DC", "1000", "No.3 速度给定：修改成功！"},
        {2, "-100", 0x11, "FF 9C", "-20", "No.4 转矩偏置：修改成功！"},
        {4, "250000", 0x14, "D0 90 00 03", "100000", "No.6 位置增益：修改成功！"},
        {5, "2.5", 0x16, "00 00 40 20", "1.5", "No.7 电流环带宽：修改成功！"},
    };
    for (const Case &c : cases) {
        readRow(c.row);
        w.drive.clearRequests();
        modify(c.text);
        EXPECT_TRUE(inOrder(w.drive.requests(), {writeRequest(c.addr, c.data)})) << c.text;
        // Column 6 holds the value from before the write, which is the value readRow just read.
        EXPECT_EQ(cell(c.row, 6), c.before);
        EXPECT_EQ(w.logTexts().last(), c.line);
        EXPECT_EQ(w.frm().edtParaSetVal->palette().color(QPalette::Base), clLime);
    }
    // reg returns the raw 16-bit word, so -100 shows as 0xFF9C.
    EXPECT_EQ(w.drive.reg(drivesim::demo::SpeedRef), 1500);
    EXPECT_EQ(w.drive.reg(drivesim::demo::TorqueOffset), 0xFF9C);
    EXPECT_EQ(w.drive.reg32(drivesim::demo::PositionGain), 250000u);
    EXPECT_EQ(w.drive.regFloat(drivesim::demo::CurrentLoopBw), 2.5f);
}

TEST_F(ParameterView, PreviousAndDefaultWriteBack) {
    connect();
    readRow(2);          // -20
    modify("-100");      // 改前值 -20
    readRow(2);          // -100
    // A second write leaves -100, not -20, as the value from before the write, so the restore
    // below is told apart from the default.
    modify("50");        // 改前值 -100
    EXPECT_EQ(cell(2, 6), "-100");
    w.drive.clearRequests();
    w.frm().btnParaGetPreModi->click();
    w.pass();
    EXPECT_TRUE(inOrder(w.drive.requests(), {writeRequest(0x11, "FF 9C")}));
    EXPECT_EQ(w.drive.reg(drivesim::demo::TorqueOffset), 0xFF9C);
    EXPECT_EQ(w.logTexts().last(), "No.4 转矩偏置：已经恢复为改前值！");

    w.drive.clearRequests();
    w.frm().btnParaGetDft->click();
    w.pass();
    // The default is -20, which is FFEC, and the edit takes that value.
    EXPECT_TRUE(inOrder(w.drive.requests(), {writeRequest(0x11, "FF EC")}));
    EXPECT_EQ(w.drive.reg(drivesim::demo::TorqueOffset), 0xFFEC);
    EXPECT_EQ(w.frm().edtParaSetVal->value(), -20);
    EXPECT_EQ(w.logTexts().last(), "No.4 转矩偏置：已经恢复为默认值！");
}

TEST_F(ParameterView, OutOfRangeValueIsRefusedWithoutAFrame) {
    connect();
    readRow(1);
    w.frm().edtParaSetVal->setText("5000");   // maximum 3000
    // Return in the edit leads to the same range check; 5000 is above the maximum of 3000, so no
    // write frame reaches the drive.
    QTest::keyClick(w.frm().edtParaSetVal, Qt::Key_Return);
    w.drive.clearRequests();
    w.pass();
    EXPECT_FALSE(anyWrite(w.drive.requests()));
    EXPECT_EQ(w.drive.reg(drivesim::demo::SpeedRef), 1000);
    EXPECT_EQ(w.logTexts().last(), "No.3 速度给定：参数值超出设置范围！");
    EXPECT_EQ(w.frm().edtParaSetVal->palette().color(QPalette::Base), clRed);
    // The red lasts only for a while: 850 ms on the world's clock and one pass bring back
    // clWindow.
    w.clock.advanceMs(850);
    w.pass();
    EXPECT_EQ(w.frm().edtParaSetVal->palette().color(QPalette::Base), clWindow);
}

}  // namespace
