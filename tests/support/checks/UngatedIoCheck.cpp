// Linked into every test program (tests/CMakeLists.txt): a test whose serial
// ports read, wrote or dropped input outside the line's gate fails, unless it
// allowed that (UngatedIo.h). The program makes no such I/O, so neither may
// any test that drives it.

#include "UngatedIo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class UngatedIoCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override {
        m_start = kel::SerialPort::ungatedIoTotal();
        kel::test::ungatedIoAllowed() = 0;
    }
    void OnTestEnd(const ::testing::TestInfo &) override {
        const uint64_t made = kel::SerialPort::ungatedIoTotal() - m_start;
        EXPECT_EQ(made - std::min(made, kel::test::ungatedIoAllowed()), 0u)
            << "reads, writes or input drops of a serial port went past the line's gate";
    }
    uint64_t m_start = 0;
};

// Installed before main() runs; GoogleTest owns the listener from here on.
const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new UngatedIoCheck);
    return true;
}();

}  // namespace
