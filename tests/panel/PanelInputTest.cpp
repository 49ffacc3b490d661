// What the user types and moves in the real window reaches the simulated
// drive as exact register values: the slider's arrow, page and wheel steps
// and a drag, and a typed value beyond the register's limits, refused the
// same way whether Enter or 确认修改 sends it.

#include "PanelWorld.h"

#include "Colors.h"
#include "JobSlots.h"
#include "LinkState.h"

#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

using namespace kel;
using namespace kel::test;

namespace {

// A write of one 16-bit register (function 16) as the drive hears it.
QByteArray writeOne(uint16_t address, uint16_t value) {
    QByteArray b;
    b.append(char(1)).append(char(0x10));
    b.append(char(address >> 8)).append(char(address & 0xFF));
    b.append(char(0)).append(char(1)).append(char(2));
    b.append(char(value >> 8)).append(char(value & 0xFF));
    return withCrc(b);
}

bool anyWrite(const std::vector<QByteArray> &seen) {
    return std::any_of(seen.begin(), seen.end(), [](const QByteArray &f) {
        return f.size() > 1 && (uint8_t(f[1]) == 0x10 || uint8_t(f[1]) == 0x06);
    });
}

class PanelInput : public PanelDrive {
protected:
    void SetUp() override {
        PanelDrive::SetUp();
        if (HasFatalFailure()) return;
        app->btnLinkClick();
        ASSERT_EQ(app->link.Linked, 1);
        frm().show();
        frm().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frm()));
    }
    // Passes until the drive has heard `want`.
    bool heard(const QByteArray &want, int ms = 20000) {
        return runUntil(
            [&] {
                const auto seen = drive.requests();
                return std::find(seen.begin(), seen.end(), want) != seen.end();
            },
            ms);
    }
};

// ----------------------------------------------------------------- slider

TEST_F(PanelInput, SliderStepsAndADragWriteExactValues) {
    frm().pgcOper->setActivePage(frm().tsCmd);
    frm().edtPara_SliderStep->setText(QStringLiteral("5"));
    ValueSlider *s = frm().isldB;   // bound to the slider target, -3000 .. 3000
    ASSERT_EQ(s->positionMin(), -3000);
    ASSERT_EQ(s->positionMax(), 3000);
    s->setFocus();
    ASSERT_TRUE(s->hasFocus());

    auto wheel = [s](int angle) {
        const QPointF at(s->width() / 2.0, s->height() / 2.0);
        QWheelEvent e(at, s->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(s, &e);
    };
    auto key = [s](Qt::Key k) { return [s, k] { QTest::keyClick(s, k); }; };
    // Drags the handle so that it lands near `target`; the drag snaps to a
    // round value.
    auto drag = [s](int target) {
        return [s, target] {
            QStyleOptionSlider opt;
            opt.initFrom(s);
            opt.orientation = s->orientation();
            opt.minimum = s->minimum();
            opt.maximum = s->maximum();
            opt.sliderPosition = opt.sliderValue = s->value();
            opt.singleStep = s->singleStep();
            opt.pageStep = s->pageStep();
            opt.upsideDown = false;
            const QRect groove = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, s);
            const QRect handle = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
            const int span = groove.width() - handle.width();
            const QPoint grab = handle.center();
            const int x = groove.x() + QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), target, span) +
                          (grab.x() - handle.x());
            QTest::mousePress(s, Qt::LeftButton, {}, grab);
            QTest::mouseMove(s, QPoint(x, grab.y()));
            QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(x, grab.y()));
        };
    };
    const struct {
        const char *what;
        std::function<void()> act;
        int value;
    } moves[] = {
        {"arrow", key(Qt::Key_Right), 5},
        {"page", key(Qt::Key_PageUp), 55},
        {"wheel", [&] { wheel(120); }, 60},
        {"wheel back", [&] { wheel(-120); }, 55},
        {"arrow back", key(Qt::Key_Left), 50},
        {"page back", key(Qt::Key_PageDown), 0},
        {"drag", drag(1000), 1000},
        {"drag", drag(-2500), -2500},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.what);
        drive.clearRequests();
        m.act();
        EXPECT_EQ(s->position(), m.value);
        EXPECT_EQ(frm().edtBSld->value(), m.value);
        ASSERT_TRUE(heard(writeOne(addr::Slider, uint16_t(int16_t(m.value)))));
        EXPECT_EQ(drive.reg(addr::Slider), uint16_t(int16_t(m.value)));
        EXPECT_EQ(app->jobs.BlueSliderWritePending, 0);
    }
}

// ----------------------------------------------------- out-of-range input

// Typing a value beyond the register's limits (or nothing) and sending it
// with Enter or with a click on 确认修改 gives one outcome: the refusal line,
// a red flash and no frame; a value at a limit is written by either path.
TEST_F(PanelInput, OutOfRangeValueIsRefusedByEnterAndByTheButton) {
    frm().pgcView->setActivePage(frm().tsPara);
    GridView *list = frm().sgPara;
    int row = 0;
    for (int r = 1; r < list->grid()->rows(); ++r)
        if (list->grid()->cell(r, 1) == QString::number(NoParam)) row = r;
    ASSERT_GT(row, 0) << "the gain parameter (0 .. 100) is listed";
    const QRect cell = list->visualRect(list->model()->index(list->modelRow(row), 2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(list->grid()->currentRow(), row);
    run(50);

    NumEdit *edit = frm().edtParaSetVal;
    auto type = [&](const char *text) {
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(edit->hasFocus());
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromLatin1(text));
    };
    const std::function<void()> enter = [&] { QTest::keyClick(edit, Qt::Key_Return); };
    const std::function<void()> click = [&] {
        QTest::mouseClick(frm().btnParaModified, Qt::LeftButton);
        EXPECT_FALSE(edit->hasFocus()) << "the click leaves the edit";
    };
    const QString refused = QStringLiteral("No.13 增益：参数值超出设置范围！");
    const QString written = QStringLiteral("No.13 增益：修改成功！");
    const struct {
        const char *path;
        std::function<void()> send;
        const char *typed;
        int wrote;   // -1: nothing may reach the drive
    } cases[] = {
        {"Enter", enter, "150", -1},    {"确认修改", click, "150", -1}, {"确认修改", click, "-1", -1},
        {"确认修改", click, "", -1},     // nothing typed is no value, not 0
        {"确认修改", click, "100", 100}, {"Enter", enter, "0", 0},
    };
    uint16_t held = drive.reg(addr::Param);   // the default, 10
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.typed);
        // Any earlier flash has ended.
        clock.advanceMs(900);
        pass();
        type(c.typed);
        drive.clearRequests();
        const int lines = int(log().size());
        c.send();
        ASSERT_TRUE(runUntil([&] { return int(log().size()) > lines; }, 20000));
        pass();   // a pass more: a refused value still sends nothing
        pass();
        ASSERT_EQ(int(log().size()), lines + 1);
        if (c.wrote < 0) {
            EXPECT_EQ(log().last(), refused);
            EXPECT_FALSE(anyWrite(drive.requests()));
            EXPECT_EQ(edit->palette().color(QPalette::Base), clRed);
            EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed)) << "the typed value stays as typed";
        } else {
            EXPECT_EQ(log().last(), written);
            EXPECT_TRUE(heard(writeOne(addr::Param, uint16_t(c.wrote))));
            EXPECT_EQ(edit->palette().color(QPalette::Base), clLime);
            held = uint16_t(c.wrote);
        }
        EXPECT_EQ(drive.reg(addr::Param), held);
    }
}

}  // namespace
