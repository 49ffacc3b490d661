#pragma once
// The main window of kelGUI: its widget tree, captions and hints, the table
// headers set at start-up, the view switching and the resize layout.
//
// Access pattern for the rest of the program:
//  - every control named by the window's design is a public member with that
//    name, and its objectName is the same text (so tests can findChild it);
//  - string grids are GridView* members; their cells live in
//    `sgX->grid()` (a TextGrid; row 0 = header row);
//  - tab sheets (`tsX`) are plain QWidget pages of a PageControl (`pgcX`);
//    show or hide a tab with pgcX->setTabVisible(tsX, bool), bring a page to
//    the front with pgcX->setActivePage(tsX); PageControl::pageChanged
//    reports real changes only;
//  - menu items (`miX`) are QAction*, the four menus QMenu*;
//  - event semantics: connect combo handlers to QComboBox::activated (code
//    that sets the selection runs no handler), check-box handlers to
//    QCheckBox::toggled (a change in code runs them as a click would),
//    buttons to clicked, grids to GridView::click / dblClick / keyDown,
//    menu items to QAction::triggered;
//  - calls from this window into other parts of the program are the
//    std::function hooks below; an empty hook does nothing.
//
// The window wires itself only what its own logic owns: the eight view
// buttons and their menu twins, miFunc_RegLib, miFunc_Scope, the miView_*
// items, miFile_Quit, the close requests of pgcView and pgcOutput,
// pgcView's page change, the double click on the alarm pane and the resize
// layout. Everything else (btnLink, miDevice_Link, the generators, the
// tables, tmrHeartbeat ...) is connected by the application.

#include "Colors.h"
#include "FormLayout.h"
#include "GridView.h"
#include "PageControl.h"
#include "Widgets.h"

#include "Edition.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QGroupBox>
#include <QIcon>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <array>
#include <functional>

class QCustomPlot;

namespace kel {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const Edition &edition, QWidget *parent = nullptr);
    ~MainWindow() override;

    const Edition &edition() const { return m_edition; }

    // ---------------------------------------------------------------- hooks
    // SelectRegRow of the selection logic, for the list of a value view.
    std::function<bool(TextGrid &)> selectRegRow;
    std::function<void()> applyPlotColors;        // plot page shown
    std::function<void()> updateScopeColors;      // scope page shown
    std::function<void()> applyScopeColors;       // resize layout
    std::function<void()> onColorTrigChannelBox;  // InitTables: colour the trigger-channel box
    std::function<void()> onCloseEditorLibrary;   // miFile_Quit: close the library open in the editor
    std::function<void()> onCloseQuery;           // the window is closing (close sequence)

    // ------------------------------------------------------ start-up pieces
    void InitTables();
    void InitBitGrid();

    // --------------------------------------------------------- view logic
    void rzbtnPrmsClick();
    void rzbtnStateClick();
    void rzbtnPlotClick();
    void rzbtnSlaveSetClick();
    void rzbtnNormalStateClick();
    void rzbtnALmListClick();
    void rzbtnSpcFunc1Click();
    void rzbtnSpcFunc2Click();
    void miFunc_RegLibClick();
    void miFunc_ScopeClick();
    void miView_RegLibClick();
    void miView_ScopeDataClick();
    void miView_OperInfoClick();
    void miView_StateListClick();
    void miFile_QuitClick();
    void pgcViewChange();
    void pgcViewClose();
    void pgcOutputClose();
    // Resize layout: gathers the widths, computes and applies them.
    void FormCanResize();
    FormLayoutInput layoutInput() const;
    void applyLayout(const FormLayout &l);

    // The window's design size is its outer size, frame included: the client
    // size is that minus the frame the window system adds, applied again once
    // the frame is known, until the user resizes the window.
    static constexpr QSize kDesignSize{1024, 768};
    static QSize clientSizeFor(const QSize &outer, const QSize &frameExtra) { return outer - frameExtra; }
    void keepOuterDesignSize();

    // The longest texts the columns, panes and labels are sized for: each
    // pattern with its '#' filled by one digit, all the same, in turn (the
    // widest digit depends on the font).
    static QStringList filled(const QString &pattern, const QString &digits = QStringLiteral("0123456789"));
    static QString hexDigits() { return QStringLiteral("0123456789ABCDEF"); }
    static QStringList longestDecimal() { return filled(QStringLiteral("-##########")); }
    static QStringList longestHex() { return filled(QStringLiteral("########"), hexDigits()); }
    // Column 0 of the bit view: the two words, and the value of a 32-bit
    // integer or of a single such as -123456.7890625.
    static QStringList longestBitCaption() {
        return filled(QStringLiteral("H 0x####"), hexDigits()) + filled(QStringLiteral("L 0x####"), hexDigits()) +
               filled(QStringLiteral("D -##########")) + filled(QStringLiteral("D -######.#######"));
    }
    // Width of a bit column that shows its digit centred.
    int bitDigitWidth() const;
    void fitLibraryColumns(GridView *g);
    static QStringList longestLogTime() { return filled(QStringLiteral("##:##:##")); }
    static QStringList longestCursorReadout(const QString &name) {
        return filled(name + QStringLiteral("=############ Δ=############"));
    }

    // The eight view tabs of pgcView and the two others, in order.
    QList<QWidget *> viewTabs() const;
    QList<QPushButton *> viewButtons() const;
    // Every button of the window: the push buttons and the window's own tool
    // buttons (named "btn..."), not the buttons inside page controls, tab bars
    // or the menu bar.
    QList<QAbstractButton *> windowButtons() const;

    // ================================================= controls: window
    QTimer *tmrHeartbeat;           // 5 ms, started by the application
    QList<QIcon> imlImageList;      // 2 "tips", 4 "ok", 6 "error"

    QMenuBar *mmKEL;
    QMenu *miFile, *miView, *miDevice, *miFunc;
    QAction *miFile_GenManaul, *miFile_GenPanelList, *miFile_Quit;
    QAction *miView_RegLib, *miView_ScopeData, *miView_OperInfo, *miView_StateList;
    QAction *miDevice_Link, *miDevice_Set;
    QAction *miFunc_Scope, *miFunc_RegLib, *miFunc_Para, *miFunc_RTPrj, *miFunc_Plot;
    QAction *miFunc_NormalState, *miFunc_AlmList, *miFunc_SF1, *miFunc_SF2;

    QStatusBar *stbState;
    StatusPane *stpnLinkTime;
    QProgressBar *pbProgBar;
    StatusPane *stpnSlaveState, *stpnSlaveAlarm, *rzspRegInfo;

    // ========================================== left: view buttons, panel
    Panel *rzszpnlLeft;
    QComboBox *cbbSlave;
    QPushButton *btnLink;
    QPushButton *rzbtnPrms, *rzbtnState, *rzbtnPlot, *rzbtnSlaveSet;
    QPushButton *rzbtnNormalState, *rzbtnALmList, *rzbtnSpcFunc1, *rzbtnSpcFunc2;
    Panel *rzszpnl3;                                    // operator panel
    QPushButton *btnF1, *btnF2, *btnF3, *btnF4, *btnF5, *btnF6;
    Panel *stbFlag1, *stbFlag2;
    Led *ledGreen, *ledYellow, *ledRed, *ledBlue, *ledPink;
    SegmentDisplay *ssiBlue, *ssiRed, *ssaGreen;
    NumEdit *edtVKeyVal;                                // hidden

    // ====================================================== view area
    Panel *pnlView;
    PageControl *pgcView;
    QWidget *tsPara, *tsRTPrj, *tsPlot, *tsScope, *tsRegLib, *tsSlave;
    QWidget *tsAlmList, *tsNormalState, *tsSpcWindow1, *tsSpcWindow2, *tsBuf;

    // tsPara: parameter list
    GridView *sgPara;
    Panel *rzpnlPara_Oper;
    QTreeWidget *trPara;
    QPushButton *btnParaUpdate;
    QCheckBox *chkPara_UpdateAfterSlct, *chkPara_UpdateAfterModi;
    QLabel *lblPara_SlctCnt;
    QCheckBox *chbParaSlctAll;                          // hidden, disabled
    QPushButton *btnParaInit;                           // hidden
    QGroupBox *grpImportPrm;
    QPushButton *btnParaBackup, *btnParaBakOpen, *btnParaComparison, *btnParaImport;
    QLineEdit *edtParaBakFilePath;
    QLabel *lblParaBakFileMidiTime;

    // tsRTPrj: state list
    GridView *sgRTPrj;
    Panel *pnlWatch_Oper;
    QTreeWidget *trRTPrj;
    QPushButton *btnRTPrjUpdate;
    QCheckBox *chkRTPrj_UpdateAfterSlct, *chbRTPrj_MultiWatch;
    QLabel *lblRTPrj_SlctCnt;
    QCheckBox *chbRTPrjSlctAll;                         // hidden, disabled
    QPushButton *btnRTPrjInit;                          // hidden
    QPushButton *btnRTPrjAddOnetoWatching, *btnRTPrjAddtoWatching;       // hidden
    QPushButton *btnjDelRTPrjWatching, *btnjDelAllRTPrjWatching;        // hidden

    // tsPlot: real-time plot
    QCustomPlot *pltPlot;
    QPushButton *btnPlot_Single, *btnPlot_Normal, *btnPlot_Auto;
    QCheckBox *chbPlot_Monitor;
    QToolButton *btnPlot_Reset, *btnPlot_Resume, *btnPlot_Save;      // the last two hidden
    StatusPane *stpnPlot_State;
    NumEdit *edtPlot_DataLen, *edtPlot_ErrLen, *edtPlot_TrgValHigh, *edtPlot_TrgValLow;
    QComboBox *cbbPlot_TrgCh;
    Panel *stbPlot_Ch1, *stbPlot_Ch2, *stbPlot_Ch3, *stbPlot_Ch4;
    Panel *stbPlot_Ch1Sel, *stbPlot_Ch2Sel, *stbPlot_Ch3Sel, *stbPlot_Ch4Sel;
    QCheckBox *chbPlot_Ch1, *chbPlot_Ch2, *chbPlot_Ch3, *chbPlot_Ch4;
    QComboBox *cbbPlot_Ch1, *cbbPlot_Ch2, *cbbPlot_Ch3, *cbbPlot_Ch4;
    StatusPane *stpnPlot_Ch1Val, *stpnPlot_Ch2Val, *stpnPlot_Ch3Val, *stpnPlot_Ch4Val;
    Panel *stbPlot_XStatus;
    StatusPane *stpnPlot_PosCursor1;

    // tsScope: oscilloscope
    QCustomPlot *iscpScope;
    QPushButton *btnScope;
    QToolButton *btnScope_Cursor, *btnScope_Editor;

    // tsRegLib: library editor
    GridView *sgRegLib;
    QCheckBox *chbRegLibSlctAll;
    QLabel *lblNowRegRecPos;
    QPushButton *btnRegLibUpdate, *btnRegLibApp, *btnNewRegLibFile, *btnSavAsRegLibFile;
    QPushButton *btnClrRegLibFile, *btnClsRegLibFile, *btnOpenRegLibFile;
    QComboBox *cbbRegLibFileName;
    StatusPane *stpnRegLibState, *stpnRegFileModiTime, *stpnOperInfo;

    // tsSlave: settings
    PageControl *pgcSlave;
    QWidget *tsSlave_1, *tsOption, *tsIAP;
    Panel *szpnlCommSet;
    QComboBox *comcbbPort, *comcbbBaudRate, *comcbbDataBits, *comcbbStopBits, *comcbbParity;
    QCheckBox *chbAutoBaudRate;
    QPushButton *btnSearchSComm;
    QLabel *lblSlv1_ComParams;
    Panel *szpnlSlaveSet;
    NumEdit *edtSlave_setAddr, *edtSlave_setRetry, *edtSlave_setPeriod;
    QComboBox *cbbSlave_setProtocol;                    // hidden
    NumEdit *edtSlave_setCtrlAddr, *edtSlave_setCtrlLen;
    NumEdit *edtSlave_setEEPROMCtrlAddr, *edtVKeyRegAddr;                    // hidden
    NumEdit *edtSlave_setAlarmListAddr, *edtSlave_setStateListAddr;          // hidden
    GridView *sgSlaveInfo;
    QPushButton *btnSlaveInfoUpdate;
    QGroupBox *grpbx2;                                  // hidden sine-table group
    NumEdit *edtSinTabLen, *edtSinTabQ;
    QPushButton *btnBuildSinTab;
    // tsOption: panel bindings
    NumEdit *edtBlueSegm, *edtRedSegm, *edtGreenSegm, *edtAnalogOut1, *edtAnalogOut2;
    QLabel *lblBlueSegm, *lblRedSegm, *lblGreenSegm, *lblAnalogOut1, *lblAnalogOut2;
    NumEdit *edtBSliderAddr, *edtRSliderAddr, *edtGSliderAddr;
    NumEdit *edtBSliderMin, *edtRSliderMin, *edtGSliderMin;
    NumEdit *edtBSliderMax, *edtRSliderMax, *edtGSliderMax;
    // tsIAP: firmware update
    QComboBox *cbbIAP_hexFileName;
    QPushButton *btnIAP_selHexFile, *btnIAP_Prog;
    QLabel *lblIAP_Cnt, *lblHexRec_Cnt;
    QProgressBar *pbIAP_Prog;                           // hidden until the first update
    QTextEdit *redtIAP_InfoOutput, *redtIAP_hexFiletBuf;   // the buffer hidden
    StatusPane *stpnIAP_hexFileInfo, *stpnIAP_hexFileModiTime;

    // tsAlmList, tsNormalState, special-function windows, tsBuf
    GridView *sgSlaveAlarm;
    QPushButton *btnClrAlarm;
    GridView *sgNormalMonitor;
    GridView *sgSpcWindow1, *sgSpcWindow2;
    QPushButton *btnS1F1, *btnS1F2, *btnS1F3, *btnS2F1, *btnS2F2, *btnS2F3;   // S1F2, S2F2 hidden
    QProgressBar *pbSpcProgBar1, *pbSpcProgBar2;       // hidden
    StatusPane *rzspSpcProgBar1Val, *rzspSpcProgBar2Val;
    QPushButton *btnImportPrm2;
    QTextEdit *redtBuf;

    // ================================================= operation area
    Panel *szpnlOper;
    PageControl *pgcOper;
    QWidget *tsAssignMonitor, *tsRegLibSet, *tsRegLibInput, *tsPlotOpt, *tsScopeOpt;
    QWidget *tsParaBak, *tsCmd, *tsRegInfo;

    // tsAssignMonitor: common parameters
    GridView *sgAssignMonitor;
    ElidedLabel *lblAssignMonitor_HistVal;
    QCheckBox *chbAssignMonitor_SlctAll, *chbAssignMonitor_MultiWatch;

    // tsRegLibSet: record editor
    QLineEdit *lbledtRegName, *lbledtRegAliasName, *lbledtRegUnit, *lbledtRegGroup, *lbledtRegRemark;
    NumEdit *edtRegSize, *edtRegAddr, *edtRegVAddr, *edtRegMinVal, *edtRegDftVal, *edtRegMaxVal;
    QComboBox *cbbRegWatchMode;
    QCheckBox *chbRegName, *chbRegAliasName, *chbRegSize, *chbRegAddr, *chbRegVAddr, *chbRegMinVal;
    QCheckBox *chbRegDftVal, *chbRegMaxVal, *chbRegWatchMode, *chbRegUnit, *chbRegGroup, *chbRegRemark;
    QLabel *lblPhyAddr;
    QPushButton *btnDelRegRec, *btnNewRegRec, *btnModiRegRec;
    QCheckBox *chkLib_ModiSlcts;

    // tsRegLibInput: register import and source export
    QTextEdit *redtRegLibInputBuf;
    QComboBox *cbbRegInfoFileName;
    QPushButton *btnOpenRegInfoFile, *btnRegLibInput, *btnRegLibBufClr, *btnClrComment;
    QCheckBox *chbRegInfoAutoReload, *chbRegLibClr, *chkGenEEPROMAddr;
    QPushButton *btnRegFileOrder, *btnGenLiteRegsFile;  // the latter hidden, disabled

    // tsPlotOpt: plot options
    PageControl *pgcPlotOpt;
    QWidget *tsPlotState, *tsPlotOpt_Math, *tsPlotOpt_Filter, *tsPlotOpt_Bit;
    QWidget *tsPlotOpt_Range, *tsPlotOpt_Zoom, *tsPlotData;   // tsPlotData's tab hidden
    GridView *sgPlotState, *sgPlotData;
    StatusPane *stpnPlot_DataLen, *stpnPlot_XTime, *stpnPlot_TotalDataNB, *stpnPlot_TotalXTime;
    StatusPane *stpnPlot_DataIndx, *stpnPlot_TrgCh, *stpnPlot_TrgVal;
    QComboBox *cbbPlot_Ch1_Math, *cbbPlot_Ch2_Math, *cbbPlot_Ch3_Math, *cbbPlot_Ch4_Math;
    NumEdit *edtPlot_Ch1_Math, *edtPlot_Ch2_Math, *edtPlot_Ch3_Math, *edtPlot_Ch4_Math;
    QCheckBox *chbPlot_Ch1_Sign, *chbPlot_Ch2_Sign, *chbPlot_Ch3_Sign, *chbPlot_Ch4_Sign;
    QComboBox *cbbPlot_CH1_OperOpt, *cbbPlot_CH2_OperOpt, *cbbPlot_CH3_OperOpt, *cbbPlot_CH4_OperOpt;
    NumEdit *edtPlot_Ch1_Kalm_Q, *edtPlot_Ch2_Kalm_Q, *edtPlot_Ch3_Kalm_Q, *edtPlot_Ch4_Kalm_Q;
    NumEdit *edtPlot_Ch1_Kalm_R, *edtPlot_Ch2_Kalm_R, *edtPlot_Ch3_Kalm_R, *edtPlot_Ch4_Kalm_R;
    QCheckBox *chbPlot_CH1_BitEn, *chbPlot_CH2_BitEn, *chbPlot_CH3_BitEn, *chbPlot_CH4_BitEn;
    NumEdit *edtPlot_CH1_BitMask, *edtPlot_CH2_BitMask, *edtPlot_CH3_BitMask, *edtPlot_CH4_BitMask;
    NumEdit *edtPlot_CH1_BitShift, *edtPlot_CH2_BitShift, *edtPlot_CH3_BitShift, *edtPlot_CH4_BitShift;
    QCheckBox *chbPlot_AutoSpan;
    NumEdit *edtPlot_X_Min, *edtPlot_X_Span;
    NumEdit *edtPlot_CH1_Min, *edtPlot_CH2_Min, *edtPlot_CH3_Min, *edtPlot_CH4_Min;
    NumEdit *edtPlot_CH1_Span, *edtPlot_CH2_Span, *edtPlot_CH3_Span, *edtPlot_CH4_Span;
    QPushButton *btnPlot_X_RstRange;
    QPushButton *btnPlot_CH1_RstRange, *btnPlot_CH2_RstRange, *btnPlot_CH3_RstRange, *btnPlot_CH4_RstRange;
    QRadioButton *rbPlot_X_Span, *rbPlot_CH1_Span, *rbPlot_CH2_Span, *rbPlot_CH3_Span, *rbPlot_CH4_Span;
    QDial *iknbPlot_Span;
    NumEdit *edtPlot_X_SpanScale;
    NumEdit *edtPlot_CH1_SpanScale, *edtPlot_CH2_SpanScale, *edtPlot_CH3_SpanScale, *edtPlot_CH4_SpanScale;
    QPushButton *btnPlot_Span;

    // tsScopeOpt: oscilloscope options
    PageControl *pgcScopeOpt;
    QWidget *tsScopeOpt_Gen, *tsScopeOpt_Bit;
    QCheckBox *chbScope_Ch1, *chbScope_Ch2, *chbScope_Ch3, *chbScope_Ch4;
    QComboBox *cbbScope_Ch1, *cbbScope_Ch2, *cbbScope_Ch3, *cbbScope_Ch4;
    QComboBox *cbbScope_SecDiv, *cbbScope_TriggerSrc, *cbbScope_TriggerSlope;
    NumEdit *edtScope_TriggerLevel, *edtScope_DataLen, *edtScope_SamplesPerSec;
    QCheckBox *chbScope_TriggerAuto;
    QComboBox *cbbScope_Ch1_Math, *cbbScope_Ch2_Math, *cbbScope_Ch3_Math, *cbbScope_Ch4_Math;
    NumEdit *edtScope_Ch1_Math, *edtScope_Ch2_Math, *edtScope_Ch3_Math, *edtScope_Ch4_Math;
    QComboBox *cbbScope_CH1_VoltDiv, *cbbScope_CH2_VoltDiv, *cbbScope_CH3_VoltDiv, *cbbScope_CH4_VoltDiv;
    QComboBox *cbbScope_CH1_Coupling, *cbbScope_CH2_Coupling, *cbbScope_CH3_Coupling, *cbbScope_CH4_Coupling;
    QComboBox *cbbScope_CH1_OperOpt, *cbbScope_CH2_OperOpt, *cbbScope_CH3_OperOpt, *cbbScope_CH4_OperOpt;
    NumEdit *edtScope_CH1_BitMask, *edtScope_CH2_BitMask, *edtScope_CH3_BitMask, *edtScope_CH4_BitMask;
    NumEdit *edtScope_CH1_BitShift, *edtScope_CH2_BitShift, *edtScope_CH3_BitShift, *edtScope_CH4_BitShift;
    QLabel *lblScope_CH1_Bit, *lblScope_CH2_Bit, *lblScope_CH3_Bit, *lblScope_CH4_Bit;

    // tsParaBak, tsCmd, tsRegInfo
    GridView *sgParaBak;
    GridView *sgCmd;
    ValueSlider *isldB, *isldR, *isldG;
    NumEdit *edtBSld, *edtRSld, *edtGSld;
    QLabel *lblBSld, *lblRSld, *lblGSLd;
    QTextEdit *redtRegInfo;
    GridView *sgBit;
    GridView *sgRegInfo;                                // hidden
    NumEdit *edtBitShow;                                // hidden

    // ==================================================== output area
    Panel *szpnlOutput, *pnl6;
    PageControl *pgcOutput;
    QWidget *tsOperInfo, *tsScopeData, *tsApp_RegLib, *tsStateList;
    QTreeWidget *lvOperInfo;
    GridView *sgScopeData;
    StatusPane *stpnScope_XTime, *stpnScope_DataLen;
    GridView *sgApp_RegLib;
    QLineEdit *edtApp_RegLibFileName;
    QLabel *lblApp_RegLibFileModiTime;
    GridView *sgSlaveState;

    // ============================================ edit and panel I/O
    Panel *szpnlConnect, *szpnlIO;
    QCheckBox *chbX01, *chbX02, *chbX03, *chbX04, *chbX05, *chbX06, *chbX07, *chbX08;
    QCheckBox *chbX09, *chbX10, *chbX11, *chbX12, *chbX13, *chbX14, *chbX15;
    QCheckBox *chbY01, *chbY02, *chbY03, *chbY04, *chbY05, *chbY06, *chbY07, *chbY08, *chbY09, *chbY10;
    AnalogGauge *aoAnalogOut1, *aoAnalogOut2;
    Panel *pnlModify, *pnlSearch;
    QLineEdit *edtSearch;
    QPushButton *btnSearch;
    QGroupBox *gbxModify;
    NumEdit *edtParaSetVal;
    QPushButton *btnParaModified, *btnParaGetDft, *btnParaGetPreModi;
    QCheckBox *chkPara_SaveToEEPROM, *chkParaSliderChgEn, *chkPara_ModiSlcts;   // the batch box hidden
    NumEdit *edtPara_SliderStep;
    QPushButton *btnSaveChange, *btnFwdTest, *btnRevTest;

    // ====================================== the same, as arrays by number
    std::array<QCheckBox *, 15> chbX{};
    std::array<QCheckBox *, 10> chbY{};
    std::array<QCheckBox *, 4> chbPlot_Ch{}, chbScope_Ch{};
    std::array<QComboBox *, 4> cbbPlot_Ch{}, cbbScope_Ch{};
    std::array<Panel *, 4> stbPlot_Ch{}, stbPlot_ChSel{};
    std::array<StatusPane *, 4> stpnPlot_ChVal{};

protected:
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    enum class View { Para, State, Plot, Slave, NormalState, AlmList, Spc1, Spc2 };
    void showView(View v);
    void highlightViewButton(QPushButton *b);

    void buildMenu();
    void buildStatusBar();
    void buildLeft(QWidget *parent);
    void buildViewArea(QWidget *parent);
    void buildParaPage();
    void buildStatePage();
    void buildPlotPage();
    void buildScopePage();
    void buildRegLibPage();
    void buildSlavePage();
    void buildOtherViewPages();
    void buildOperArea(QWidget *parent);
    void buildPlotOptPage();
    void buildScopeOptPage();
    void buildOutputArea(QWidget *parent);
    void buildConnectArea(QWidget *parent);
    void buildImageList();
    void wireViewLogic();
    void scheduleLayout();
    void fitTextWidths();
    bool event(QEvent *e) override;

    Edition m_edition;
    bool m_layoutPending = false;
    bool m_keepOuterSize = true;
    QSize m_clientSize;
};

}  // namespace kel
