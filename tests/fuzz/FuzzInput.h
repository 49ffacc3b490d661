#pragma once
// Reads a fuzz input front to back: small numbers for choices, then the rest
// as the bytes under test. Past the end every read gives 0 or nothing.

#include <QByteArray>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kel::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t word() {
        const uint16_t high = byte();
        return uint16_t(high << 8 | byte());
    }
    int32_t int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return int32_t(v);
    }
    bool flag() { return byte() & 1; }
    // At most n bytes.
    QByteArray bytes(size_t n) {
        if (n > m_size - m_pos) n = m_size - m_pos;
        QByteArray b(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(n));
        m_pos += n;
        return b;
    }
    QByteArray rest() { return bytes(m_size - m_pos); }
    size_t left() const { return m_size - m_pos; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Watch modes for a register to carry: the ones every reader knows, then a
// target's own `more` (one no reader knows among them). The order picks the
// mode a seed's byte names, so it stays.
inline QStringList watchModes(std::initializer_list<const char *> more) {
    QStringList modes{"REG_SEE", "_REG_SEE", "REG_SET", "_REG_SET", "FREG_SET", "FREG_SEE", "ARR_SEE", "ARR_SET"};
    for (const char *m : more) modes << QString::fromLatin1(m);
    return modes;
}

}  // namespace kel::fuzz
