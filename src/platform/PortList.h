#pragma once
// The system's serial ports (stands in for the registry key of serial ports).

#include <QString>
#include <QStringList>

namespace kel {

class PortList {
public:
    virtual ~PortList() = default;
    virtual QStringList ports() const = 0;
};

// The system's serial ports, plus extra names (the port stored in the settings
// file) when that device exists, so a virtual port can be used.
class SystemPortList : public PortList {
public:
    void setExtraPorts(const QStringList &names) { m_extra = names; }
    QStringList ports() const override;
private:
    QStringList m_extra;
};

}  // namespace kel
