// The C-source entry parser of the register import and the source export:
// every line of any text is parsed as an entry, turned into a record, and
// re-formatted in both export forms.

#include "RegSource.h"
#include "Text.h"

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16 * 1024) return 0;
    QString text = fromGbk(reinterpret_cast<const char *>(data), int(size));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));

    int32_t index = 0;
    for (const QString &line : lines) {
        (void)BraceFieldCommas(line);
        const RegSourceEntry e = ParseRegSourceLine(line);
        if (e.kind == RegEntryKind::None) continue;
        (void)RecordFromEntry(e, index, 0x4000 + index);
        ++index;
    }
    int32_t eepromSlots = 0, liteEepromSlots = 0;
    for (int i = 0; i < int(lines.size()); ++i) {
        (void)FormatRegSourceLine(lines, i, eepromSlots, i % 2 == 0);
        (void)FormatLiteRegSourceLine(lines, i, liteEepromSlots, i % 2 == 1);
    }
    return 0;
}
