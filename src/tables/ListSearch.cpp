// Search in the parameter, state and library lists.

#include "ListSearch.h"

#include "LogSink.h"
#include "MainWindow.h"
#include "Tables.h"
#include "Text.h"

namespace kel {

ListSearch::ListSearch(MainWindow &frm, Tables &tables, LogSink &log)
    : QObject(nullptr), m_frm(frm), m_tables(tables), m_log(log) {}

void ListSearch::wireWindow() {
    connect(m_frm.btnSearch, &QPushButton::clicked, this, &ListSearch::btnSearchClick);
    connect(m_frm.edtSearch, &QLineEdit::returnPressed, this, [this] { edtSearchKeyPress(13); });
}

// Only the 26 ASCII capitals are shifted, by the fixed distance 'a' - 'A'; every other character
// keeps its case, so a search ignores case for ASCII letters only. Example: "MotorÄ" becomes
// "motorÄ".
QString ListSearch::foldAscii(const QString &s) {
    QString out = s;
    for (QChar &ch : out)
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ch = QChar(ch.unicode() + ('a' - 'A'));
    return out;
}

bool ListSearch::SearchActiveGrid() {
    MainWindow &f = m_frm;
    bool result = false;
    // Only one of the three view pages can be active, so at most one of these grids is searched
    // here, and only that grid's selection count is refreshed.
    QWidget *view = f.pgcView->activePage();
    if (view == f.tsPara) {
        result = SearchGridByName(f.sgPara);
        m_tables.CountParaSelection();
    } else if (view == f.tsRTPrj) {
        result = SearchGridByName(f.sgRTPrj);
        m_tables.CountStateSelection();
    } else if (view == f.tsRegLib) {
        result = SearchGridByName(f.sgRegLib);
        if (CountRegLibSelection) CountRegLibSelection();
    }
    // The output page's library grid is searched independently of the view page; when it is
    // showing, its result replaces the view grid's result, so the caller gets the result of the
    // last grid searched.
    if (f.pgcOutput->activePage() == f.tsApp_RegLib) result = SearchGridByName(f.sgApp_RegLib);
    return result;
}

bool ListSearch::SearchGridByName(GridView *view) {
    TextGrid &g = *view->grid();
    const bool library = view == m_frm.sgRegLib || view == m_frm.sgApp_RegLib;
    const QString s = foldAscii(trimText(m_frm.edtSearch->text()));
    // Stars from an earlier search are cleared before the empty check, so an empty search text
    // just removes them and returns false without logging.
    g.clearCol(0, 1);
    if (s.isEmpty()) return false;

    int count = 0;
    // Row 0 is the header row. Column 2 is always matched, and library grids also match column 3.
    for (int r = 1; r < g.rows(); ++r) {
        const QString a = foldAscii(g.cell(r, 2));
        const QString b = library ? foldAscii(g.cell(r, 3)) : QString();
        // For grids other than the library grids, b is an empty string, which never contains a
        // non-empty s, so only column 2 can match.
        if (!a.contains(s) && !b.contains(s)) continue;
        g.setCell(r, 0, QStringLiteral("*"));
        // Moving the current row to the first hit counts as a click on the
        // grid, and the click runs at once; the search goes on with its text.
        if (count == 0 && r != g.currentRow()) {
            view->setCurrentRow(r);
            emit view->click();
        }
        ++count;
    }
    // One log line per grid searched: an Ok line when at least one row matched, an Error line when
    // none did.
    m_log.LogMessage(count > 0 ? LogKind::Ok : LogKind::Error,
                     QStringLiteral("搜索结果：共有 ") + QString::number(count) + QStringLiteral(" 项在[") +
                         QStringLiteral("名称") + QStringLiteral("]上与“") + s + QStringLiteral("”匹配。"));
    return count > 0;
}

}  // namespace kel
