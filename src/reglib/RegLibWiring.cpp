// Connects the library page, the record page and the source page of the
// window to the editor, and the library update to the dispatcher.

#include "RegLibEditor.h"

#include "Dispatcher.h"
#include "MainWindow.h"

#include <QEvent>
#include <QKeyEvent>

namespace kel {

namespace {

// Each hint pairs a pointer to a MainWindow button member with its text, so one table both sets up
// the buttons here and lets showHint find a widget's text by comparing the resolved pointers.
struct Hint {
    QPushButton *MainWindow::*button;
    const char16_t *text;
};

const Hint kHints[] = {
    {&MainWindow::btnRegLibUpdate, u"从下位机读取寄存器信息"},
    {&MainWindow::btnRegLibApp, u"将打开的寄存器库应用为工作库"},
    {&MainWindow::btnNewRegLibFile, u"新建一个寄存器库文件"},
    {&MainWindow::btnSavAsRegLibFile, u"将打开的寄存器库文件另存为..."},
    {&MainWindow::btnClrRegLibFile, u"清空打开的寄存器库"},
    {&MainWindow::btnClsRegLibFile, u"关闭寄存器库"},
    {&MainWindow::btnOpenRegLibFile, u"打开寄存器库"},
    {&MainWindow::btnOpenRegInfoFile, u"寻找寄存器库资源文件(.c文件)"},
    {&MainWindow::btnRegLibInput, u"解析资源文件并添加到寄存器库"},
    {&MainWindow::btnRegLibBufClr, u"清空缓冲区中的内容"},
    {&MainWindow::btnClrComment, u"清除缓冲区的注释部分"},
};

}  // namespace

void RegLibEditor::wireWindow() {
    MainWindow &f = m_frm;

    // Library page.
    connect(f.btnNewRegLibFile, &QPushButton::clicked, this, [this] { btnNewRegLibFileClick(); });
    connect(f.btnOpenRegLibFile, &QPushButton::clicked, this, [this] { btnOpenRegLibFileClick(); });
    connect(f.btnSavAsRegLibFile, &QPushButton::clicked, this, [this] { btnSavAsRegLibFileClick(); });
    connect(f.btnClsRegLibFile, &QPushButton::clicked, this, [this] { btnClsRegLibFileClick(); });
    connect(f.btnClrRegLibFile, &QPushButton::clicked, this, [this] { btnClrRegLibFileClick(); });
    // QComboBox::activated fires only on a user's choice, not on setCurrentIndex, so filling or
    // selecting the combo in code does not reopen a library.
    connect(f.cbbRegLibFileName, &QComboBox::activated, this, [this](int) { cbbRegLibFileNameChange(); });
    // The firmware-file combo's change runs the library combo's handler, which
    // looks at the library combo only.
    if (f.cbbIAP_hexFileName)
        connect(f.cbbIAP_hexFileName, &QComboBox::activated, this, [this](int) { cbbRegLibFileNameChange(); });
    connect(f.sgRegLib, &GridView::click, this, [this] { sgRegLibClick(); });
    connect(f.sgRegLib, &GridView::dblClick, this, [this] { sgRegLibDblClick(); });
    // The filter gives the grid's KeyRelease events to sgRegLibKeyUp through eventFilter.
    f.sgRegLib->installEventFilter(this);
    // toggled also fires when the box is checked or unchecked from code, so the select-all handler
    // runs for those changes as well.
    connect(f.chbRegLibSlctAll, &QCheckBox::toggled, this, [this] { chbRegLibSlctAllClick(); });
    connect(f.btnRegLibUpdate, &QPushButton::clicked, this, [this] { btnRegLibUpdateClick(); });
    connect(f.btnRegLibApp, &QPushButton::clicked, this, [this] { btnRegLibAppClick(); });

    // Record page.
    connect(f.btnNewRegRec, &QPushButton::clicked, this, [this] { btnNewRegRecClick(); });
    connect(f.btnDelRegRec, &QPushButton::clicked, this, [this] { btnDelRegRecClick(); });
    connect(f.btnModiRegRec, &QPushButton::clicked, this, [this] { btnModiRegRecClick(); });

    // Source page. Cutting comments waits for the first connect.
    connect(f.btnOpenRegInfoFile, &QPushButton::clicked, this, [this] { btnOpenRegInfoFileClick(); });
    connect(f.cbbRegInfoFileName, &QComboBox::activated, this, [this](int) { cbbRegInfoFileNameChange(); });
    connect(f.btnRegLibInput, &QPushButton::clicked, this, [this] { btnRegLibInputClick(); });
    connect(f.btnRegLibBufClr, &QPushButton::clicked, this, [this] { btnRegLibBufClrClick(); });
    connect(f.btnClrComment, &QPushButton::clicked, this, [this] { btnClrCommentClick(); });
    f.btnClrComment->setEnabled(false);
    connect(f.btnRegFileOrder, &QPushButton::clicked, this, [this] { btnRegFileOrderClick(); });
    connect(f.btnGenLiteRegsFile, &QPushButton::clicked, this, [this] { btnGenLiteRegsFileClick(); });
    // A QTextEdit receives mouse presses on its viewport, not on the widget itself, so the filter
    // goes on each viewport, and eventFilter compares against the viewports.
    for (QTextEdit *e : sourceWatchers()) e->viewport()->installEventFilter(this);

    // Button hints.
    for (const Hint &h : kHints) {
        // Every listed button is dereferenced without a check, so each must exist; mouse tracking
        // makes MouseMove arrive without a pressed button, so the hint follows the pointer.
        QPushButton *b = f.*(h.button);
        b->setMouseTracking(true);
        b->installEventFilter(this);
    }

    // Runs once after wiring, so the selection count starts from the grid as it stands.
    CountRegLibSelection();
}

// The dispatcher calls this entry; JobRegLibUpdate returns at once unless an update was requested
// and the library page is showing.
void RegLibEditor::wireDispatcher(Dispatcher &d) { d.jobs[DispatchJob::JobRegLibUpdate] = [this] { JobRegLibUpdate(); }; }

// A widget that is not in the table, such as the grid or a text viewport that also reaches here on
// Enter, leaves the caption as it was.
void RegLibEditor::showHint(QWidget *button) {
    for (const Hint &h : kHints)
        if (m_frm.*(h.button) == button) {
            m_frm.stpnOperInfo->setCaption(QString::fromUtf16(h.text));
            return;
        }
}

QList<QTextEdit *> RegLibEditor::sourceWatchers() const {
    return {m_frm.redtRegLibInputBuf, m_frm.redtBuf, m_frm.redtIAP_InfoOutput, m_frm.redtIAP_hexFiletBuf};
}

// Nothing is consumed: every event goes on to QObject::eventFilter, which returns false, so the
// watched widgets still handle their clicks, keys and moves.
bool RegLibEditor::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        for (QTextEdit *e : sourceWatchers())
            if (watched == e->viewport()) {
                redtRegLibInputBufMouseDown();
                // This break only leaves the loop over the viewports; the reload check runs at
                // most once per press.
                break;
            }
        break;
    case QEvent::KeyRelease:
        if (watched == m_frm.sgRegLib) {
            const auto *k = static_cast<QKeyEvent *>(event);
            // Auto-repeated releases are skipped, so holding a key runs the key handler once, on
            // the real release.
            if (!k->isAutoRepeat()) sgRegLibKeyUp(k->key());
        }
        break;
    case QEvent::MouseMove:
    case QEvent::Enter:
        if (auto *w = qobject_cast<QWidget *>(watched)) showHint(w);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kel
