#include "PortList.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace kel {

namespace {

// Where a port name lives: "ttyUSB0" is /dev/ttyUSB0, a path stays itself.
QString deviceLocation(const QString &name) {
    if (name.startsWith(QLatin1Char('/'))) return name;
    return QStringLiteral("/dev/") + name;
}

}  // namespace

QStringList SystemPortList::ports() const {
    QStringList list;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        QString loc = info.systemLocation();
        if (!loc.isEmpty() && !list.contains(loc)) list << loc;
    }
    for (const QString &name : m_extra) {
        if (name.isEmpty() || list.contains(name) || list.contains(deviceLocation(name))) continue;
        if (QFileInfo::exists(deviceLocation(name))) list << name;   // follows links; a dangling link does not count
    }
    return list;
}

}  // namespace kel
