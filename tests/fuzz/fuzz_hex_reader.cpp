// The Intel HEX reader of the firmware update: any text is read as an image;
// an accepted image holds only records whose counts, lengths and data agree.

#include "HexReader.h"
#include "Text.h"

#include <cstdlib>

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 64 * 1024) return 0;
    QString text = fromGbk(reinterpret_cast<const char *>(data), int(size));
    // Lines as the firmware page's buffer holds them.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    const QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));

    int32_t ext = 0;
    for (const QString &line : lines) {
        const HexLineResult r = ParseHexLine(line, ext);
        if (r.kind == HexLineResult::Record && r.record.Data.size() != r.record.ByteCount) std::abort();
    }

    for (const int maxData : {16, 255}) {
        HexImage image;
        int32_t extAddress = 0;
        QString why;
        if (image.Build(lines, extAddress, maxData, &why)) {
            if (image.HexRecordCount != int32_t(image.HexRecordTable.size())) std::abort();
            int64_t bytes = 0;
            for (const HexRecord &rec : image.HexRecordTable) {
                if (rec.ByteCount < 0 || rec.ByteCount > maxData || rec.Data.size() != rec.ByteCount) std::abort();
                if (rec.RecType == HexData) bytes += rec.ByteCount;
            }
            if (bytes != image.HexDataBytes) std::abort();
        } else if (image.HexRecordCount != 0 || !image.HexRecordTable.empty() || why.isEmpty()) {
            std::abort();
        }
    }
    return 0;
}
