#pragma once
// Serial I/O outside the line's gate fails the test that made it: every test
// program holds a listener (checks/UngatedIoCheck.cpp) that compares the
// count of all ports (SerialPort::ungatedIoTotal) before and after each test.
// A test of a port itself, which reads and writes it directly, says so with
// an AllowUngatedIo for that stretch.

#include "SerialPort.h"

#include <cstdint>

namespace kel::test {

// Ungated reads, writes and drops that the running test has allowed.
inline uint64_t &ungatedIoAllowed() {
    static uint64_t n = 0;
    return n;
}

class AllowUngatedIo {
public:
    AllowUngatedIo() : m_start(SerialPort::ungatedIoTotal()) {}
    ~AllowUngatedIo() { ungatedIoAllowed() += SerialPort::ungatedIoTotal() - m_start; }
    AllowUngatedIo(const AllowUngatedIo &) = delete;
    AllowUngatedIo &operator=(const AllowUngatedIo &) = delete;

private:
    uint64_t m_start;
};

}  // namespace kel::test
