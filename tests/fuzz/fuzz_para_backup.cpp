// The parameter backup reader: any bytes as a .pmb file are split into lines
// as the reader splits them; every line the reader takes is read back as the
// numbers an import uses and written again as a backup line.

#include "ParaBackup.h"
#include "Text.h"

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 64 * 1024) return 0;
    QString text = fromGbk(reinterpret_cast<const char *>(data), int(size));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        ParaBackupRow row;
        if (!ParseParaBackupLine(line, &row)) continue;
        const int len = toIntOr(row.length, 0);
        (void)toIntOr(row.no, 0);
        (void)FormatParaBackupLine(row.no, len, row.value, row.alias);
    }
    return 0;
}
