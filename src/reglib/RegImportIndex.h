#pragma once
// Where an imported register merges into the library open in the editor: the
// first grid row 1 .. count whose name cell (寄存器名) equals the register's
// name exactly and whose virtual-address cell (虚拟地址), trimmed, reads as
// the register's virtual address. The index finds that row without scanning
// the grid; it is built once per import and told of every row the import
// writes.

#include <QHash>
#include <QString>

#include <utility>

namespace kel {

class TextGrid;

class RegImportIndex {
public:
    // The rule itself, row by row; 0 when no row matches.
    static int scan(const TextGrid &g, int count, const QString &name, int virtualAddress);
    // A row's name and virtual address; false when its address cell is not a number.
    static bool rowKey(const TextGrid &g, int row, QString *name, int *virtualAddress);

    // Indexes rows 1 .. count (at most the grid's last row).
    void build(const TextGrid &g, int count);
    // The row scan() finds over the rows indexed; 0 when none.
    int find(const QString &name, int virtualAddress) const;
    // Row `row` was written; `count` is the number of rows that now count.
    // Rows are written either in place with their key kept or appended after
    // every indexed row; any other change rebuilds the index.
    void rowWritten(const TextGrid &g, int row, int count);

private:
    using Key = std::pair<QString, int>;
    QHash<Key, int> m_first;   // key -> first row holding it
    int m_count = 0;           // rows 1 .. m_count are indexed
};

}  // namespace kel
