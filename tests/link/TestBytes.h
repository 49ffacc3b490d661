#pragma once
// Byte helpers for the link tests: frames written as hex text.

#include <QByteArray>
#include <QString>

namespace kel::test {

// "01 03 40 00" -> bytes.
inline QByteArray hexBytes(const char *text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Upper-case hex with blanks between bytes, for readable failures.
inline std::string hexText(const QByteArray &b) {
    return b.toHex(' ').toUpper().toStdString();
}

}  // namespace kel::test
