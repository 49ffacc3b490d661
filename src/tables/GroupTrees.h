#pragma once
// The group trees beside the parameter and state lists: one check node per
// register group under a root node; unticking a group hides its registers,
// and every change rebuilds the list from the working library.

#include <QHash>
#include <QObject>
#include <QString>

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace kel {

class MainWindow;
class Tables;
class Progress;
class TextGrid;
class GridView;

class GroupTrees : public QObject {
    Q_OBJECT
public:
    GroupTrees(MainWindow &frm, Tables &tables, Progress &progress);

    // Connects the two trees' state changes to the list rebuilds.
    void wireWindow();

    // Rebuild trPara from the rows of sgPara / trRTPrj from sgRTPrj: one node
    // per group in order of first occurrence, every node ticked.
    void BuildParaTree();
    void BuildStateTree();

    // Rebuild sgPara / sgRTPrj from the working library and the ticks of
    // their tree.
    void FilterParaView();
    void FilterStateView();

    // Tree events; the node and its new state do not matter.
    void trParaStateChange() { FilterParaView(); }
    void trRTPrjStateChange() { FilterStateView(); }

    // Ticks every node of trPara without reporting a state change.
    void TickAllParaNodes();

    // The normalised watch modes each list admits.
    static bool admitsPara(const QString &watchMode);
    static bool admitsState(const QString &watchMode);

private:
    enum class View { Para, State };
    void buildTree(QTreeWidget *tree, const TextGrid &list, const QString &rootText);
    void filterView(View v);
    void tickAll(QTreeWidget *tree);
    void itemChanged(QTreeWidget *tree, QTreeWidgetItem *item);

    // A rebuild's request for a full refresh of its list. While requests are
    // held (m_requestHold > 0) they are only noted, one per list, and
    // postHeldRequests() makes them once nothing holds them any longer.
    void requestRefresh(View v);
    void postHeldRequests();
    int m_requestHold = 0;
    bool m_requestHeld[2] = {false, false};
    // Set while the second and later rebuilds of one tree change run.
    bool m_repeating = false;

    // What a rebuild needs of each working-library row, read once and kept
    // until the working-library grid changes.
    struct LibRow {
        int group;         // index into m_groupIds' values
        bool para, state;  // admitted by the parameter / state list
        QString no, alias, unit;
    };
    const std::vector<LibRow> &libRows();
    std::vector<LibRow> m_libRows;
    QHash<QString, int> m_groupIds;   // group text -> index
    bool m_libRowsStale = true;
    // Per list (parameter, state): the library rows the last rebuild listed,
    // the ticked groups it listed them for (valid while the library rows kept
    // here are), and whether the list has held exactly what it wrote since.
    std::vector<int> m_listShown[2];
    std::vector<char> m_listedTicks[2];
    bool m_listedValid[2] = {false, false};
    bool m_listIntact[2] = {false, false};
    // Per list: its last rebuild counted the list's selection.
    bool m_counted[2] = {false, false};

    MainWindow &m_frm;
    Tables &m_tables;
    Progress &m_progress;
};

}  // namespace kel
