/*
 * Checks that once installQtChinese has run on the application, Qt's standard message-box buttons
 * and the file dialog's file-name label read in Chinese. main builds the single QApplication on
 * the offscreen platform and shares it with the test through g_app.
 */
#include "QtTranslations.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Set by main before RUN_ALL_TESTS, so the test can dereference it without a check.
QApplication *g_app = nullptr;

// Qt's standard buttons and dialog captions come out in Chinese once the
// program entry has installed Qt's catalogue.
TEST(QtTranslations, StandardDialogsSpeakChinese) {
    ASSERT_TRUE(kel::installQtChinese(*g_app));

    QMessageBox box(QMessageBox::Question, QStringLiteral("kelGUI"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    const struct { QMessageBox::StandardButton button; const char *text; } cases[] = {
        {QMessageBox::Yes, "是(&Y)"},
        {QMessageBox::No, "否(&N)"},
        {QMessageBox::Ok, "确定"},
        {QMessageBox::Cancel, "取消"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(box.button(c.button)->text(), QString::fromUtf8(c.text)) << c.text;

    QFileDialog open(nullptr);
    // Uses Qt's own widget rather than the system dialog, so labelText gives Qt's text.
    open.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(open.labelText(QFileDialog::FileName), QString::fromUtf8("文件名称(&N)："));
}

} // namespace

int main(int argc, char **argv) {
    // Must be set before QApplication is constructed, which picks the platform plugin, so the
    // tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_app = &app;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
