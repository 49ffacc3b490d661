#pragma once
// Numbering tags of the generators and what the three generators share.
//
// A register's remark numbers it for the drive's panel lists with a tag
// "[" + section prefix + number + "]": "ST" state monitoring, "F" diagnostic
// function, "ER" alarm, "P" parameter. The generators collect one list of
// tags per section, sort the first three by their numbers and write text
// files (GBK, CR LF) through a temporary file that replaces the target only
// when it was written whole.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QDateTime;
class QIODevice;

namespace kel {

class TextGrid;
class LogSink;
class Progress;

// One tagged register of a section list.
struct PanelTag {
    static constexpr int kTagCap = 10;       // bytes kept of the tag text
    static constexpr int32_t kNoKey = 65535;  // sort number of a tag without one
    QString Tag;      // text between the brackets, e.g. "ST0101"; empty = no tag
    int32_t Key = 0;  // the number after the section prefix; kNoKey = none
    int32_t Row = 0;  // register number (row of the working library)
    bool operator==(const PanelTag &o) const = default;
};

// Limits of a section list: entries kept, and entries a sort takes.
constexpr int kPanelTagListMax = 2049;
constexpr int kPanelTagSortMax = 257;

// The section prefixes.
inline const QString kTagState = QStringLiteral("ST");
inline const QString kTagFunction = QStringLiteral("F");
inline const QString kTagAlarm = QStringLiteral("ER");
inline const QString kTagParameter = QStringLiteral("P");

// The numbering tag of register `row` of the working library for a section
// prefix: the first "[" + prefix of its remark up to the next "]". Empty
// (Key 0, Row 0) when the register cannot be built or carries no such tag.
PanelTag GetPanelTag(const TextGrid &sgApp_RegLib, int row, const QString &prefix);

// As GetPanelTag, but a remark holding [FRSVD], [STAL], [PRG1] or [PRG2]
// anywhere gives no tag, and an entry without a tag has Key 65535.
PanelTag GetManualTag(const TextGrid &sgApp_RegLib, int row, const QString &prefix);

// Sorts the first n entries ascending by Key; equal keys keep their order.
// False, and nothing changed, when n is above kPanelTagSortMax.
bool SortPanelTags(std::vector<PanelTag> &entries, int n);

// Collects the tags of one section from registers 1 .. row count - 1 of the
// working library, showing the progress per register. False with *error set
// when the list grows past kPanelTagListMax or, with sort, when it cannot be
// sorted. `name` names the section in the error text.
using TagReader = PanelTag (*)(const TextGrid &, int, const QString &);
bool CollectPanelTags(const TextGrid &sgApp_RegLib, const QString &prefix, TagReader read, bool sort,
                      const QString &name, Progress *progress, std::vector<PanelTag> *out, QString *error);

// Notice texts of the generated files' banner lines (25 and 32 characters).
inline const QString kGenNotice25 = QStringLiteral(" Copyright (c) 2010-2024 ");
inline const QString kGenNotice32 = QStringLiteral(" Copyright (c) 2010-2024 kelGUI ");
inline QString GenStars(int n) { return QString(n, QLatin1Char('*')); }

// Date and time as the generators stamp them: the locale's short date, a
// blank and its long time (without a time-zone name).
QString GenDateTimeText(const QDateTime &when);

// Writes text lines to a device as GBK with CR LF; remembers a failed write.
class GenWriter {
public:
    explicit GenWriter(QIODevice &device) : m_device(device) {}
    void line(const QString &text = {});
    bool ok() const { return m_ok; }

private:
    QIODevice &m_device;
    bool m_ok = true;
};

// The body of a generated file: writes its lines; false with *error set when
// the generation stops.
using GenBody = std::function<bool(GenWriter &out, QString *error)>;

// Writes a generated file whole: creates it through a temporary file in its
// folder (an existing file is replaced only when the new one is complete).
// When it cannot be created: the line "目标文件建立失败：" + path, nothing
// else. Otherwise `created` runs (the caller remembers the path), then the
// body; the progress bar is hidden at the end. A stopped body logs its error
// and leaves the target as it was. True when the file was written.
bool WriteGeneratedFile(const QString &path, LogSink &log, Progress &progress, const std::function<void()> &created,
                        const GenBody &body);

// Runs a body into memory (tests and tools): the file's bytes, or an empty
// array with *error set when the body stopped.
QByteArray GenerateToBytes(const GenBody &body, QString *error = nullptr);

// The initial folder of a save dialog with a history list: the folder of the
// newest path, or `fallback` when the list is empty.
QString HistoryFolder(const QStringList &history, const QString &fallback);
// Puts a path at the top of a dialog's history list.
void PushHistory(QStringList &history, const QString &path);

}  // namespace kel
