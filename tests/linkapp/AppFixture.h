#pragma once
// A fresh program world for link tests: the real main window and the
// application objects, with the port, port list, clock and sleeper replaced.

#include "ProgramWorld.h"

#include <QComboBox>

namespace kel::test {

using testkit::countStartingWith;
using testkit::logTexts;
using testkit::pumpEvents;

// Selects a slave named `name` and binds a 2-byte control word at `address`.
inline void chooseSlave(KelApp &app, const QString &name, int address) {
    app.frm->cbbSlave->addItem(name);
    app.frm->cbbSlave->setCurrentIndex(app.frm->cbbSlave->count() - 1);
    app.CurSlave.Name = name;
    app.regs.CtrlWordReg.StorageLength = 2;
    app.regs.CtrlWordReg.VirtualAddress = address;
}

}  // namespace kel::test
