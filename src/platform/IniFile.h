#pragma once
// Private-profile (INI) file over GBK bytes, with Windows semantics:
// section and key names match ignoring ASCII case; values are trimmed and
// lose one pair of surrounding quotes on read; an integer read falls back to
// its default on bad text. Writes keep every other line (comments, unknown
// sections, order), append a new key at the end of its section and a new
// section at the end of the file. The text is kept in memory; save() writes
// it whole (CR LF, GBK) through a temporary file renamed over the target.
//
// Each line is decoded once, when the file is read or the line is written;
// look-ups go through an index of the sections and their keys, so a read
// costs the same in a file of ten lines and in one of ten thousand. The index
// is built by the first look-up after a write, so even a const object is for
// one thread at a time.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstddef>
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
    struct Line {
        enum Kind { Other, Section, Key } kind = Other;
        QByteArray raw;   // GBK bytes without the line end
        QString name;     // section or key name, trimmed
        QString value;    // key value as written (untrimmed)
    };
    // A section is its first header line and the lines up to the next header;
    // later headers of the same name are never read (as before: the first wins).
    struct Block {
        int header = -1;
        int end = -1;                  // one past its last line
        QHash<QString, int> keys;      // folded key name -> its first line
    };

    Line decode(const QByteArray &raw);
    void indexLines() const;           // rebuilds the index when the lines moved
    const Block *block(const QString &section) const;
    int keyLine(const QString &section, const QString &key) const;

    QString m_path;
    std::vector<Line> m_lines;
    bool m_modified = false;

    mutable bool m_indexed = false;
    mutable QHash<QString, int> m_sectionAt;   // folded section name -> index into m_blocks
    mutable std::vector<Block> m_blocks;
};

}  // namespace kel
