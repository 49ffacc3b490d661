// Connects the window's list, button, box and key events to the table
// handlers, and the table jobs and steps to the dispatcher.

#include "Tables.h"

#include "Dispatcher.h"
#include "MainWindow.h"

#include <QEvent>
#include <QKeyEvent>

namespace kel {

void Tables::wireWindow() {
    MainWindow &f = m_frm;
    f.selectRegRow = [this](TextGrid &g) { return SelectRegRow(g); };
    f.sgBit->drawCell = [this](QPainter *p, const QStyleOptionViewItem &o, int row, int col) {
        return sgBitDrawCell(p, o, row, col);
    };
    // The bit grid only shows: no row of it is ever selected.
    f.sgBit->setSelectionMode(QAbstractItemView::NoSelection);
    f.sgBit->setFocusPolicy(Qt::NoFocus);
    f.sgBit->grid()->setCurrentRow(0);

    // Lists: clicks select (and ask for a fresh value), double clicks star,
    // F2 restores the default.
    connect(f.sgPara, &GridView::click, this, &Tables::sgParaClick);
    connect(f.sgRTPrj, &GridView::click, this, &Tables::sgRTPrjClick);
    connect(f.sgAssignMonitor, &GridView::click, this, &Tables::sgAssignMonitorClick);
    connect(f.sgNormalMonitor, &GridView::click, this, &Tables::sgNormalMonitorClick);
    connect(f.sgCmd, &GridView::click, this, &Tables::sgCmdClick);
    connect(f.sgPara, &GridView::dblClick, this, &Tables::sgParaDblClick);
    connect(f.sgRTPrj, &GridView::dblClick, this, &Tables::sgRTPrjDblClick);
    connect(f.sgAssignMonitor, &GridView::dblClick, this, &Tables::sgAssignMonitorDblClick);
    for (GridView *g : {f.sgPara, f.sgRTPrj, f.sgAssignMonitor})
        connect(g, &GridView::keyDown, this, &Tables::listKeyDown);
    connect(f.pgcOper, &PageControl::pageChanged, this, [this](QWidget *) { pgcOperChange(); });

    // Select-all boxes and the watch-list buttons of the state page.
    connect(f.chbAssignMonitor_SlctAll, &QCheckBox::toggled, this, [this] { chbAssignMonitor_SlctAllClick(); });
    connect(f.chbParaSlctAll, &QCheckBox::toggled, this, [this] { chbParaSlctAllClick(); });
    connect(f.chbRTPrjSlctAll, &QCheckBox::toggled, this, [this] { chbRTPrjSlctAllClick(); });
    connect(f.btnRTPrjAddOnetoWatching, &QPushButton::clicked, this, &Tables::btnRTPrjAddOnetoWatchingClick);
    connect(f.btnRTPrjAddtoWatching, &QPushButton::clicked, this, &Tables::btnRTPrjAddtoWatchingClick);
    connect(f.btnjDelRTPrjWatching, &QPushButton::clicked, this, &Tables::btnjDelRTPrjWatchingClick);
    connect(f.btnjDelAllRTPrjWatching, &QPushButton::clicked, this, &Tables::btnjDelAllRTPrjWatchingClick);
    f.lblAssignMonitor_HistVal->installEventFilter(this);

    // The operation area and the refresh buttons.
    connect(f.btnParaModified, &QPushButton::clicked, this, &Tables::btnParaModifiedClick);
    connect(f.btnParaGetDft, &QPushButton::clicked, this, &Tables::btnParaGetDftClick);
    connect(f.btnParaGetPreModi, &QPushButton::clicked, this, &Tables::btnParaGetPreModiClick);
    connect(f.btnParaUpdate, &QPushButton::clicked, this, &Tables::btnParaUpdateClick);
    connect(f.btnRTPrjUpdate, &QPushButton::clicked, this, &Tables::btnRTPrjUpdateClick);
    connect(f.btnParaInit, &QPushButton::clicked, this, &Tables::btnParaInitClick);
    connect(f.btnRTPrjInit, &QPushButton::clicked, this, &Tables::btnRTPrjInitClick);
    connect(f.chkPara_SaveToEEPROM, &QCheckBox::toggled, this, [this] { chkPara_SaveToEEPROMClick(); });
    connect(f.chkParaSliderChgEn, &QCheckBox::toggled, this, [this] { chkParaSliderChgEnClick(); });
    f.edtParaSetVal->installEventFilter(this);
}

void Tables::wireDispatcher(Dispatcher &d) {
    d.jobs[DispatchJob::JobCmdTable] = [this] { JobCmdTable(); };
    d.jobs[DispatchJob::JobAssignMonitorTable] = [this] { JobAssignMonitorTable(); };
    d.jobs[DispatchJob::JobParaTable] = [this] { JobParaTable(); };
    d.jobs[DispatchJob::JobRTPrjTable] = [this] { JobRTPrjTable(); };
    d.EndSetValueFlash = [this] { EndSetValueFlash(); };
    d.ShowValueBits = [this] { ShowValueBits(); };
    d.ShowRegDetail = [this] { ShowRegDetail(); };
}

bool Tables::eventFilter(QObject *watched, QEvent *event) {
    // Neither the keys of the set-value edit nor the double click are
    // consumed: the control's own handling follows.
    if (watched == m_frm.edtParaSetVal && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        edtParaSetValKeyDown(key);
        if (key == Qt::Key_Return || key == Qt::Key_Enter) edtParaSetValKeyPress(13);
    } else if (watched == m_frm.lblAssignMonitor_HistVal && event->type() == QEvent::MouseButtonDblClick) {
        lblAssignMonitor_HistValDblClick();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kel
