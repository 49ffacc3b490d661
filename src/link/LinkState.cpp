/*
 * Counts communication failures and latches LinkLost at the twentieth; once lost, later failures
 * are not counted.
 */
#include "LinkState.h"

namespace kel {

bool CountCommFailure(LinkState &link) {
    if (link.LinkLost) return true;
    ++link.CommFailCount;
    if (link.CommFailCount >= 20) {
        link.CommFailCount = 0;
        link.LinkLost = 1;
        return true;
    }
    return false;
}

}  // namespace kel
