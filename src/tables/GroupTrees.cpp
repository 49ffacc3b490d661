// Group trees and the class filters of the parameter and state lists.

#include "GroupTrees.h"

#include "LibGrids.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Tables.h"
#include "Text.h"
#include "ValueCodec.h"

#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>
#include <cstdint>

namespace kel {

namespace {
constexpr int kNodeHeight = 20;

// Runs `f` on every change of the model's data, rows, columns or layout.
template <typename F>
void onAnyChange(QAbstractItemModel *model, QObject *context, F f) {
    QObject::connect(model, &QAbstractItemModel::dataChanged, context, f);
    QObject::connect(model, &QAbstractItemModel::modelReset, context, f);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, context, f);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, f);
    QObject::connect(model, &QAbstractItemModel::columnsInserted, context, f);
    QObject::connect(model, &QAbstractItemModel::columnsRemoved, context, f);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, context, f);
}
}  // namespace

GroupTrees::GroupTrees(MainWindow &frm, Tables &tables, Progress &progress)
    : QObject(nullptr), m_frm(frm), m_tables(tables), m_progress(progress) {
    // Any change of the working library renews the rows kept for the rebuilds.
    onAnyChange(m_frm.sgApp_RegLib->grid(), this, [this] { m_libRowsStale = true; });
    // Any change of a list means the next rebuild writes it again.
    for (int i = 0; i < 2; ++i)
        onAnyChange((i == 0 ? m_frm.sgPara : m_frm.sgRTPrj)->grid(), this, [this, i] { m_listIntact[i] = false; });
}

void GroupTrees::wireWindow() {
    connect(m_frm.trPara, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item) { itemChanged(m_frm.trPara, item); });
    connect(m_frm.trRTPrj, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item) { itemChanged(m_frm.trRTPrj, item); });
}

// A click on the root ticks or unticks every group; the root shows partly
// ticked while only some groups are. The whole change is made first, then
// reported once per node that changed, so every rebuild sees the final ticks.
void GroupTrees::itemChanged(QTreeWidget *tree, QTreeWidgetItem *item) {
    QTreeWidgetItem *root = tree->topLevelItem(0);
    if (!root) return;
    int changed = 0;
    {
        const QSignalBlocker quiet(tree);
        if (item == root) {
            const Qt::CheckState s = root->checkState(0);
            if (s == Qt::PartiallyChecked) return;
            ++changed;
            for (int i = 0; i < root->childCount(); ++i) {
                if (root->child(i)->checkState(0) == s) continue;
                root->child(i)->setCheckState(0, s);
                ++changed;
            }
        } else {
            ++changed;
            int ticked = 0;
            for (int i = 0; i < root->childCount(); ++i) ticked += root->child(i)->checkState(0) == Qt::Checked;
            const Qt::CheckState s = ticked == 0                    ? Qt::Unchecked
                                     : ticked == root->childCount() ? Qt::Checked
                                                                    : Qt::PartiallyChecked;
            if (root->checkState(0) != s) {
                root->setCheckState(0, s);
                ++changed;
            }
        }
    }
    // The rebuilds' refresh requests make one, asked for when the last
    // rebuild is done: one click connects at most once.
    const View v = tree == m_frm.trPara ? View::Para : View::State;
    {
        ++m_requestHold;
        const auto release = qScopeGuard([this] {
            --m_requestHold;
            m_repeating = false;
        });
        for (int i = 0; i < changed; ++i) {
            m_repeating = i > 0;
            if (v == View::Para) trParaStateChange();
            else trRTPrjStateChange();
        }
    }
    postHeldRequests();
}

void GroupTrees::requestRefresh(View v) {
    const int vi = v == View::Para ? 0 : 1;
    if (m_requestHold > 0) {
        m_requestHeld[vi] = true;
        return;
    }
    if (v == View::Para) m_tables.RequestParaRefresh();
    else m_tables.RequestStateRefresh();
}

void GroupTrees::postHeldRequests() {
    if (m_requestHold > 0) return;
    for (const View v : {View::Para, View::State}) {
        bool &held = m_requestHeld[v == View::Para ? 0 : 1];
        if (!held) continue;
        held = false;
        requestRefresh(v);
    }
}

bool GroupTrees::admitsPara(const QString &m) {
    return m == QLatin1String("REG_SET") || m == QLatin1String("_REG_SET") || m == QLatin1String("FREG_SET");
}

bool GroupTrees::admitsState(const QString &m) {
    return m == QLatin1String("REG_SEE") || m == QLatin1String("_REG_SEE") || m == QLatin1String("FREG_SEE") ||
           isArrayKind(m);
}

// ------------------------------------------------------------------ trees

void GroupTrees::buildTree(QTreeWidget *tree, const TextGrid &list, const QString &rootText) {
    // Building reports no state change: the list is not rebuilt for it.
    const QSignalBlocker quiet(tree);
    tree->setEnabled(false);
    tree->clear();
    // Every node is one line of 20 pixels.
    const auto line = [tree](const QString &text) {
        return QSize(tree->fontMetrics().horizontalAdvance(text) + 2 * tree->indentation() + 20, kNodeHeight);
    };
    auto *root = new QTreeWidgetItem(tree, QStringList{rootText});
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    root->setSizeHint(0, line(rootText));

    const TextGrid &lib = *m_frm.sgApp_RegLib->grid();
    for (int r = 1; r < list.rows(); ++r) {
        const QString no = list.cell(r, 1);
        if (no.isEmpty()) continue;
        RegisterRecord rec;
        GetRegByNo(lib, toIntOr(no, 0), &rec);
        if (rec.Group.isEmpty()) continue;
        bool known = false;
        for (int i = 0; i < root->childCount() && !known; ++i) known = root->child(i)->text(0) == rec.Group;
        if (known) continue;
        auto *node = new QTreeWidgetItem(root, QStringList{rec.Group});
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        node->setSizeHint(0, line(rec.Group));
        node->setCheckState(0, Qt::Checked);
    }
    root->setCheckState(0, Qt::Checked);
    tree->expandAll();
    tree->setEnabled(true);
}

void GroupTrees::BuildParaTree() { buildTree(m_frm.trPara, *m_frm.sgPara->grid(), QStringLiteral("全部参数")); }

void GroupTrees::BuildStateTree() { buildTree(m_frm.trRTPrj, *m_frm.sgRTPrj->grid(), QStringLiteral("全部状态")); }

void GroupTrees::tickAll(QTreeWidget *tree) {
    const QSignalBlocker quiet(tree);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *root = tree->topLevelItem(i);
        root->setCheckState(0, Qt::Checked);
        for (int k = 0; k < root->childCount(); ++k) root->child(k)->setCheckState(0, Qt::Checked);
    }
}

void GroupTrees::TickAllParaNodes() { tickAll(m_frm.trPara); }

// ---------------------------------------------------------------- filters

void GroupTrees::FilterParaView() { filterView(View::Para); }
void GroupTrees::FilterStateView() { filterView(View::State); }

const std::vector<GroupTrees::LibRow> &GroupTrees::libRows() {
    if (!m_libRowsStale) return m_libRows;
    const TextGrid &lib = *m_frm.sgApp_RegLib->grid();
    m_libRows.clear();
    m_groupIds.clear();
    const int libRows = lib.rows() - 1;
    m_libRows.reserve(size_t(std::max(libRows, 0)));
    for (int a = 1; a <= libRows; ++a) {
        RegisterRecord rec;
        GetRegByNo(lib, a, &rec);
        auto g = m_groupIds.constFind(rec.Group);
        if (g == m_groupIds.cend()) g = m_groupIds.insert(rec.Group, int(m_groupIds.size()));
        m_libRows.push_back(LibRow{*g, admitsPara(rec.WatchMode), admitsState(rec.WatchMode), QString::number(a),
                                   rec.Alias, rec.Unit});
    }
    m_libRowsStale = false;
    m_listIntact[0] = m_listIntact[1] = false;
    m_listedValid[0] = m_listedValid[1] = false;
    return m_libRows;
}

namespace {
// A rebuild's progress as the bar shows it: BeginProgress with the number of
// library rows, then SetProgress only at the rows where the shown percentage
// (pos * 100 / max, truncated) goes up, the last row included, so a rebuild
// makes at most 100 calls however long the library is.
class ProgressSteps {
public:
    ProgressSteps(Progress &progress, int max) : m_progress(progress), m_max(max) {
        m_progress.BeginProgress(max);
        m_next = max > 0 ? stepAfter(0) : 1;
    }
    // Every step up to row pos is reported.
    void reach(int pos) {
        while (m_next <= pos && m_next <= m_max) {
            m_progress.SetProgress(int32_t(m_next));
            m_next = stepAfter(m_next);
        }
    }

private:
    // The first row whose percentage is above that of row pos.
    int64_t stepAfter(int64_t pos) const { return ((pos * 100 / m_max + 1) * m_max + 99) / 100; }
    Progress &m_progress;
    const int64_t m_max;
    int64_t m_next;
};
}  // namespace

void GroupTrees::filterView(View v) {
    const bool para = v == View::Para;
    const int vi = para ? 0 : 1;
    QTreeWidget *tree = para ? m_frm.trPara : m_frm.trRTPrj;
    TextGrid &list = *(para ? m_frm.sgPara : m_frm.sgRTPrj)->grid();
    const std::vector<LibRow> &rows = libRows();
    const bool counted = m_counted[vi];
    m_counted[vi] = false;

    // The ticked groups, as the library's group indexes; a group text names
    // one node at most.
    std::vector<char> ticked(size_t(m_groupIds.size()), 0);
    if (QTreeWidgetItem *root = tree->topLevelItem(0))
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->checkState(0) == Qt::Checked) {
                const auto g = m_groupIds.constFind(root->child(i)->text(0));
                if (g != m_groupIds.cend()) ticked[size_t(*g)] = 1;
            }

    const int libRowCount = m_frm.sgApp_RegLib->grid()->rows() - 1;
    ProgressSteps steps(m_progress, libRowCount);
    // The rows that pass are looked for again only when the library or the
    // ticks differ from the last rebuild of this list.
    bool write = !m_listIntact[vi];
    if (!m_listedValid[vi] || ticked != m_listedTicks[vi]) {
        std::vector<int> shown;
        for (int a = 1; a <= libRowCount; ++a) {
            steps.reach(a);
            const LibRow &r = rows[size_t(a - 1)];
            if (ticked[size_t(r.group)] && (para ? r.para : r.state)) shown.push_back(a);
        }
        write = write || shown != m_listShown[vi];
        m_listShown[vi] = std::move(shown);
        m_listedTicks[vi] = std::move(ticked);
        m_listedValid[vi] = true;
    }
    steps.reach(libRowCount);
    const std::vector<int> &shown = m_listShown[vi];
    // One resize, then each row written once: column 1 the register number,
    // 2 the alias, 5 the unit, every other column empty. A list that still
    // holds what the last rebuild wrote for the same rows is left as it is.
    if (write) {
        if (list.rows() <= int(shown.size())) list.setRows(int(shown.size()) + 1);
        int row = 1;
        for (int a : shown) {
            const LibRow &r = rows[size_t(a - 1)];
            for (int c = 0; c < list.cols(); ++c)
                list.setCell(row, c, c == 1 ? r.no : c == 2 ? r.alias : c == 5 ? r.unit : QString());
            ++row;
        }
        m_listIntact[vi] = true;
    }
    int next = int(shown.size()) + 1;
    m_progress.HideProgress();

    if (next > 1) {
        if ((para ? m_frm.chkPara_UpdateAfterSlct : m_frm.chkRTPrj_UpdateAfterSlct)->isChecked()) requestRefresh(v);
    } else {
        list.clearRow(1);
        next = 2;
    }
    {
        // Cutting off the rows past the last one written is part of the write.
        const bool intact = m_listIntact[vi];
        list.setRows(next);
        m_listIntact[vi] = intact;
    }

    if (trimText(list.cell(list.currentRow(), 1)).isEmpty()) return;
    // No row holds a star here: every row was written with column 0 empty
    // (or holds what was so written, untouched since), the rows past them
    // are cut off and an empty list's row 1 is cleared.
    if ((para ? m_frm.chbParaSlctAll : m_frm.chbRTPrjSlctAll)->isChecked())
        for (int r = 1; r < list.rows(); ++r) list.setCell(r, 0, QStringLiteral("*"));
    // A later rebuild of the same tree change that found the list as the one
    // before left it has nothing new to count: nothing else ran in between.
    if (!(m_repeating && counted && !write && m_listIntact[vi])) {
        if (para) m_tables.CountParaSelection();
        else m_tables.CountStateSelection();
    }
    m_counted[vi] = true;
    m_tables.SelectRegRow(list);
}

}  // namespace kel
