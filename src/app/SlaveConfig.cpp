// Slave configuration: the current slave's settings and its working library.

#include "KelApp.h"
#include "MainWindow.h"
#include "Text.h"

#include <QComboBox>

namespace kel {

void KelApp::SlaveSettingsToGlobals() {
    CurSlave.Address = uint8_t(int(frm->edtSlave_setAddr->value()));
    CurSlave.CtrlWordAddr = int32_t(frm->edtSlave_setCtrlAddr->value());
    CurSlave.CtrlWordLen = int32_t(frm->edtSlave_setCtrlLen->value());
    CurSlave.Retry = int32_t(frm->edtSlave_setRetry->value());
    CurSlave.Period = int32_t(frm->edtSlave_setPeriod->value());
    CurSlave.Protocol = fromGbk(gbkCut(frm->cbbSlave_setProtocol->currentText(), 50));
}

}  // namespace kel
