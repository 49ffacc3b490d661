/*
 * Implements the Dialogs interface with Qt's modal message, question, text-input and file dialogs,
 * all parented to m_parent. It also converts pipe-separated filter text into Qt's filter syntax.
 * Opening and saving share runFileDialog, which sets the mode from the options and then applies
 * prepare before running the dialog.
 */
#include "Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace kel {

namespace {

QString appCaption() { return QGuiApplication::applicationDisplayName(); }

// The dialog starts in initialDir with fileName filled in.
void prepare(QFileDialog &dlg, const FileDialogOptions &options) {
    if (!options.title.isEmpty()) dlg.setWindowTitle(options.title);
    if (!options.initialDir.isEmpty()) dlg.setDirectory(options.initialDir);
    if (!options.filter.isEmpty()) dlg.setNameFilter(options.filter);
    if (!options.defaultExt.isEmpty()) {
        QString ext = options.defaultExt;
        // The default suffix is given without its dot, so ".txt" becomes "txt".
        if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
        dlg.setDefaultSuffix(ext);
    }
    if (!options.fileName.isEmpty()) dlg.selectFile(options.fileName);
}

bool runFileDialog(QWidget *parent, const FileDialogOptions &options, bool save, QString *path) {
    QFileDialog dlg(parent);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving, or opening with mustExist off, accepts names that do not exist yet.
    dlg.setFileMode(save || !options.mustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Overwrite confirmation appears only for a save with overwritePrompt set.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !(save && options.overwritePrompt));
    prepare(dlg, options);
    if (dlg.exec() != QDialog::Accepted) return false;
    const QStringList files = dlg.selectedFiles();
    // On cancel or an empty selection, *path is left untouched.
    if (files.isEmpty()) return false;
    *path = QDir::toNativeSeparators(files.first());
    return true;
}

}  // namespace

QString DialogFilter(const QString &pipeFilter) {
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList out;
    // Entries come in description and pattern pairs. A trailing description without patterns is
    // dropped, and an empty filter gives an empty result.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString &description = parts[i];
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
        }
        // A description that ends in exactly these patterns in parentheses
        // ("Register record file(*.rrc)") is a whole Qt filter already: the
        // dialog takes its patterns from the last parentheses.
        const QString own = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        // "Docs(*.doc;*.rtf)" with patterns "*.doc;*.rtf" does not end in "(*.doc *.rtf)", so it
        // becomes "Docs(*.doc;*.rtf) (*.doc *.rtf)".
        if (description.trimmed().endsWith(own)) out << description.trimmed();
        else out << description + QStringLiteral(" ") + own;
    }
    return out.join(QStringLiteral(";;"));
}

void QtDialogs::message(const QString &text) { QMessageBox::information(m_parent, appCaption(), text); }

bool QtDialogs::yesNo(const QString &text, const QString &caption) {
    // An empty caption falls back to the application's display name; Yes is the default button.
    return QMessageBox::question(m_parent, caption.isEmpty() ? appCaption() : caption, text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtDialogs::input(const QString &caption, const QString &prompt, QString *value) {
    bool ok = false;
    QString v = QInputDialog::getText(m_parent, caption, prompt, QLineEdit::Normal, *value, &ok);
    // On cancel, *value keeps its earlier text, which was also the text the box started with.
    if (!ok) return false;
    *value = v;
    return true;
}

bool QtDialogs::openFile(const FileDialogOptions &options, QString *path) { return runFileDialog(m_parent, options, false, path); }

bool QtDialogs::saveFile(const FileDialogOptions &options, QString *path) { return runFileDialog(m_parent, options, true, path); }

}  // namespace kel
