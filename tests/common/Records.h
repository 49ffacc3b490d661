#pragma once
// Register records of the tests' small libraries, the working-library grid
// and the value lists filled from them, and a progress that records its calls.

#include "LibGrids.h"
#include "LogSink.h"
#include "RegisterRecord.h"
#include "TextGrid.h"

#include <QString>

#include <initializer_list>
#include <vector>

namespace kel::testkit {

// The fields a test library sets; the others stay zero or empty.
struct RecordSpec {
    QString alias, mode;
    int len = 0, va = 0;
    double min = 0, def = 0, max = 0;
    QString unit, remark, group, name;
    int32_t address = 0;
};

inline RegisterRecord record(const RecordSpec &s) {
    return {.Alias = s.alias, .StorageLength = s.len, .VirtualAddress = s.va, .Name = s.name, .Address = s.address,
            .WatchMode = s.mode, .Min = s.min, .Default = s.def, .Max = s.max, .Unit = s.unit, .Remark = s.remark,
            .ValueHex = {}, .Group = s.group};
}

// The records with Index = position.
// A register of the waveform libraries: range 0 .. 65535, named "v<address>".
inline RegisterRecord waveRecord(const char *alias, const char *mode, int len, int va, const char *remark) {
    return record({QString::fromUtf8(alias), QString::fromLatin1(mode), len, va, 0, 0, 65535, {}, QString::fromUtf8(remark),
                   {}, QStringLiteral("v%1").arg(va)});
}

inline std::vector<RegisterRecord> indexed(std::vector<RegisterRecord> v) {
    for (size_t i = 0; i < v.size(); ++i) v[i].Index = int32_t(i);
    return v;
}

// The working-library grid showing the records, register No. = row.
inline void showLibrary(TextGrid &lib, const std::vector<RegisterRecord> &recs) {
    SetWorkLibRowCount(lib, int(recs.size()));
    for (size_t i = 0; i < recs.size(); ++i) ShowWorkLibRow(lib, int(i) + 1, recs[i]);
}

// A value list holding registers `nos` of the working library, as the
// configuration fills it; its first row current.
inline void fillList(TextGrid &g, const TextGrid &lib, std::initializer_list<int> nos) {
    g.setRows(int(nos.size()) + 1);
    int row = 1;
    for (int no : nos) {
        g.clearRow(row);
        g.setCell(row, 1, QString::number(no));
        g.setCell(row, 2, lib.cell(no, LibColAlias));
        g.setCell(row, 5, lib.cell(no, LibColUnit));
        ++row;
    }
    g.setCurrentRow(1);
}

struct CountingProgress : Progress {
    int max = -1, hides = 0;
    std::vector<int> positions;
    void BeginProgress(int32_t m) override {
        max = m;
        positions.clear();
    }
    void SetProgress(int32_t p) override { positions.push_back(p); }
    void HideProgress() override { ++hides; }
};

}  // namespace kel::testkit
