/*
 * Keeps an INI text as a list of decoded lines and answers look-ups through a lazily built index
 * of sections and their keys. The constructor splits the file's bytes into lines and decodes each
 * once. Reads reach indexLines() through block(), which rebuilds the section and key maps only
 * after a write has cleared m_indexed. Writes edit m_lines in place, re-decoding the line they
 * touch, and mark the index stale whenever line positions or names may have moved. save() joins
 * the raw bytes of every line with CR LF and writes them in one step.
 */
#include "IniFile.h"

#include "Paths.h"
#include "Text.h"

#include <QFile>

namespace kel {

namespace {

// Names match ignoring ASCII case only (Chinese names must be equal): the
// key of a name in the index has its ASCII capitals folded.
QString folded(const QString &name) {
    // Folds one UTF-16 unit at a time, so only A to Z change: "PORT" and "Port" both give "port",
    // while accented or Chinese capitals stay as they are.
    QString f = name;
    for (QChar &c : f)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(char16_t(c.unicode() + 32));
    return f;
}

// Trims, then drops one pair of matching outer quotes: a double-quoted a b gives a b. A value that
// opens with one kind of quote and closes with the other keeps both, and a lone quote is too short
// to strip.
QString cleanValue(const QString &v) {
    QString t = trimText(v);
    if (t.size() >= 2) {
        QChar q = t.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && t.back() == q) t = t.mid(1, t.size() - 2);
    }
    return t;
}

// Windows-style integer text: decimal, or hexadecimal after "0x" / "$".
bool parseProfileInt(const QString &s, int *out) {
    // The sign is read first, then the base prefix: "-0x10" gives -16 and "$FF" gives 255; a "+"
    // is accepted and ignored.
    QString t = trimText(s);
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t[0] == QLatin1Char('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    } else if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    }
    // Nothing left after the sign and prefix, as in "-" or "0x", counts as bad text.
    if (t.isEmpty()) return false;
    long long v = 0;
    for (QChar c : t) {
        int d = -1;
        char16_t u = c.unicode();
        if (u >= '0' && u <= '9') d = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f') d = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F') d = u - 'A' + 10;
        if (d < 0) return false;
        v = v * base + d;
        // The check runs after each digit, so v stays below 2^36 and the long long never
        // overflows; "4294967296" fails on its last digit.
        if (v > 0xFFFFFFFFLL) return false;
    }
    // Decimal text must fit a signed int after the sign: "-2147483648" is accepted, "2147483648"
    // is not.
    if (base == 10) {
        if (negative) v = -v;
        if (v < -2147483648LL || v > 2147483647LL) return false;
        *out = int(v);
    } else {
        // Hexadecimal texts cover all 32 bits; a sign negates modulo 2^32, so
        // "-0x80000000" is INT32_MIN and never a signed overflow.
        const uint32_t w = uint32_t(v);
        *out = int32_t(negative ? 0u - w : w);
    }
    return true;
}

}  // namespace

// Classifies the bytes of one line; raw is kept unchanged so save() writes unedited lines back
// byte for byte.
IniFile::Line IniFile::decode(const QByteArray &raw) {
    Line l;
    l.raw = raw;
    const QString text = fromGbk(raw);
    const QString t = trimText(text);
    // A header is recognised on the trimmed text. Without a closing bracket the rest of the line
    // is the name, and anything after the first ']' is ignored.
    if (t.startsWith(QLatin1Char('['))) {
        qsizetype close = t.indexOf(QLatin1Char(']'));
        l.kind = Line::Section;
        l.name = trimText(close < 0 ? t.mid(1) : t.mid(1, close - 1));
        return l;
    }
    // Blank lines, ';' comments and lines without '=' stay Other: they are never indexed, but
    // save() writes them back.
    if (t.isEmpty() || t.startsWith(QLatin1Char(';'))) return l;
    // The split is at the first '=' of the untrimmed text: "a = b" gives name "a" and value " b",
    // and a line starting with '=' is a key with an empty name.
    qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) return l;
    l.kind = Line::Key;
    l.name = trimText(text.left(eq));
    l.value = text.mid(eq + 1);
    return l;
}

// When the file cannot be opened or is empty, the object starts with no lines and keeps the path,
// so save() can create the file.
IniFile::IniFile(const QString &path) : m_path(path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray all = f.readAll();
    if (all.isEmpty()) return;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype nl = all.indexOf('\n', start);
        qsizetype end = nl < 0 ? all.size() : nl;
        QByteArray line = all.mid(start, end - start);
        // LF and CR LF endings are both accepted. A final line end adds no empty line, because the
        // loop stops once start reaches the end.
        if (line.endsWith('\r')) line.chop(1);
        m_lines.push_back(decode(line));
        if (nl < 0) break;
        start = nl + 1;
    }
}

// Each Block spans from its header to the next header of any name, repeated headers included, so
// keys under a repeated header belong to no section. With "[A] k=1 [a] k=2", reading k in A gives
// 1.
void IniFile::indexLines() const {
    if (m_indexed) return;
    m_sectionAt.clear();
    m_blocks.clear();
    int current = -1;   // the block being filled; -1 before the first header and under a repeated one
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (l.kind == Line::Section) {
            if (current >= 0) m_blocks[size_t(current)].end = int(i);
            const QString name = folded(l.name);
            if (m_sectionAt.contains(name)) {
                current = -1;
                continue;
            }
            current = int(m_blocks.size());
            m_sectionAt.insert(name, current);
            m_blocks.push_back(Block{int(i), int(i) + 1, {}});
        } else if (l.kind == Line::Key && current >= 0) {
            QHash<QString, int> &keys = m_blocks[size_t(current)].keys;
            const QString name = folded(l.name);
            // Only the first line of a repeated key is indexed; later lines are seen only by
            // keyNames() and deleteKey().
            if (!keys.contains(name)) keys.insert(name, int(i));
        }
    }
    // The last indexed section runs to the end of the file.
    if (current >= 0) m_blocks[size_t(current)].end = int(m_lines.size());
    m_indexed = true;
}

// The returned pointer into m_blocks stays valid only until the next rebuild, so callers use it
// before anything marks the index stale.
const IniFile::Block *IniFile::block(const QString &section) const {
    indexLines();
    const auto it = m_sectionAt.constFind(folded(section));
    return it == m_sectionAt.cend() ? nullptr : &m_blocks[size_t(*it)];
}

// Line of the key in the section, -1 when either is absent.
int IniFile::keyLine(const QString &section, const QString &key) const {
    const Block *b = block(section);
    if (!b) return -1;
    return b->keys.value(folded(key), -1);
}

bool IniFile::sectionExists(const QString &section) const { return block(section) != nullptr; }

bool IniFile::valueExists(const QString &section, const QString &key) const { return keyLine(section, key) >= 0; }

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const {
    const int at = keyLine(section, key);
    return at < 0 ? def : cleanValue(m_lines[size_t(at)].value);
}

// Quotes are stripped before parsing, so a quoted "0x10" reads as 16; bad or out-of-range text
// gives def.
int IniFile::readInteger(const QString &section, const QString &key, int def) const {
    const int at = keyLine(section, key);
    if (at < 0) return def;
    int v = 0;
    return parseProfileInt(cleanValue(m_lines[size_t(at)].value), &v) ? v : def;
}

// Each section appears once, spelled as its first header.
QStringList IniFile::sectionNames() const {
    indexLines();
    QStringList names;
    for (const Block &b : m_blocks) names << m_lines[size_t(b.header)].name;
    return names;
}

// Walks the lines rather than the index, so a repeated key name is listed once per line, in file
// order.
QStringList IniFile::keyNames(const QString &section) const {
    QStringList names;
    const Block *b = block(section);
    if (!b) return names;
    for (int i = b->header + 1; i < b->end; ++i)
        if (m_lines[size_t(i)].kind == Line::Key) names << m_lines[size_t(i)].name;
    return names;
}

// m_modified is set even when the new value equals the old one.
void IniFile::writeString(const QString &section, const QString &key, const QString &value) {
    m_modified = true;
    const QByteArray gbkValue = toGbk(value);
    const Block *b = block(section);
    if (!b) {
        // A missing section is appended, with its key, at the end of the file; the section and key
        // names are written as passed.
        m_lines.push_back(decode('[' + toGbk(section) + ']'));
        m_lines.push_back(decode(toGbk(key) + '=' + gbkValue));
        m_indexed = false;
        return;
    }
    // An existing key keeps its line and the spelling of its name; only the value text is
    // replaced, written without quotes.
    if (const int at = b->keys.value(folded(key), -1); at >= 0) {
        Line &l = m_lines[size_t(at)];
        const QString before = folded(l.name);
        l = decode(toGbk(l.name) + '=' + gbkValue);
        // The name written back reads as the same name, unless its text does not survive GBK.
        if (l.kind != Line::Key || folded(l.name) != before) m_indexed = false;
        return;
    }
    // After the section's last key (its trailing blank lines and comments stay below).
    int insertAt = b->header + 1;
    for (int i = b->header + 1; i < b->end; ++i)
        if (m_lines[size_t(i)].kind == Line::Key) insertAt = i + 1;
    m_lines.insert(m_lines.begin() + insertAt, decode(toGbk(key) + '=' + gbkValue));
    m_indexed = false;
}

void IniFile::deleteKey(const QString &section, const QString &key) {
    const Block *b = block(section);
    if (!b) return;
    const QString name = folded(key);
    // Walks backwards so an erase never shifts a line still to be visited. Every line with the
    // name goes, not only the indexed first one.
    for (int i = b->end - 1; i > b->header; --i) {
        const Line &l = m_lines[size_t(i)];
        if (l.kind != Line::Key || folded(l.name) != name) continue;
        m_lines.erase(m_lines.begin() + i);
        m_modified = true;
        m_indexed = false;
    }
}

void IniFile::writeInteger(const QString &section, const QString &key, int value) {
    writeString(section, key, QString::number(value));
}

// Every line, the last included, ends in CR LF; m_modified is cleared only after the write
// succeeds.
bool IniFile::save(QString *error) {
    QByteArray data;
    for (const Line &l : m_lines) {
        data += l.raw;
        data += "\r\n";
    }
    if (!writeFileAtomically(m_path, data, error)) return false;
    m_modified = false;
    return true;
}

}  // namespace kel
