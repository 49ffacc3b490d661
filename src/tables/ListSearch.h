#pragma once
// Search by name in the lists on screen: every row whose name or alias holds
// the search text gets a star, the first hit becomes the current row, and
// one log line per searched grid tells how many rows matched.

#include <QObject>
#include <QString>

#include <functional>

namespace kel {

class MainWindow;
class Tables;
class LogSink;
class GridView;

class ListSearch : public QObject {
    Q_OBJECT
public:
    ListSearch(MainWindow &frm, Tables &tables, LogSink &log);

    std::function<void()> CountRegLibSelection;   // the library editor's star count

    // The search button and the Enter key of the search box.
    void wireWindow();

    void btnSearchClick() { SearchActiveGrid(); }
    void edtSearchKeyPress(int ch) {
        if (ch == 13) SearchActiveGrid();
    }

    // Searches the grids on screen; the result of the last grid searched.
    bool SearchActiveGrid();
    // Searches one grid; true when at least one row matched.
    bool SearchGridByName(GridView *view);

    // A-Z to a-z; every other character unchanged.
    static QString foldAscii(const QString &s);

private:
    MainWindow &m_frm;
    Tables &m_tables;
    LogSink &m_log;
};

}  // namespace kel
