#pragma once
// A fresh program world for link tests: the real main window and the
// application objects, with the port, port list, clock and sleeper replaced.

#include "KelApp.h"
#include "MainWindow.h"
#include "Paths.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

namespace kel::test {

// Log texts, oldest first.
inline QStringList logTexts(const KelApp &app) {
    QStringList out;
    const QTreeWidget *lv = app.frm->lvOperInfo;
    for (int i = lv->topLevelItemCount() - 1; i >= 0; --i) out << lv->topLevelItem(i)->text(1);
    return out;
}

inline int countStartingWith(const QStringList &l, const QString &prefix) {
    int n = 0;
    for (const QString &s : l)
        if (s.startsWith(prefix)) ++n;
    return n;
}

// Selects a slave named `name` and binds a 2-byte control word at `address`.
inline void chooseSlave(KelApp &app, const QString &name, int address) {
    app.frm->cbbSlave->addItem(name);
    app.frm->cbbSlave->setCurrentIndex(app.frm->cbbSlave->count() - 1);
    app.CurSlave.Name = name;
    app.regs.CtrlWordReg.StorageLength = 2;
    app.regs.CtrlWordReg.VirtualAddress = address;
}

inline void pumpEvents(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

}  // namespace kel::test
