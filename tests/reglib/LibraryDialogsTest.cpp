// File dialogs of the library editor and the generators: one conversion of
// their filters, and 打开库 through the real open dialog, which accepts a new
// name so that the library is created.

#include "RegLibWorld.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

using namespace kel;
using namespace kel::test;

// Every filter of the program's dialogs: an entry names each pattern once,
// and the all-files entry lists files without an extension too.
TEST(DialogFilter, PairsBecomeQtFiltersThatListFilesWithoutExtension) {
    const struct {
        const char *pipe;
        const char *qt;
    } cases[] = {
        {"Register record file(*.rrc)|*.rrc|All file(*.*)|*.*", "Register record file(*.rrc);;All file(*.*) (*)"},
        {"Source File(*.c)|*.c|Head File(.h)|*.h|All File(*.*)|*.*",
         "Source File(*.c);;Head File(.h) (*.h);;All File(*.*) (*)"},
        {"Parameter backup file(*.pmb)|*.pmb|All file(*.*)|*.*", "Parameter backup file(*.pmb);;All file(*.*) (*)"},
        {"C file(*.c)|*.c|All file(*.*)|*.*", "C file(*.c);;All file(*.*) (*)"},
        {"C head file(*.h)|*.h|All file(*.*)|*.*", "C head file(*.h);;All file(*.*) (*)"},
        {"Hex File(.h)|*.hex|All File(*.*)|*.*", "Hex File(.h) (*.hex);;All File(*.*) (*)"},
        {"Pictures|*.png;*.bmp", "Pictures (*.png *.bmp)"},
        {"Pictures(*.png *.bmp)|*.png;*.bmp", "Pictures(*.png *.bmp)"},
        {"", ""},
    };
    const QRegularExpression group(QStringLiteral("\\(([^()]*)\\)"));
    for (const auto &c : cases) {
        const QString qt = DialogFilter(QString::fromUtf8(c.pipe));
        EXPECT_EQ(qt, QString::fromUtf8(c.qt)) << c.pipe;
        for (const QString &entry : qt.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
            QStringList named;
            for (auto it = group.globalMatch(entry); it.hasNext();)
                named << it.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            EXPECT_EQ(named.removeDuplicates(), 0) << entry.toStdString();
        }
    }
}

// The program with its real dialogs: 打开库 shows the open dialog, the user
// types the name of a library that does not exist yet and confirms, and the
// library is created and opened.
TEST(LibraryDialogs, RealOpenDialogAcceptsANewNameAndTheLibraryIsCreated) {
    QTemporaryDir dir;
    setExeDirOverride(dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("Lib"));
    FakeClock clock;
    FakeSleeper sleeper{&clock};
    FakeSerialPort port;
    FixedPortList ports{QStringList{QStringLiteral("COM1")}};
    auto app = std::make_unique<KelApp>(Edition::current(), KelDeps{&port, &ports, &clock, &sleeper, nullptr});
    app->FormCreate();
    app->frm->tmrHeartbeat->stop();
    const QString path = libDir() + QStringLiteral("/fresh.rrc");
    ASSERT_FALSE(QFileInfo::exists(path));

    struct Seen {
        bool answered = false;
        QString title;
        QFileDialog::FileMode mode = QFileDialog::ExistingFile;
        QFileDialog::AcceptMode accept = QFileDialog::AcceptSave;
        QStringList filters;
        QString folder;
    } seen;
    int ticks = 0;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        ++ticks;
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) return;
        auto *dlg = qobject_cast<QFileDialog *>(modal);
        if (dlg && !seen.answered) {
            seen.answered = true;
            seen.title = dlg->windowTitle();
            seen.mode = dlg->fileMode();
            seen.accept = dlg->acceptMode();
            seen.filters = dlg->nameFilters();
            seen.folder = dlg->directory().absolutePath();
            // Typed as a user would, without the extension, then confirmed.
            auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (name)
                name->setText(QStringLiteral("fresh"));
            else
                dlg->selectFile(QStringLiteral("fresh"));
            // The Open button, once this handler has returned (a box the
            // dialog may show must find this timer free to close it).
            QTimer::singleShot(0, dlg, [dlg] { static_cast<QDialog *>(dlg)->accept(); });
            return;
        }
        // A dialog that refused the name (or a box saying so) must not hang
        // the test.
        if (ticks > 250)
            if (auto *d = qobject_cast<QDialog *>(modal)) d->reject();
    });
    answer.start();
    app->frm->btnOpenRegLibFile->click();
    answer.stop();

    ASSERT_TRUE(seen.answered) << "no open dialog was shown";
    EXPECT_EQ(seen.title, QStringLiteral("打开寄存器库文件..."));
    EXPECT_EQ(seen.accept, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen.mode, QFileDialog::AnyFile) << "a name that does not exist is accepted";
    EXPECT_EQ(seen.filters, (QStringList{QStringLiteral("Register record file(*.rrc)"),
                                         QStringLiteral("All file(*.*) (*)")}));
    EXPECT_EQ(seen.folder, QDir(libDir()).absolutePath());

    EXPECT_TRUE(QFileInfo::exists(path)) << "the default extension completes the typed name";
    EXPECT_EQ(app->reglib->RegLibOpen, 1);
    EXPECT_EQ(QDir::fromNativeSeparators(app->reglib->RegLibPath), path);
    QTreeWidget *lv = app->frm->lvOperInfo;
    ASSERT_GT(lv->topLevelItemCount(), 0);
    EXPECT_EQ(lv->topLevelItem(0)->text(1), QStringLiteral("打开寄存器库成功:") + app->reglib->RegLibPath);
    EXPECT_EQ(app->frm->stpnRegLibState->caption(), QStringLiteral("库打开"));

    app.reset();
    setExeDirOverride(QString());
}
