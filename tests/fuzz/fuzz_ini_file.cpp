// The settings file: any bytes as kelGUI.ini are read, every section and key
// is looked up as text and as a number, a few keys are written and the file
// is saved and read back; what was written must read back as written.

#include "IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace kel;

namespace {

const QString &iniPath() {
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("kelGUI.ini"));
    return path;
}

void writeFile(const QString &path, const uint8_t *data, size_t size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(reinterpret_cast<const char *>(data), qint64(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 64 * 1024) return 0;
    const QString &path = iniPath();
    writeFile(path, data, size);

    IniFile ini(path);
    const QStringList sections = ini.sectionNames();
    for (const QString &s : sections) {
        (void)ini.sectionExists(s);
        for (const QString &k : ini.keyNames(s)) {
            (void)ini.valueExists(s, k);
            (void)ini.readString(s, k);
            (void)ini.readInteger(s, k, -1);
        }
    }
    // The keys the program reads first, whatever the file holds.
    (void)ini.readInteger(QStringLiteral("从机"), QStringLiteral("从机个数"), 0);
    (void)ini.readInteger(QStringLiteral("从机1"), QStringLiteral("站号"), 1);

    const QString section = QStringLiteral("从机1");
    ini.writeString(section, QStringLiteral("名称"), QStringLiteral("驱动器 A"));
    ini.writeInteger(section, QStringLiteral("站号"), -2147483647 - 1);
    ini.writeString(QStringLiteral("cmprtComm"), QStringLiteral("BaudRate"), QStringLiteral("57600"));
    if (!ini.save()) std::abort();

    IniFile back(path);
    if (back.readString(section, QStringLiteral("名称")) != QStringLiteral("驱动器 A")) std::abort();
    if (back.readInteger(section, QStringLiteral("站号"), 0) != -2147483647 - 1) std::abort();
    if (back.readString(QStringLiteral("cmprtComm"), QStringLiteral("BaudRate")) != QStringLiteral("57600"))
        std::abort();
    return 0;
}
