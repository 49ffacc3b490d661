// A connect from the button locks every button of the window (push buttons
// and the window's tool buttons), the two lists, the slave-information table,
// both trees and the set-value edit, and enables every button afterwards.

#include "AppFixture.h"
#include "FakeSerialPort.h"
#include "PlotMonitor.h"
#include "Tables.h"
#include "Transport.h"
#include "Widgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSet>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QTabBar>
#include <QWindow>
#include <cmath>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

// Notes, on the handshake's first request, which controls were enabled.
// Without `answers` nothing replies and the handshake fails.
class WatchingPort : public FakeSerialPort {
public:
    std::function<void()> onFirstWrite;
    bool answers = false;
    int write(const uint8_t *data, int n) override {
        if (onFirstWrite) std::exchange(onFirstWrite, nullptr)();
        const int written = FakeSerialPort::write(data, n);
        if (answers && n == 8 && data[1] == 0x03) {
            QByteArray r = QByteArray::fromHex("0103020007");
            const uint16_t c = ModbusCrc16(0, int(r.size()), reinterpret_cast<const uint8_t *>(r.constData()));
            r.append(char(c & 0xFF)).append(char(c >> 8));
            reply(r);
        }
        return written;
    }
};

struct ConnectLock : ::testing::Test {
    QTemporaryDir dir;
    WatchingPort port;
    FixedPortList ports{{QStringLiteral("fake0")}};
    FakeClock clock;
    FakeSleeper sleeper{&clock};
    ScriptedDialogs dialogs;
    std::unique_ptr<KelApp> app;

    int64_t fullPasses = 0;   // passes that ran their steps

    void SetUp() override {
        setExeDirOverride(dir.path());
        app = std::make_unique<KelApp>(Edition::current(), KelDeps{&port, &ports, &clock, &sleeper, &dialogs});
        app->dispatcher.PassBegins = [this, begins = app->dispatcher.PassBegins] {
            ++fullPasses;
            if (begins) begins();
        };
        port.setPort(QStringLiteral("fake0"));
        app->RefreshPortCombos();
        chooseSlave(*app, QStringLiteral("Demo"), 0);
    }
    void TearDown() override { setExeDirOverride(QString()); }

    // The program changes its controls only while it handles an event (input,
    // a timer, a posted call): `fn` runs as a posted call.
    static void inAnEvent(const std::function<void()> &fn) {
        QMetaObject::invokeMethod(qApp, fn, Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    }
    // One pass as the heartbeat runs it, the heartbeat's own timer stopped
    // after it; true when the pass ran its steps.
    bool fullPass() {
        const int64_t before = fullPasses;
        app->dispatcher.tmrHeartbeatTimer();
        app->frm->tmrHeartbeat->stop();
        return fullPasses > before;
    }
    // Passes until one is skipped; false when none is within 10 passes.
    bool settle() {
        for (int i = 0; i < 10; ++i)
            if (!fullPass()) return true;
        return false;
    }
};

}  // namespace

TEST_F(ConnectLock, EveryButtonOfTheWindowIsLockedWhileConnectingAndEnabledAfterwards) {
    MainWindow &f = *app->frm;
    const QList<QAbstractButton *> buttons = f.windowButtons();
    // The tool buttons count as buttons of the window.
    for (QAbstractButton *t : {static_cast<QAbstractButton *>(f.btnPlot_Reset),
                               static_cast<QAbstractButton *>(f.btnScope_Cursor),
                               static_cast<QAbstractButton *>(f.btnScope_Editor), static_cast<QAbstractButton *>(f.btnLink),
                               static_cast<QAbstractButton *>(f.btnParaModified)})
        EXPECT_TRUE(buttons.contains(t)) << t->objectName().toStdString();
    // Buttons inside tab bars and page controls belong to those controls.
    for (QAbstractButton *b : buttons) {
        EXPECT_FALSE(qobject_cast<QTabBar *>(b->parentWidget())) << b->objectName().toStdString();
        EXPECT_NE(b, f.pgcView->closeButton());
    }
    f.btnGenLiteRegsFile->setEnabled(false);   // disabled before: enabled afterwards all the same

    const QList<QWidget *> others{f.sgPara, f.sgRTPrj, f.sgSlaveInfo, f.trPara, f.trRTPrj, f.edtParaSetVal};
    QStringList liveWhileConnecting;
    bool watched = false;
    port.onFirstWrite = [&] {
        watched = true;
        for (QAbstractButton *b : buttons)
            if (b->isEnabled()) liveWhileConnecting << b->objectName();
        for (QWidget *w : others)
            if (w->isEnabled()) liveWhileConnecting << w->objectName();
    };
    app->btnLinkClick();
    ASSERT_TRUE(watched);
    EXPECT_EQ(app->link.Linked, 0);
    EXPECT_TRUE(liveWhileConnecting.isEmpty()) << liveWhileConnecting.join(' ').toStdString();
    for (QAbstractButton *b : buttons) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    for (QWidget *w : others) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(f.pgcView->closeButton()->isEnabled());
}

namespace {

// WCAG contrast ratio of two colours.
double contrast(const QColor &a, const QColor &b) {
    auto lum = [](const QColor &c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

}  // namespace

TEST_F(ConnectLock, DisabledSlaveComboOnLimeStaysReadableWhileLinked) {
    QComboBox *c = app->frm->cbbSlave;
    app->SetLinkedUi();
    ASSERT_FALSE(c->isEnabled());
    const QPalette p = c->palette();
    ASSERT_EQ(p.color(QPalette::Disabled, QPalette::Button), clLime);
    for (QPalette::ColorRole text : {QPalette::ButtonText, QPalette::Text})
        EXPECT_GE(contrast(p.color(QPalette::Disabled, text), clLime), 4.5) << int(text);
    app->SetUnlinkedUi();
    EXPECT_TRUE(c->isEnabled());
    EXPECT_GE(contrast(c->palette().color(QPalette::Disabled, QPalette::ButtonText), clWindow), 4.5);
}

namespace {

// What one call changed in the controls the clean-up puts right: each caption,
// enabled state, fill and check mark that changed counts once. Enabled and
// palette changes count by their events, so a setter that sends one without
// changing anything counts too.
class CleanUpChanges : public QObject {
public:
    explicit CleanUpChanges(MainWindow &f) : m_f(f) {
        for (QWidget *w : widgets()) w->installEventFilter(this);
    }
    int during(const std::function<void()> &fn) {
        m_events.clear();
        const QStringList before = state();
        fn();
        const QStringList after = state();
        int n = int(m_events.size());
        for (int i = 0; i < before.size(); ++i) n += before[i] != after[i];
        return n;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::EnabledChange || e->type() == QEvent::PaletteChange)
            m_events.insert({o, int(e->type())});
        return false;
    }

private:
    QList<QWidget *> widgets() const {
        return {m_f.btnPlot_Single, m_f.btnPlot_Normal, m_f.cbbSlave, m_f.szpnlCommSet, m_f.szpnlSlaveSet,
                m_f.chbRTPrj_MultiWatch, m_f.chbAssignMonitor_MultiWatch};
    }
    // Captions, check marks and fill flags (they change without an event).
    QStringList state() const {
        QStringList s{m_f.btnPlot_Auto->text(), m_f.btnScope->text(), m_f.btnLink->text(), m_f.miDevice_Link->text()};
        for (QCheckBox *cb : {m_f.chbRTPrj_MultiWatch, m_f.chbAssignMonitor_MultiWatch})
            s << QString::number(cb->isChecked()) << QString::number(cb->autoFillBackground());
        s << QString::number(m_f.cbbSlave->autoFillBackground());
        return s;
    }
    MainWindow &m_f;
    QSet<QPair<QObject *, int>> m_events;
};

}  // namespace

// The clean-up runs on every pass while no link exists: a pass that finds the
// window not linked already changes nothing, and one after the linked state
// changes just what that state changed.
TEST_F(ConnectLock, UnlinkedPassesCallNoSetterOfAControlAlreadyRight) {
    CleanUpChanges changes(*app->frm);
    auto tenPasses = [&] {
        for (int i = 0; i < 10; ++i) app->dispatcher.tmrHeartbeatTimer();
    };
    app->dispatcher.tmrHeartbeatTimer();
    EXPECT_EQ(changes.during(tenPasses), 0);

    // The linked state changes two captions, enables three controls less and fills the slave list.
    app->SetLinkedUi();
    // The port is closed: the pass cleans up.
    EXPECT_EQ(changes.during([&] { app->dispatcher.tmrHeartbeatTimer(); }), 6);
    EXPECT_EQ(app->frm->btnLink->text(), QStringLiteral("连 接"));
    EXPECT_TRUE(app->frm->szpnlSlaveSet->isEnabled());
    EXPECT_EQ(changes.during(tenPasses), 0);
}

// Passes that find everything right skip the controls whose changes they are
// told of; a control changed behind the passes' back, with or without any
// signal, is still put right by the next pass.
TEST_F(ConnectLock, UnlinkedPassPutsRightAControlChangedBehindItsBack) {
    MainWindow &f = *app->frm;
    struct Case {
        const char *what;
        std::function<void()> change;
        std::function<bool()> right;
    };
    const QString link = QStringLiteral("连 接"), start = QStringLiteral("启 动"), autoCaption = QStringLiteral("自 动");
    QWidget *singleParent = f.btnPlot_Single->parentWidget();
    const std::vector<Case> cases{
        {"link caption", [&] { f.btnLink->setText(QStringLiteral("断 开")); }, [&] { return f.btnLink->text() == link; }},
        {"menu item, signals blocked",
         [&] {
             const QSignalBlocker block(f.miDevice_Link);
             f.miDevice_Link->setText(QStringLiteral("断 开(&L)"));
         },
         [&] { return f.miDevice_Link->text() == QStringLiteral("连 接(&L)"); }},
        {"plot caption", [&] { f.btnPlot_Auto->setText(QStringLiteral("停 止")); },
         [&] { return f.btnPlot_Auto->text() == autoCaption; }},
        {"plot state", [&] { f.stpnPlot_State->setCaption(QStringLiteral(" 运 行 ")); },
         [&] { return f.stpnPlot_State->text() == QStringLiteral(" 停 止 "); }},
        {"scope caption", [&] { f.btnScope->setText(QStringLiteral("停 止")); },
         [&] { return f.btnScope->text() == start; }},
        {"trigger button", [&] { f.btnPlot_Single->setEnabled(false); }, [&] { return f.btnPlot_Single->isEnabled(); }},
        {"port settings", [&] { f.szpnlCommSet->setEnabled(false); }, [&] { return f.szpnlCommSet->isEnabled(); }},
        {"plot channel list", [&] { f.cbbPlot_Ch3->setEnabled(false); }, [&] { return f.cbbPlot_Ch3->isEnabled(); }},
        {"scope depth", [&] { f.edtScope_DataLen->setEnabled(false); }, [&] { return f.edtScope_DataLen->isEnabled(); }},
        {"disabled under a disabled parent",
         [&] {
             singleParent->setEnabled(false);
             app->dispatcher.tmrHeartbeatTimer();
             f.btnPlot_Single->setEnabled(false);   // no event: the button is disabled already
             singleParent->setEnabled(true);
         },
         [&] { return f.btnPlot_Single->isEnabled(); }},
        {"slave list fill", [&] { setFill(f.cbbSlave, clLime); },
         [&] { return f.cbbSlave->palette().color(QPalette::Button) == clWindow; }},
        {"fill flag", [&] { f.chbAssignMonitor_MultiWatch->setAutoFillBackground(false); },
         [&] { return f.chbAssignMonitor_MultiWatch->autoFillBackground(); }},
        {"watch box, signals blocked",
         [&] {
             const QSignalBlocker block(f.chbRTPrj_MultiWatch);
             f.chbRTPrj_MultiWatch->setChecked(true);
         },
         [&] { return !f.chbRTPrj_MultiWatch->isChecked(); }},
        {"plot run flag", [&] { app->plot->PlotMode = pmAuto; }, [&] { return app->plot->PlotMode == pmStopped; }},
        {"window title", [&] { f.setWindowTitle(QStringLiteral("其他")); },
         [&] { return f.windowTitle() == app->BaseCaption; }},
    };
    app->BaseCaption = QStringLiteral("kelGUI 测试");
    for (int i = 0; i < 3; ++i) app->dispatcher.tmrHeartbeatTimer();
    for (const Case &c : cases) {
        inAnEvent(c.change);
        ASSERT_FALSE(c.right()) << c.what;
        app->dispatcher.tmrHeartbeatTimer();
        EXPECT_TRUE(c.right()) << c.what;
        app->dispatcher.tmrHeartbeatTimer();   // a pass that finds everything right
    }
}

// While nothing happens in the unlinked window, the passes after one that
// found everything right are skipped; whatever event comes, the next two
// passes run their steps again.
TEST_F(ConnectLock, IdlePassesAreSkippedUntilAnEventComes) {
    MainWindow &f = *app->frm;
    ASSERT_TRUE(settle());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(fullPass());

    QTimer other;
    other.setSingleShot(true);
    other.setInterval(0);
    bool otherFired = false;
    QObject::connect(&other, &QTimer::timeout, [&] { otherFired = true; });
    struct Case {
        const char *what;
        std::function<void()> event;
    };
    const std::vector<Case> cases{
        {"a key sent to a control", [&] { QTest::keyClick(f.edtParaSetVal, Qt::Key_A); }},
        {"a click", [&] { QTest::mouseClick(f.lvOperInfo->viewport(), Qt::LeftButton); }},
        {"an event posted to any object",
         [&] {
             QCoreApplication::postEvent(f.lvOperInfo, new QEvent(QEvent::User));
             QCoreApplication::sendPostedEvents(f.lvOperInfo, QEvent::User);
         }},
        {"another timer",
         [&] {
             otherFired = false;
             other.start();
             ASSERT_TRUE(QTest::qWaitFor([&] { return otherFired; }, 10000));
         }},
        {"a posted call", [&] { inAnEvent([] {}); }},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(settle()) << c.what;
        c.event();
        EXPECT_TRUE(fullPass()) << c.what;
        EXPECT_TRUE(fullPass()) << c.what;
        EXPECT_TRUE(settle()) << c.what;
    }
    // The heartbeat's own ticks wake nothing. The views' own deferred work
    // (layouts, delayed updates), which are events too, is done first.
    QTest::qWait(200);
    ASSERT_TRUE(settle());
    const int64_t ran = fullPasses;
    int ticks = 0;
    auto tick = QObject::connect(app->frm->tmrHeartbeat, &QTimer::timeout, [&] { ++ticks; });
    app->frm->tmrHeartbeat->start();
    // The event loop runs until five ticks have come; the condition only
    // reads the count, it wakes nothing.
    const bool ticked = QTest::qWaitFor([&] { return ticks >= 5; }, 10000);
    app->frm->tmrHeartbeat->stop();
    QObject::disconnect(tick);
    EXPECT_TRUE(ticked) << ticks << " ticks";
    EXPECT_EQ(fullPasses, ran);
}

// Work that waits for time keeps the passes running: the set-value edit's
// flash ends after its 800 ms with no event in between.
TEST_F(ConnectLock, AFlashEndsOnTimeWithNothingElseHappening) {
    ASSERT_TRUE(settle());
    inAnEvent([&] { app->tables->StartSetValueFlash(LogKind::Ok); });
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(fullPass());
    EXPECT_EQ(app->frm->edtParaSetVal->palette().color(QPalette::Base), clLime);
    clock.advanceMs(800);
    EXPECT_TRUE(fullPass());
    EXPECT_EQ(app->frm->edtParaSetVal->palette().color(QPalette::Base), clWindow);
    EXPECT_TRUE(settle());
}

namespace {

// A click as the window system delivers it: press and release posted to the
// window at the button's centre; the window finds the button under them.
void queueClick(QWidget *button) {
    QWidget *top = button->window();
    const QPointF local = button->mapTo(top, QPointF(button->rect().center()));
    const QPointF global = top->mapToGlobal(local);
    QWindow *win = top->windowHandle();
    QCoreApplication::postEvent(win, new QMouseEvent(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton,
                                                     Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(win, new QMouseEvent(QEvent::MouseButtonRelease, local, local, global,
                                                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// The space bar pressed and released on a button.
void queueSpace(QWidget *button) {
    for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(button, new QKeyEvent(t, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
}

// Counts the input events that get through to the objects it watches.
struct InputSeen : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->isInputEvent()) ++count;
        return false;
    }
};

}  // namespace

// Clicks and keys that come while a connect blocks the window wait in its
// queue; they were aimed at greyed controls and must not act once the
// controls are enabled again.
TEST_F(ConnectLock, InputQueuedWhileTheWindowIsLockedIsDiscarded) {
    MainWindow &f = *app->frm;
    f.show();
    pumpEvents();
    ASSERT_TRUE(f.btnLink->isVisible());
    ASSERT_EQ(f.childAt(f.btnLink->mapTo(&f, f.btnLink->rect().center())), f.btnLink);

    const struct {
        const char *what;
        bool answers;                   // the handshake succeeds
        QPushButton *start;             // the button whose job connects with the window locked
        void (*queue)(QWidget *);       // the input that comes meanwhile, aimed at 连 接
    } cases[] = {
        {"click on 连 接 during a failing connect", false, f.btnLink, queueClick},
        {"space bar on 连 接 during a failing connect", false, f.btnLink, queueSpace},
        {"click on 连 接 during the plot's connect", true, f.btnPlot_Auto, queueClick},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        app->RequestDisconnect();
        pumpEvents();
        app->link.HandshakeFailed = 0;
        port.replies.clear();
        port.answers = c.answers;
        const int attemptsBefore = countStartingWith(logTexts(*app), QStringLiteral("kelGUI["));
        port.onFirstWrite = [&] { c.queue(f.btnLink); };
        InputSeen seen;
        f.windowHandle()->installEventFilter(&seen);
        f.btnLink->installEventFilter(&seen);
        c.start->click();
        pumpEvents(5);
        EXPECT_EQ(seen.count, 0) << "the queued input was discarded before it reached the window";
        EXPECT_EQ(countStartingWith(logTexts(*app), QStringLiteral("kelGUI[")) - attemptsBefore, 1)
            << "one connect, no second one from the queued input";
        EXPECT_EQ(app->link.Linked, c.answers ? 1 : 0) << "the link just made stays up";
        EXPECT_EQ(port.isOpen(), c.answers);
        EXPECT_TRUE(f.btnLink->isEnabled());
    }

    // Input after the unlock reaches the window again: a click on 断 开 disconnects.
    InputSeen seen;
    f.windowHandle()->installEventFilter(&seen);
    queueClick(f.btnLink);
    pumpEvents(5);
    EXPECT_EQ(seen.count, 2);
    EXPECT_EQ(app->link.Linked, 0);
    EXPECT_FALSE(port.isOpen());
}

// A locked button looks locked: its text is greyed whatever colours the
// window gave it (a view button after a view was chosen, a highlighted key).
TEST_F(ConnectLock, LockedButtonsLookDisabledAfterTheirColoursWereSet) {
    MainWindow &f = *app->frm;
    f.rzbtnState->click();
    app->link.HandshakeFailed = 1;   // the key press below starts no connect
    f.btnF2->click();
    QList<QPushButton *> coloured = f.viewButtons();
    coloured << f.btnF1 << f.btnF2 << f.btnF3 << f.btnF4 << f.btnF5 << f.btnF6;
    app->LockControlsForConnect();
    for (QPushButton *b : coloured) {
        ASSERT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        const QPalette p = b->palette();
        EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::Active, QPalette::ButtonText))
            << b->objectName().toStdString();
    }
    app->UnlockControlsAfterConnect();
    EXPECT_EQ(f.rzbtnState->palette().color(QPalette::Active, QPalette::ButtonText), clWindow);
    EXPECT_EQ(f.rzbtnPrms->palette().color(QPalette::Active, QPalette::ButtonText), clWindowText);
}
