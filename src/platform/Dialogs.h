#pragma once
// Message boxes, input box and file dialogs behind one interface; tests
// script the answers.

#include <QString>
#include <QStringList>

class QWidget;

namespace kel {

struct FileDialogOptions {
    QString title;
    QString fileName;
    QString initialDir;
    QString filter;        // Qt filter text (see DialogFilter)
    QString defaultExt;
    bool overwritePrompt = false;
    // Open dialog: only an existing file can be chosen. Off, a new name is
    // accepted as well (the caller creates the file).
    bool mustExist = true;
};

// A filter written as description and pattern pairs separated by "|"
// ("Text(*.txt)|*.txt|All(*.*)|*.*") as a Qt file dialog filter
// ("Text(*.txt);;All(*.*) (*)"): an entry whose description ends in its own
// patterns in parentheses is the description alone, any other gets its
// patterns appended, so each entry names its patterns once. Patterns in one
// entry separated by ";" are separated by a blank, and "*.*" becomes "*" so
// that files without an extension are listed too. Every file dialog's filter
// goes through here.
QString DialogFilter(const QString &pipeFilter);

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void message(const QString &text) = 0;
    virtual bool yesNo(const QString &text, const QString &caption = {}) = 0;
    // false when cancelled
    virtual bool input(const QString &caption, const QString &prompt, QString *value) = 0;
    virtual bool openFile(const FileDialogOptions &options, QString *path) = 0;
    virtual bool saveFile(const FileDialogOptions &options, QString *path) = 0;
};

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *p) { m_parent = p; }
    void message(const QString &text) override;
    bool yesNo(const QString &text, const QString &caption = {}) override;
    bool input(const QString &caption, const QString &prompt, QString *value) override;
    bool openFile(const FileDialogOptions &options, QString *path) override;
    bool saveFile(const FileDialogOptions &options, QString *path) override;
private:
    QWidget *m_parent;
};

}  // namespace kel
