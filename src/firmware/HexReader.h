#pragma once
// Intel HEX images: the lines of the image's text turned into a table of
// records in file order. The boot loader resolves addresses itself, so the
// table keeps each record as read (count, offset, type, data) and every
// record is sent unchanged.
//
// Every record is checked before an image is accepted: hex characters only,
// a length that matches its byte count, its checksum, the lengths of the
// address and end-of-file records, and an end-of-file record that closes the
// image. A corrupt or truncated file is refused whole and never reaches a
// drive. Lines that carry no record are skipped: blank lines, lines without
// ":" and the exact end-of-file line, also when it comes again.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace kel {

// Record types named by the format.
enum HexRecType : int32_t {
    HexData = 0x00,
    HexEndOfFile = 0x01,
    HexExtSegmentAddress = 0x02,
    HexStartSegmentAddress = 0x03,
    HexExtLinearAddress = 0x04,
    HexStartLinearAddress = 0x05,
};

// One parsed line.
struct HexRecord {
    int32_t LineIndex = 0;    // buffer line (from 0) the record came from
    int32_t ByteCount = 0;    // LL, data bytes (0-255)
    int32_t ExtAddress = 0;   // upper 16 address bits in force after this line
    int32_t Offset = 0;       // 16-bit load offset
    int32_t RecType = 0;      // record type as read
    QByteArray Data;          // the ByteCount data bytes
    int32_t Checksum = 0;     // checksum byte as read (verified by the parser)
};

// The table holds at most this many records.
constexpr int32_t kHexRecordCapacity = 65536;
// The exact end-of-file line; the table skips it (every other form of an
// end-of-file record is kept and sent like any record).
inline constexpr char kHexEofLine[] = ":00000001FF";

// "0"-"9" give 0-9, "A"-"F" and "a"-"f" give 10-15; any other character -1.
int32_t HexDigitValue(QChar c);
// Two characters, high digit first: 16 * high + low; -1 when either is not a
// hex digit or missing.
int32_t HexToByte(QStringView s);
// Four characters, most significant first; -1 when any is not a hex digit or missing.
int32_t HexToWord(QStringView s);

struct HexLineResult {
    enum Kind { None, Record, Error };
    Kind kind = None;
    HexRecord record;   // kind Record
    QString error;      // kind Error: what is wrong with the line
};

// Parses one line: a blank line or a line without ":" gives no record; text
// before the first ":" is ignored. An extended-linear-address record (count 2, offset 0, type 04)
// sets extAddress; every record carries extAddress after that update.
HexLineResult ParseHexLine(const QString &line, int32_t &extAddress);

class HexImage {
public:
    std::vector<HexRecord> HexRecordTable;   // the records, in file order
    int32_t HexRecordCount = 0;              // records in the table
    int32_t HexDataBytes = 0;                // sum of the data records' byte counts

    // Builds the table from the buffer's lines (extAddress starts at 0).
    // Records with more than maxDataBytes data bytes are refused. On a refusal
    // the table is left empty and error tells why ("第 12 行：校验和错误").
    bool Build(const QStringList &lines, int32_t &extAddress, int maxDataBytes, QString *error);
    void clear();
};

}  // namespace kel
