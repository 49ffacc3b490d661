#pragma once
// Private-profile (INI) file over GBK bytes, with Windows semantics:
// section and key names match ignoring ASCII case; values are trimmed and
// lose one pair of surrounding quotes on read; an integer read falls back to
// its default on bad text. Writes keep every other line (comments, unknown
// sections, order), append a new key at the end of its section and a new
// section at the end of the file. The text is kept in memory; save() writes
// it whole (CR LF, GBK) through a temporary file renamed over the target.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kel {

class IniFile {
public:
    explicit IniFile(const QString &path);   // reads the file when it exists

    QString path() const { return m_path; }
    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    QStringList sectionNames() const;
    QStringList keyNames(const QString &section) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    // Removes the key (every line of it) from the section; nothing else moves.
    void deleteKey(const QString &section, const QString &key);

    bool modified() const { return m_modified; }
    // Writes the whole file (temporary file + rename). False when it cannot be written
    // (the system's reason in *error when given); the file on disk is then left as it was.
    bool save(QString *error = nullptr);

private:
    QString m_path;
    std::vector<QByteArray> m_lines;   // raw GBK lines without line ends
    bool m_modified = false;
};

}  // namespace kel
