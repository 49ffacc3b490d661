#include "IniFile.h"

#include "Paths.h"
#include "Text.h"

#include <QFile>

namespace kel {

namespace {

// ASCII letters fold, everything else (Chinese names included) must be equal.
bool sameName(const QString &a, const QString &b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'A' && x <= 'Z') x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;    // section or key name, trimmed
    QString value;   // key value as written (untrimmed)
};

Line parseLine(const QByteArray &raw) {
    Line l;
    const QString text = fromGbk(raw);
    const QString t = trimText(text);
    if (t.startsWith(QLatin1Char('['))) {
        qsizetype close = t.indexOf(QLatin1Char(']'));
        l.kind = Line::Section;
        l.name = trimText(close < 0 ? t.mid(1) : t.mid(1, close - 1));
        return l;
    }
    if (t.isEmpty() || t.startsWith(QLatin1Char(';'))) return l;
    qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) return l;
    l.kind = Line::Key;
    l.name = trimText(text.left(eq));
    l.value = text.mid(eq + 1);
    return l;
}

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
        if (v > 0xFFFFFFFFLL) return false;
    }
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
        if (line.endsWith('\r')) line.chop(1);
        m_lines.push_back(line);
        if (nl < 0) break;
        start = nl + 1;
    }
}

// Index of the first header line of `section`, -1 when absent.
static int findSection(const std::vector<QByteArray> &lines, const QString &section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        Line l = parseLine(lines[i]);
        if (l.kind == Line::Section && sameName(l.name, section)) return int(i);
    }
    return -1;
}

// One past the last line of the section whose header is at `header`.
static int sectionEnd(const std::vector<QByteArray> &lines, int header) {
    size_t i = size_t(header) + 1;
    for (; i < lines.size(); ++i)
        if (parseLine(lines[i]).kind == Line::Section) break;
    return int(i);
}

static int findKey(const std::vector<QByteArray> &lines, int header, const QString &key, Line *found = nullptr) {
    int end = sectionEnd(lines, header);
    for (int i = header + 1; i < end; ++i) {
        Line l = parseLine(lines[size_t(i)]);
        if (l.kind == Line::Key && sameName(l.name, key)) {
            if (found) *found = l;
            return i;
        }
    }
    return -1;
}

bool IniFile::sectionExists(const QString &section) const { return findSection(m_lines, section) >= 0; }

bool IniFile::valueExists(const QString &section, const QString &key) const {
    int h = findSection(m_lines, section);
    return h >= 0 && findKey(m_lines, h, key) >= 0;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const {
    int h = findSection(m_lines, section);
    if (h < 0) return def;
    Line l;
    if (findKey(m_lines, h, key, &l) < 0) return def;
    return cleanValue(l.value);
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const {
    int h = findSection(m_lines, section);
    if (h < 0) return def;
    Line l;
    if (findKey(m_lines, h, key, &l) < 0) return def;
    int v = 0;
    return parseProfileInt(cleanValue(l.value), &v) ? v : def;
}

QStringList IniFile::sectionNames() const {
    QStringList names;
    for (const QByteArray &raw : m_lines) {
        Line l = parseLine(raw);
        if (l.kind != Line::Section) continue;
        bool seen = false;
        for (const QString &n : names) seen = seen || sameName(n, l.name);
        if (!seen) names << l.name;
    }
    return names;
}

QStringList IniFile::keyNames(const QString &section) const {
    QStringList names;
    int h = findSection(m_lines, section);
    if (h < 0) return names;
    int end = sectionEnd(m_lines, h);
    for (int i = h + 1; i < end; ++i) {
        Line l = parseLine(m_lines[size_t(i)]);
        if (l.kind == Line::Key) names << l.name;
    }
    return names;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value) {
    m_modified = true;
    const QByteArray gbkValue = toGbk(value);
    int h = findSection(m_lines, section);
    if (h < 0) {
        m_lines.push_back('[' + toGbk(section) + ']');
        m_lines.push_back(toGbk(key) + '=' + gbkValue);
        return;
    }
    Line l;
    int at = findKey(m_lines, h, key, &l);
    if (at >= 0) {
        m_lines[size_t(at)] = toGbk(l.name) + '=' + gbkValue;
        return;
    }
    // After the section's last key (its trailing blank lines and comments stay below).
    int insertAt = h + 1;
    int end = sectionEnd(m_lines, h);
    for (int i = h + 1; i < end; ++i)
        if (parseLine(m_lines[size_t(i)]).kind == Line::Key) insertAt = i + 1;
    m_lines.insert(m_lines.begin() + insertAt, toGbk(key) + '=' + gbkValue);
}

void IniFile::deleteKey(const QString &section, const QString &key) {
    const int h = findSection(m_lines, section);
    if (h < 0) return;
    for (int at; (at = findKey(m_lines, h, key)) >= 0;) {
        m_lines.erase(m_lines.begin() + at);
        m_modified = true;
    }
}

void IniFile::writeInteger(const QString &section, const QString &key, int value) {
    writeString(section, key, QString::number(value));
}

bool IniFile::save(QString *error) {
    QByteArray data;
    for (const QByteArray &l : m_lines) {
        data += l;
        data += "\r\n";
    }
    if (!writeFileAtomically(m_path, data, error)) return false;
    m_modified = false;
    return true;
}

}  // namespace kel
