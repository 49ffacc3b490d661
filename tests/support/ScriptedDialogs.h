#pragma once
// Dialogs whose answers are scripted: taken from queues, an empty queue
// answering "no" or cancel; every message shown is kept.

#include "Dialogs.h"

#include <deque>

namespace kel {

class ScriptedDialogs : public Dialogs {
public:
    QStringList messages;                 // every message shown
    std::deque<bool> yesNoAnswers;
    std::deque<QString> inputAnswers;     // a null QString cancels
    std::deque<QString> fileAnswers;      // a null QString cancels
    void message(const QString &text) override { messages << text; }
    bool yesNo(const QString &text, const QString &) override {
        messages << text;
        if (yesNoAnswers.empty()) return false;
        bool a = yesNoAnswers.front(); yesNoAnswers.pop_front(); return a;
    }
    bool input(const QString &, const QString &, QString *value) override {
        if (inputAnswers.empty()) return false;
        QString a = inputAnswers.front(); inputAnswers.pop_front();
        if (a.isNull()) return false;
        *value = a; return true;
    }
    bool openFile(const FileDialogOptions &, QString *path) override { return nextFile(path); }
    bool saveFile(const FileDialogOptions &, QString *path) override { return nextFile(path); }
private:
    bool nextFile(QString *path) {
        if (fileAnswers.empty()) return false;
        QString a = fileAnswers.front(); fileAnswers.pop_front();
        if (a.isNull()) return false;
        *path = a; return true;
    }
};

}  // namespace kel
