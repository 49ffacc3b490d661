#pragma once
// A port list that lists what it is given.

#include "PortList.h"

#include <utility>

namespace kel {

class FixedPortList : public PortList {
public:
    explicit FixedPortList(QStringList p = {}) : list(std::move(p)) {}
    QStringList list;
    QStringList ports() const override { return list; }
};

}  // namespace kel
