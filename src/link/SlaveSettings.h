#pragma once
// The selected slave's settings (one instance, CurSlave).

#include <QString>
#include <cstdint>

namespace kel {

struct SlaveSettings {
    int32_t Index = 0;
    QString Name;               // up to 255 bytes
    uint8_t Address = 1;        // Modbus station address
    uint8_t BaudRate = 13;      // baud-rate code of the last good link
    QString Protocol = QStringLiteral("Modbus:RTU");   // up to 50 bytes
    int32_t CtrlWordAddr = 0;
    int32_t CtrlWordLen = 0;
    QString LibFileName;        // up to 255 bytes
    int32_t Retry = 1;
    int32_t Period = 100;
};

}  // namespace kel
