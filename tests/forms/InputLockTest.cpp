// The window's input lock: input queued while locked is discarded when the
// lock ends, and a dialog that an event of that drain opens takes its input.

#include "InputLock.h"

#include <QDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

using namespace kel;

namespace {

// A click as the window system delivers it: press and release posted to the
// button's window at its centre.
void queueClick(QWidget *button) {
    QWidget *top = button->window();
    const QPointF local = button->mapTo(top, QPointF(button->rect().center()));
    const QPointF global = top->mapToGlobal(local);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(top->windowHandle(),
                                    new QMouseEvent(t, local, local, global, Qt::LeftButton,
                                                    t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                    Qt::NoModifier));
}

}  // namespace

TEST(InputLock, ADialogOpenedByADrainedEventTakesAClick) {
    QWidget window;
    auto *button = new QPushButton(QStringLiteral("连 接"), &window);
    button->resize(100, 30);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int windowClicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++windowClicks; });

    InputLock lock;
    lock.lock();
    queueClick(button);   // aimed at the locked window
    int answer = -1;
    // An event behind the click, as the close of the window during a connect,
    // opens a modal dialog; the user clicks its button.
    QMetaObject::invokeMethod(
        &window,
        [&] {
            QDialog dialog(&window);
            auto *ok = new QPushButton(QStringLiteral("确定"), &dialog);
            (new QVBoxLayout(&dialog))->addWidget(ok);
            QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
            QTimer::singleShot(0, &dialog, [&] {
                QVERIFY(QTest::qWaitForWindowExposed(&dialog));
                QTest::mouseClick(ok, Qt::LeftButton);
            });
            // Ends a dialog that took no click, so that the test fails instead of hanging.
            QTimer::singleShot(5000, &dialog, [&] { dialog.done(2); });
            answer = dialog.exec();
        },
        Qt::QueuedConnection);
    lock.unlock();

    EXPECT_EQ(answer, QDialog::Accepted);
    EXPECT_EQ(windowClicks, 0) << "the click queued while locked was discarded";
    EXPECT_FALSE(lock.locked());
    // Input flows again after the unlock.
    queueClick(button);
    QCoreApplication::processEvents();
    EXPECT_EQ(windowClicks, 1);
}
