/*
 * Checks the main window's construction, start values, menus, grid headers, view switching, tab
 * closing, quit order and sizing. Most tests use a fixture that builds a fresh MainWindow for the
 * current edition, runs InitTables, shows it, waits until it is exposed and then processes pending
 * events once. Several window members are callables, such as selectRegRow, applyPlotColors,
 * onCloseQuery and onCloseEditorLibrary. Tests replace them with lambdas that count calls or
 * record their order, which shows when and how often the window invokes them. Small helpers read a
 * grid's header row or a column and classify the style of a view button.
 */
#include "MainWindow.h"

#include "QtPrint.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <qcustomplot.h>

using namespace kel;

namespace {

// Every control of the window, by the name it carries.
const char *const kControlNames =
    "tmrHeartbeat mmKEL miFile miView miDevice miFunc miFile_GenManaul miFile_GenPanelList miFile_Quit "
    "miView_RegLib miView_ScopeData miView_OperInfo miView_StateList miDevice_Link miDevice_Set miFunc_Scope "
    "miFunc_RegLib miFunc_Para miFunc_RTPrj miFunc_Plot miFunc_NormalState miFunc_AlmList miFunc_SF1 "
    "miFunc_SF2 stbState stpnLinkTime pbProgBar stpnSlaveState stpnSlaveAlarm rzspRegInfo rzszpnlLeft "
    "cbbSlave btnLink rzbtnPrms rzbtnState rzbtnPlot rzbtnSlaveSet rzbtnNormalState rzbtnALmList "
    "rzbtnSpcFunc1 rzbtnSpcFunc2 rzszpnl3 btnF1 btnF2 btnF3 btnF4 btnF5 btnF6 stbFlag1 stbFlag2 ledGreen "
    "ledYellow ledRed ledBlue ledPink ssiBlue ssiRed ssaGreen edtVKeyVal pnlView pgcView tsPara tsRTPrj "
    "tsPlot tsScope tsRegLib tsSlave tsAlmList tsNormalState tsSpcWindow1 tsSpcWindow2 tsBuf sgPara "
    "rzpnlPara_Oper trPara btnParaUpdate chkPara_UpdateAfterSlct chkPara_UpdateAfterModi lblPara_SlctCnt "
    "chbParaSlctAll btnParaInit grpImportPrm btnParaBackup btnParaBakOpen btnParaComparison btnParaImport "
    "edtParaBakFilePath lblParaBakFileMidiTime sgRTPrj pnlWatch_Oper trRTPrj btnRTPrjUpdate "
    "chkRTPrj_UpdateAfterSlct chbRTPrj_MultiWatch lblRTPrj_SlctCnt chbRTPrjSlctAll btnRTPrjInit "
    "btnRTPrjAddOnetoWatching btnRTPrjAddtoWatching btnjDelRTPrjWatching btnjDelAllRTPrjWatching pltPlot "
    "btnPlot_Single btnPlot_Normal btnPlot_Auto chbPlot_Monitor btnPlot_Reset btnPlot_Resume btnPlot_Save "
    "stpnPlot_State edtPlot_DataLen edtPlot_ErrLen edtPlot_TrgValHigh edtPlot_TrgValLow cbbPlot_TrgCh "
    "stbPlot_Ch1 stbPlot_Ch2 stbPlot_Ch3 stbPlot_Ch4 stbPlot_Ch1Sel stbPlot_Ch2Sel stbPlot_Ch3Sel "
    "stbPlot_Ch4Sel chbPlot_Ch1 chbPlot_Ch2 chbPlot_Ch3 chbPlot_Ch4 cbbPlot_Ch1 cbbPlot_Ch2 cbbPlot_Ch3 "
    "cbbPlot_Ch4 stpnPlot_Ch1Val stpnPlot_Ch2Val stpnPlot_Ch3Val stpnPlot_Ch4Val stbPlot_XStatus "
    "stpnPlot_PosCursor1 iscpScope btnScope btnScope_Cursor btnScope_Editor sgRegLib chbRegLibSlctAll "
    "lblNowRegRecPos btnRegLibUpdate btnRegLibApp btnNewRegLibFile btnSavAsRegLibFile btnClrRegLibFile "
    "btnClsRegLibFile btnOpenRegLibFile cbbRegLibFileName stpnRegLibState stpnRegFileModiTime stpnOperInfo "
    "pgcSlave tsSlave_1 tsOption tsIAP szpnlCommSet comcbbPort comcbbBaudRate comcbbDataBits comcbbStopBits "
    "comcbbParity chbAutoBaudRate btnSearchSComm lblSlv1_ComParams szpnlSlaveSet edtSlave_setAddr "
    "edtSlave_setRetry edtSlave_setPeriod cbbSlave_setProtocol edtSlave_setCtrlAddr edtSlave_setCtrlLen "
    "edtSlave_setEEPROMCtrlAddr edtVKeyRegAddr edtSlave_setAlarmListAddr edtSlave_setStateListAddr "
    "sgSlaveInfo btnSlaveInfoUpdate grpbx2 edtSinTabLen edtSinTabQ btnBuildSinTab edtBlueSegm edtRedSegm "
    "edtGreenSegm edtAnalogOut1 edtAnalogOut2 lblBlueSegm lblRedSegm lblGreenSegm lblAnalogOut1 "
    "lblAnalogOut2 edtBSliderAddr edtRSliderAddr edtGSliderAddr edtBSliderMin edtRSliderMin edtGSliderMin "
    "edtBSliderMax edtRSliderMax edtGSliderMax cbbIAP_hexFileName btnIAP_selHexFile btnIAP_Prog lblIAP_Cnt "
    "lblHexRec_Cnt pbIAP_Prog redtIAP_InfoOutput redtIAP_hexFiletBuf stpnIAP_hexFileInfo "
    "stpnIAP_hexFileModiTime sgSlaveAlarm btnClrAlarm sgNormalMonitor sgSpcWindow1 sgSpcWindow2 btnS1F1 "
    "btnS1F2 btnS1F3 btnS2F1 btnS2F2 btnS2F3 pbSpcProgBar1 pbSpcProgBar2 rzspSpcProgBar1Val "
    "rzspSpcProgBar2Val btnImportPrm2 redtBuf szpnlOper pgcOper tsAssignMonitor tsRegLibSet tsRegLibInput "
    "tsPlotOpt tsScopeOpt tsParaBak tsCmd tsRegInfo sgAssignMonitor lblAssignMonitor_HistVal "
    "chbAssignMonitor_SlctAll chbAssignMonitor_MultiWatch lbledtRegName lbledtRegAliasName lbledtRegUnit "
    "lbledtRegGroup lbledtRegRemark edtRegSize edtRegAddr edtRegVAddr edtRegMinVal edtRegDftVal edtRegMaxVal "
    "cbbRegWatchMode chbRegName chbRegAliasName chbRegSize chbRegAddr chbRegVAddr chbRegMinVal chbRegDftVal "
    "chbRegMaxVal chbRegWatchMode chbRegUnit chbRegGroup chbRegRemark lblPhyAddr btnDelRegRec btnNewRegRec "
    "btnModiRegRec chkLib_ModiSlcts redtRegLibInputBuf cbbRegInfoFileName btnOpenRegInfoFile btnRegLibInput "
    "btnRegLibBufClr btnClrComment chbRegInfoAutoReload chbRegLibClr chkGenEEPROMAddr btnRegFileOrder "
    "btnGenLiteRegsFile pgcPlotOpt tsPlotState tsPlotOpt_Math tsPlotOpt_Filter tsPlotOpt_Bit tsPlotOpt_Range "
    "tsPlotOpt_Zoom tsPlotData sgPlotState sgPlotData stpnPlot_DataLen stpnPlot_XTime stpnPlot_TotalDataNB "
    "stpnPlot_TotalXTime stpnPlot_DataIndx stpnPlot_TrgCh stpnPlot_TrgVal cbbPlot_Ch1_Math cbbPlot_Ch2_Math "
    "cbbPlot_Ch3_Math cbbPlot_Ch4_Math edtPlot_Ch1_Math edtPlot_Ch2_Math edtPlot_Ch3_Math edtPlot_Ch4_Math "
    "chbPlot_Ch1_Sign chbPlot_Ch2_Sign chbPlot_Ch3_Sign chbPlot_Ch4_Sign cbbPlot_CH1_OperOpt "
    "cbbPlot_CH2_OperOpt cbbPlot_CH3_OperOpt cbbPlot_CH4_OperOpt edtPlot_Ch1_Kalm_Q edtPlot_Ch2_Kalm_Q "
    "edtPlot_Ch3_Kalm_Q edtPlot_Ch4_Kalm_Q edtPlot_Ch1_Kalm_R edtPlot_Ch2_Kalm_R edtPlot_Ch3_Kalm_R "
    "edtPlot_Ch4_Kalm_R chbPlot_CH1_BitEn chbPlot_CH2_BitEn chbPlot_CH3_BitEn chbPlot_CH4_BitEn "
    "edtPlot_CH1_BitMask edtPlot_CH2_BitMask edtPlot_CH3_BitMask edtPlot_CH4_BitMask edtPlot_CH1_BitShift "
    "edtPlot_CH2_BitShift edtPlot_CH3_BitShift edtPlot_CH4_BitShift chbPlot_AutoSpan edtPlot_X_Min "
    "edtPlot_X_Span edtPlot_CH1_Min edtPlot_CH2_Min edtPlot_CH3_Min edtPlot_CH4_Min edtPlot_CH1_Span "
    "edtPlot_CH2_Span edtPlot_CH3_Span edtPlot_CH4_Span btnPlot_X_RstRange btnPlot_CH1_RstRange "
    "btnPlot_CH2_RstRange btnPlot_CH3_RstRange btnPlot_CH4_RstRange rbPlot_X_Span rbPlot_CH1_Span "
    "rbPlot_CH2_Span rbPlot_CH3_Span rbPlot_CH4_Span iknbPlot_Span edtPlot_X_SpanScale edtPlot_CH1_SpanScale "
    "edtPlot_CH2_SpanScale edtPlot_CH3_SpanScale edtPlot_CH4_SpanScale btnPlot_Span pgcScopeOpt "
    "tsScopeOpt_Gen tsScopeOpt_Bit chbScope_Ch1 chbScope_Ch2 chbScope_Ch3 chbScope_Ch4 cbbScope_Ch1 "
    "cbbScope_Ch2 cbbScope_Ch3 cbbScope_Ch4 cbbScope_SecDiv cbbScope_TriggerSrc cbbScope_TriggerSlope "
    "edtScope_TriggerLevel edtScope_DataLen edtScope_SamplesPerSec chbScope_TriggerAuto cbbScope_Ch1_Math "
    "cbbScope_Ch2_Math cbbScope_Ch3_Math cbbScope_Ch4_Math edtScope_Ch1_Math edtScope_Ch2_Math "
    "edtScope_Ch3_Math edtScope_Ch4_Math cbbScope_CH1_VoltDiv cbbScope_CH2_VoltDiv cbbScope_CH3_VoltDiv "
    "cbbScope_CH4_VoltDiv cbbScope_CH1_Coupling cbbScope_CH2_Coupling cbbScope_CH3_Coupling "
    "cbbScope_CH4_Coupling cbbScope_CH1_OperOpt cbbScope_CH2_OperOpt cbbScope_CH3_OperOpt "
    "cbbScope_CH4_OperOpt edtScope_CH1_BitMask edtScope_CH2_BitMask edtScope_CH3_BitMask "
    "edtScope_CH4_BitMask edtScope_CH1_BitShift edtScope_CH2_BitShift edtScope_CH3_BitShift "
    "edtScope_CH4_BitShift lblScope_CH1_Bit lblScope_CH2_Bit lblScope_CH3_Bit lblScope_CH4_Bit sgParaBak "
    "sgCmd isldB isldR isldG edtBSld edtRSld edtGSld lblBSld lblRSld lblGSLd redtRegInfo sgBit sgRegInfo "
    "edtBitShow szpnlOutput pnl6 pgcOutput tsOperInfo tsScopeData tsApp_RegLib tsStateList lvOperInfo "
    "sgScopeData stpnScope_XTime stpnScope_DataLen sgApp_RegLib edtApp_RegLibFileName "
    "lblApp_RegLibFileModiTime sgSlaveState szpnlConnect szpnlIO chbX01 chbX02 chbX03 chbX04 chbX05 chbX06 "
    "chbX07 chbX08 chbX09 chbX10 chbX11 chbX12 chbX13 chbX14 chbX15 chbY01 chbY02 chbY03 chbY04 chbY05 "
    "chbY06 chbY07 chbY08 chbY09 chbY10 aoAnalogOut1 aoAnalogOut2 pnlModify pnlSearch edtSearch btnSearch "
    "gbxModify edtParaSetVal btnParaModified btnParaGetDft btnParaGetPreModi chkPara_SaveToEEPROM "
    "chkParaSliderChgEn chkPara_ModiSlcts edtPara_SliderStep btnSaveChange btnFwdTest btnRevTest "    ;

// Collects row 0 of the grid's text model, one entry for each column, so comparing it to a list
// also checks the column count.
QStringList headerRow(GridView *g) {
    QStringList h;
    for (int c = 0; c < g->grid()->cols(); ++c) h << g->grid()->cell(0, c);
    return h;
}

// Collects every row of one column, header row 0 included, so a list compared with it starts with
// the header cell.
QStringList column(GridView *g, int col) {
    QStringList h;
    for (int r = 0; r < g->grid()->rows(); ++r) h << g->grid()->cell(r, col);
    return h;
}

// A view button counts as highlighted only when all three hold: bold font, clHighlight button
// colour and clWindow text colour; if any one is missing, the check fails.
bool highlighted(QPushButton *b) {
    return b->font().bold() && b->palette().color(QPalette::Button) == clHighlight &&
           b->palette().color(QPalette::ButtonText) == clWindow;
}

// Checks the opposite style, so a button that has only some of the highlight attributes passes
// neither highlighted nor plain.
bool plain(QPushButton *b) {
    return !b->font().bold() && b->palette().color(QPalette::Button) == clBtnFace &&
           b->palette().color(QPalette::ButtonText) == clWindowText;
}

}  // namespace

// Each test gets its own window, so changes one test makes to views, hooks or sizes never carry
// into the next.
class MainWindowTest : public ::testing::Test {
protected:
    // InitTables runs before show so the grids are filled before the first layout pass. Sizes and
    // positions are only final after the window system has exposed the window, and the
    // processEvents call then handles the layout and resize events that are still pending.
    void SetUp() override {
        w.InitTables();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
    }
    // Built from Edition::current(), so every fixture test checks the current edition's layout;
    // the edition 340 test builds its own window instead.
    MainWindow w{Edition::current()};
};

// findChildren with a name returns every descendant that has that objectName, so expecting exactly
// one catches both a missing control and a duplicated name. The lower bound on the name count
// catches a list that was cut short. The last checks tie member pointers to the named objects,
// including arrays whose one-based names map to zero-based indexes: chbX15 is chbX[14], and
// stbPlot_Ch3Sel is stbPlot_ChSel[2].
TEST_F(MainWindowTest, EveryNamedControlExistsOnce) {
    // SkipEmptyParts drops the empty pieces left by the run of spaces that ends the literal, which
    // would otherwise be looked up as nameless controls.
    const QStringList names = QString::fromLatin1(kControlNames).split(' ', Qt::SkipEmptyParts);
    EXPECT_GT(names.size(), 480);
    for (const QString &n : names) {
        const auto found = w.findChildren<QObject *>(n);
        EXPECT_EQ(found.size(), 1) << n.toStdString();
    }
    EXPECT_EQ(w.objectName(), "frmKelGUI");
    EXPECT_EQ(w.findChild<GridView *>("sgPara"), w.sgPara);
    EXPECT_EQ(w.findChild<QAction *>("miFile_Quit"), w.miFile_Quit);
    EXPECT_EQ(w.findChild<QCheckBox *>("chbX15"), w.chbX[14]);
    EXPECT_EQ(w.findChild<QWidget *>("stbPlot_Ch3Sel"), w.stbPlot_ChSel[2]);
}

TEST_F(MainWindowTest, StartValuesOfLinkAndLog) {
    // frameGeometry includes the title bar and borders, so the client area is smaller than 1024 x
    // 768.
    EXPECT_EQ(w.frameGeometry().size(), QSize(1024, 768));   // the outer size, frame included
    // The heartbeat has its 5 ms interval set at start but is not yet running.
    EXPECT_EQ(w.tmrHeartbeat->interval(), 5);
    EXPECT_FALSE(w.tmrHeartbeat->isActive());

    EXPECT_EQ(w.btnLink->text(), "连 接");
    EXPECT_EQ(w.btnLink->toolTip(), "通过串口连接从机");
    EXPECT_EQ(w.cbbSlave->count(), 1);
    EXPECT_EQ(w.cbbSlave->itemText(0), "请选择从机...");
    EXPECT_FALSE(w.cbbSlave->isEditable());
    EXPECT_EQ(w.lblSlv1_ComParams->text(), "COM1(115200,None,8,1) Closed");
    EXPECT_EQ(w.chbAutoBaudRate->text(), "自动");
    ASSERT_EQ(w.comcbbBaudRate->count(), 16);
    // Every one of the 16 codes must match baudRateText. The two pinned entries also fix the
    // order: code 0 is the custom entry and code 13 is 115200.
    for (int code = 0; code < 16; ++code) EXPECT_EQ(w.comcbbBaudRate->itemText(code), baudRateText(code));
    EXPECT_EQ(w.comcbbBaudRate->itemText(13), "115200");
    EXPECT_EQ(w.comcbbBaudRate->itemText(0), "Custom");
    auto items = [](QComboBox *c) {
        QStringList l;
        for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
        return l;
    };
    EXPECT_EQ(items(w.comcbbDataBits), QStringList({"5", "6", "7", "8"}));
    EXPECT_EQ(items(w.comcbbStopBits), QStringList({"1", "1.5", "2"}));
    EXPECT_EQ(items(w.comcbbParity), QStringList({"None", "Odd", "Even", "Mark", "Space"}));

    // Operation log and its icons.
    EXPECT_EQ(w.lvOperInfo->columnCount(), 2);
    EXPECT_EQ(w.lvOperInfo->headerItem()->text(0), "标识");
    EXPECT_EQ(w.lvOperInfo->headerItem()->text(1), "内容");
    // Only a lower bound here, because the width may grow with the rendered font, while the
    // content column keeps an exact width.
    EXPECT_GE(w.lvOperInfo->columnWidth(0), 72);   // wider where the rendered font needs it
    EXPECT_EQ(w.lvOperInfo->columnWidth(1), 112);
    EXPECT_TRUE(w.lvOperInfo->isHeaderHidden());
    EXPECT_EQ(w.lvOperInfo->selectionBehavior(), QAbstractItemView::SelectRows);
    // At least seven icons are required because indexes 2, 4 and 6 are read. Rendering each one at
    // 16 pixels and comparing the images pairwise checks that the three log icons really differ.
    ASSERT_GE(w.imlImageList.size(), 7);
    const QImage tips = w.imlImageList[2].pixmap(16).toImage();
    const QImage ok = w.imlImageList[4].pixmap(16).toImage();
    const QImage error = w.imlImageList[6].pixmap(16).toImage();
    EXPECT_NE(tips, ok);
    EXPECT_NE(ok, error);
    EXPECT_NE(tips, error);

    // Status bar.
    EXPECT_TRUE(w.pbProgBar->isHidden());
    EXPECT_EQ(w.pbProgBar->width(), 250);
    EXPECT_EQ(w.stpnSlaveState->toolTip(), "点击查看状态列表");
    EXPECT_EQ(w.stpnSlaveAlarm->toolTip(), "点击查看报警列表");
    EXPECT_EQ(w.stpnSlaveAlarm->blinkColor(), clHighlightText);
    EXPECT_EQ(w.rzspRegInfo->toolTip(), "点击查看状态列表");
    // Compares positions in the list that findChildren returns for the status bar, so the
    // link-time pane must come before the register-info pane.
    EXPECT_EQ(w.stbState->findChildren<QWidget *>().indexOf(w.stpnLinkTime) <
                  w.stbState->findChildren<QWidget *>().indexOf(w.rzspRegInfo),
              true);
    // Masks the alignment so only the horizontal-centre flag is tested, whatever vertical flag is
    // also set.
    EXPECT_EQ(w.stpnLinkTime->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

TEST_F(MainWindowTest, SettingsPageEdits) {
    EXPECT_EQ(w.pgcView->pageCaption(w.tsSlave), "设 置");
    EXPECT_EQ(w.pgcSlave->pageCaption(w.tsSlave_1), "从机");
    EXPECT_EQ(w.pgcSlave->pageCaption(w.tsOption), "选项");
    EXPECT_TRUE(w.pgcSlave->isTabVisible(w.tsIAP));
    struct EditCase {
        NumEdit *edit;
        double value, lo, hi;
        bool hidden;
    };
    // Used as plus and minus bound for the slider limit edits, which accept signed values.
    const double big = 999999999;
    // Each row holds the edit, its start value, its minimum, its maximum and whether it starts
    // hidden.
    const EditCase edits[] = {
        {w.edtSlave_setAddr, 1, 1, 255, false},         {w.edtSlave_setRetry, 1, 1, 255, false},
        {w.edtSlave_setPeriod, 100, 50, 5000, false},   {w.edtSlave_setCtrlAddr, 7, 0, 65535, false},
        {w.edtSlave_setCtrlLen, 1, 1, 4, false},        {w.edtSlave_setEEPROMCtrlAddr, 5, 0, 65535, true},
        {w.edtBlueSegm, 112, 0, 65535, false},          {w.edtRedSegm, 112, 0, 65535, false},
        {w.edtGreenSegm, 106, 0, 65535, false},         {w.edtAnalogOut1, 112, 0, 65535, false},
        {w.edtAnalogOut2, 112, 0, 65535, false},        {w.edtBSliderAddr, 176, 0, 65535, false},
        {w.edtRSliderAddr, 176, 0, 65535, false},       {w.edtGSliderAddr, 176, 0, 65535, false},
        {w.edtBSliderMin, -3000, -big, big, false},     {w.edtRSliderMax, 3000, -big, big, false},
    };
    // Every listed edit must also have range checking on and accept integers only; SCOPED_TRACE
    // names the edit in a failure.
    for (const auto &e : edits) {
        SCOPED_TRACE(e.edit->objectName().toStdString());
        EXPECT_EQ(e.edit->value(), e.value);
        EXPECT_EQ(e.edit->min(), e.lo);
        EXPECT_EQ(e.edit->max(), e.hi);
        EXPECT_TRUE(e.edit->rangeChecking());
        EXPECT_TRUE(e.edit->integerOnly());
        EXPECT_EQ(e.edit->isHidden(), e.hidden);
    }
    EXPECT_EQ(w.edtVKeyRegAddr->value(), 6);
    EXPECT_EQ(w.edtSlave_setAlarmListAddr->value(), 10);
    EXPECT_EQ(w.edtSlave_setStateListAddr->value(), 11);
    // The static_casts give the braced list a single element type so it can be iterated as QWidget
    // pointers.
    for (QWidget *h : {static_cast<QWidget *>(w.edtVKeyRegAddr), static_cast<QWidget *>(w.edtSlave_setAlarmListAddr),
                       static_cast<QWidget *>(w.edtSlave_setStateListAddr),
                       static_cast<QWidget *>(w.cbbSlave_setProtocol), static_cast<QWidget *>(w.grpbx2)})
        EXPECT_TRUE(h->isHidden()) << h->objectName().toStdString();
    EXPECT_EQ(w.cbbSlave_setProtocol->currentText(), "Modbus:RTU");
    for (QLabel *u : {w.lblBlueSegm, w.lblRedSegm, w.lblGreenSegm, w.lblAnalogOut1, w.lblAnalogOut2, w.lblBSld,
                      w.lblRSld, w.lblGSLd})
        EXPECT_EQ(u->text(), "*");
    // The sine-table group sits on the first settings page in this edition.
    EXPECT_TRUE(w.tsSlave_1->isAncestorOf(w.grpbx2));
}

// No fixture and no InitTables or show: only what the constructor sets for edition 340 is checked.
// grpbx2 passes isHidden here only if it was hidden explicitly, since isHidden does not depend on
// whether its window is shown. In this edition the group moves to the plot options page.
TEST(MainWindowEdition, Earlier340Layout) {
    MainWindow w(Edition::edition340());
    EXPECT_EQ(w.pgcSlave->pageCaption(w.tsSlave_1), "从机一");
    EXPECT_FALSE(w.pgcSlave->isTabVisible(w.tsIAP));
    EXPECT_TRUE(w.tsPlotOpt->isAncestorOf(w.grpbx2));
    EXPECT_TRUE(w.grpbx2->isHidden());
}

// The selection-count and history labels start with "...", and the history label is styled as a
// link: underlined, with blue text.
TEST_F(MainWindowTest, ValueListAndModifyControls) {
    EXPECT_EQ(w.lblPara_SlctCnt->text(), "...");
    EXPECT_EQ(w.lblRTPrj_SlctCnt->text(), "...");
    EXPECT_EQ(w.lblAssignMonitor_HistVal->text(), "...");
    EXPECT_EQ(w.lblAssignMonitor_HistVal->toolTip(), "历史极值");
    EXPECT_TRUE(w.lblAssignMonitor_HistVal->font().underline());
    EXPECT_EQ(w.lblAssignMonitor_HistVal->palette().color(QPalette::WindowText), clBlue);
    EXPECT_EQ(w.chbAssignMonitor_SlctAll->text(), "全选");
    EXPECT_EQ(w.chbAssignMonitor_MultiWatch->text(), "监听");
    EXPECT_EQ(w.chbRTPrj_MultiWatch->text(), "全部监听");
    // These three check boxes start both hidden and disabled.
    for (QCheckBox *c : {w.chbParaSlctAll, w.chbRTPrjSlctAll, w.chkPara_ModiSlcts}) {
        EXPECT_TRUE(c->isHidden()) << c->objectName().toStdString();
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    }
    EXPECT_EQ(w.chkPara_ModiSlcts->text(), "批量修改");
    EXPECT_EQ(w.chkPara_ModiSlcts->toolTip(), "同时修改多个带“*”的参数，双击参数可带“*”");
    for (QPushButton *b : {w.btnRTPrjAddOnetoWatching, w.btnRTPrjAddtoWatching, w.btnjDelRTPrjWatching,
                           w.btnjDelAllRTPrjWatching, w.btnParaInit, w.btnRTPrjInit, w.btnS1F2, w.btnS2F2})
        EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
    EXPECT_EQ(w.btnParaInit->text(), "初始化");
    EXPECT_EQ(w.btnRTPrjInit->toolTip(), "恢复全部参数为默认值");

    EXPECT_TRUE(w.edtParaSetVal->allowBlank());
    EXPECT_TRUE(w.edtParaSetVal->rangeChecking());
    EXPECT_TRUE(w.edtParaSetVal->font().bold());
    // The display format is compared verbatim as a string.
    EXPECT_EQ(w.edtParaSetVal->displayFormat(), "#.#######;-#.#######;0.#######;-0.#######;0.0;-0.0");
    struct Caption {
        QAbstractButton *b;
        const char *text;
        const char *hint;
    };
    // Each row holds a button, its expected text and its expected tooltip; an empty hint expects
    // toolTip() to be empty.
    const Caption captions[] = {
        {w.btnParaModified, "确认修改", "确认修改参数值"},
        {w.btnParaGetDft, "默认", "恢复所选参数到默认值（F2）"},
        {w.btnParaGetPreModi, "取消", "恢复到修改之前的值"},
        {w.chkPara_SaveToEEPROM, "掉电保存", "保存参数值到EEPROM"},
        {w.chkParaSliderChgEn, "步进", "可通过上面白色滑块或键盘方向键连续滚动修改参数"},
        {w.chkPara_UpdateAfterModi, "改后刷新", ""},
        {w.btnParaUpdate, "刷  新", "读取全部参数值"},
        {w.btnRTPrjUpdate, "刷  新", "读取全部寄存器值"},
        {w.chkPara_UpdateAfterSlct, "选后刷新", ""},
        {w.btnSearch, "搜索", ""},
        {w.btnSlaveInfoUpdate, "刷  新", "更新下位机信息"},
    };
    for (const auto &c : captions) {
        // The literals are UTF-8 narrow strings, so they are converted with fromUtf8 before
        // comparing.
        EXPECT_EQ(c.b->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.b->toolTip(), QString::fromUtf8(c.hint));
    }
    EXPECT_FALSE(w.chkPara_SaveToEEPROM->isChecked());
    EXPECT_FALSE(w.chkParaSliderChgEn->isChecked());
    EXPECT_FALSE(w.chkPara_UpdateAfterModi->isChecked());
    EXPECT_TRUE(w.chkPara_UpdateAfterSlct->isChecked());
    EXPECT_TRUE(w.chkRTPrj_UpdateAfterSlct->isChecked());
    EXPECT_EQ(w.edtPara_SliderStep->value(), 1);
    EXPECT_EQ(w.edtPara_SliderStep->displayFormat(), "0;-0");
    EXPECT_FALSE(w.edtPara_SliderStep->isEnabled());

    // Modify panel layout: search box on top, group below.
    EXPECT_TRUE(w.pnlModify->isAncestorOf(w.pnlSearch));
    EXPECT_TRUE(w.pnlModify->isAncestorOf(w.edtParaSetVal));
    // The group starts at y 29 and is 30 pixels shorter than the panel, leaving the top strip for
    // the search panel. For example, a 400-pixel panel gives a 370-pixel group from y 29 down to y
    // 399.
    EXPECT_EQ(w.gbxModify->y(), 29);
    EXPECT_EQ(w.gbxModify->height(), w.pnlModify->height() - 30);
    EXPECT_TRUE(w.sgRegInfo->isHidden());
    EXPECT_TRUE(w.edtBitShow->isHidden());
    EXPECT_TRUE(w.edtVKeyVal->isHidden());
}

// QAction::isVisible reports the action's own visible flag, so hidden items are checked without
// opening any menu.
TEST_F(MainWindowTest, MenuItems) {
    struct Item {
        QAction *a;
        const char *text;
        bool visible;
    };
    const Item items[] = {
        {w.miFile_GenManaul, "生成手册(&M)", true},   {w.miFile_GenPanelList, "生成列表(&L)", true},
        {w.miFile_Quit, "退出(&Q)", true},            {w.miView_RegLib, "寄存器库(&L)", false},
        {w.miView_ScopeData, "示波器数据(&O)", false}, {w.miView_OperInfo, "信息输出(&I)", true},
        {w.miView_StateList, "状态列表(&S)", false},   {w.miDevice_Link, "连 接(&C)", true},
        {w.miDevice_Set, "设 置(&S)", true},          {w.miFunc_Scope, "示波器(&S)", false},
        {w.miFunc_RegLib, "库管理(&L)", true},         {w.miFunc_Para, "参 数(&A)", true},
        {w.miFunc_RTPrj, "状 态(&V)", true},           {w.miFunc_Plot, "监 视(&P)", true},
        {w.miFunc_NormalState, "常见状态(&N)", true},  {w.miFunc_AlmList, "报警列表(&W)", true},
        {w.miFunc_SF1, "SF1", true},                  {w.miFunc_SF2, "SF2", true},
    };
    for (const auto &i : items) {
        EXPECT_EQ(i.a->text(), QString::fromUtf8(i.text));
        EXPECT_EQ(i.a->isVisible(), i.visible) << i.text;
    }
    const QList<QMenu *> menus{w.miFile, w.miView, w.miDevice, w.miFunc};
    const QStringList titles{"文件(&F)", "查看(&V)", "连接(&D)", "功能(&T)"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menus[i]->title(), titles[i]);
        // The menu bar's first four actions must be the four menus' own actions, in File, View,
        // Device, Function order.
        EXPECT_EQ(w.mmKEL->actions().at(i), menus[i]->menuAction());
    }
    // Order within the function menu, separators included.
    QStringList funcs;
    // Separators are written as "-", so the expected list also fixes where each separator stands.
    for (QAction *a : w.miFunc->actions()) funcs << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(funcs, QStringList({"示波器(&S)", "-", "库管理(&L)", "-", "参 数(&A)", "状 态(&V)", "监 视(&P)", "-",
                                  "常见状态(&N)", "报警列表(&W)", "-", "SF1", "SF2"}));
}

TEST_F(MainWindowTest, InitTablesHeadersAndTabs) {
    // e is a default-constructed QString and marks header cells that are left blank.
    const QString e;
    EXPECT_EQ(headerRow(w.sgPara), QStringList({e, "No.", "参 数", "DEC", "HEX", "单位", "改前值", "历史最小", "历史最大"}));
    // The backup grid keeps the same nine columns and leaves the columns it does not fill blank.
    EXPECT_EQ(headerRow(w.sgParaBak), QStringList({e, "No.", "参 数(备份)", "DEC(备份)", e, "单位", e, e, e}));
    const QStringList state{e, "No.", e, "DEC", "HEX", "单位", e, "历史最小", "历史最大"};
    // The four state grids share one header and each has exactly two rows after InitTables.
    for (GridView *g : {w.sgRTPrj, w.sgNormalMonitor, w.sgSpcWindow1, w.sgSpcWindow2}) {
        EXPECT_EQ(headerRow(g), state) << g->objectName().toStdString();
        EXPECT_EQ(g->grid()->rows(), 2);
    }
    EXPECT_EQ(headerRow(w.sgAssignMonitor),
              QStringList({e, "No.", "常用参数", "DEC", "HEX", "单位", "改前值", "历史最小", "历史最大"}));
    EXPECT_EQ(headerRow(w.sgCmd), QStringList({e, "No.", "常用命令", "DEC", "HEX", "单位", e, e, e}));
    const QStringList lib{e,        "No.",    "寄存器名", "寄存器别名", "存储长度", "地址", "虚拟地址",
                          "最小值", "默认值", "最大值",   "监控模式",   "单位",     "备注", "分类"};
    EXPECT_EQ(headerRow(w.sgRegLib), lib);
    EXPECT_EQ(headerRow(w.sgApp_RegLib), lib);
    EXPECT_EQ(w.sgRegLib->grid()->rows(), 2);
    // sgRegInfo is read down its first column, which holds one caption for each of its 13 rows.
    EXPECT_EQ(column(w.sgRegInfo, 0), QStringList({"No.", "别名", "最小值", "默认值", "最大值", "历史最小", "历史最大",
                                                   "监控模式", "单位", "长度", "地址", "备注", "当前值"}));
    EXPECT_EQ(column(w.sgSlaveInfo, 0),
              QStringList({"软件版本", "硬件版本", "机器型号", "功能描述", "出厂日期", "版权所有", "掉电保存"}));
    EXPECT_EQ(headerRow(w.sgPlotState), QStringList({e, "CH1", "CH2", "CH3", "CH4"}));
    EXPECT_EQ(column(w.sgPlotState, 0),
              QStringList({e, "平均值", "当前波动", "当前最小", "当前最大", "历史波动", "历史最小", "历史最大"}));

    // Bit grid: 17 x 3, headers F .. 0, 15-pixel columns (narrower, down to
    // a centred digit, where column 0 needs the room), 18-pixel rows.
    EXPECT_EQ(w.sgBit->grid()->cols(), 17);
    // Column 0 is the caption column and columns 1 to 16 hold the bits, with headers running from
    // F down to 0, so column c shows hex digit 16 - c; column 6 shows A because 16 - 6 = 10.
    EXPECT_EQ(w.sgBit->grid()->rows(), 3);
    EXPECT_EQ(w.sgBit->grid()->cell(0, 1), "F");
    EXPECT_EQ(w.sgBit->grid()->cell(0, 6), "A");
    EXPECT_EQ(w.sgBit->grid()->cell(0, 16), "0");
    // Each bit column is at most 15 pixels wide but never narrower than one digit.
    EXPECT_LE(w.sgBit->colWidth(1), 15);
    EXPECT_GE(w.sgBit->colWidth(1), w.bitDigitWidth());
    // Column 0 gets at least the grid width less 16 bit columns of 15 pixels and 20 more pixels,
    // clamped at zero. A 300-pixel grid gives at least 300 - 240 - 20 = 40.
    EXPECT_GE(w.sgBit->colWidth(0), std::max(0, w.sgBit->width() - 16 * 15 - 20));
    // Three rows of 18 pixels plus 8 pixels, 62 in all.
    EXPECT_EQ(w.sgBit->height(), 3 * 18 + 8);

    // Tabs at start: parameter view, register detail, information output.
    EXPECT_EQ(w.pgcView->activePage(), w.tsPara);
    // Of the view tabs, only the parameter page is visible at start.
    for (QWidget *t : w.viewTabs()) EXPECT_EQ(w.pgcView->isTabVisible(t), t == w.tsPara);
    EXPECT_FALSE(w.pgcView->isTabVisible(w.tsBuf));
    EXPECT_TRUE(w.rzbtnPrms->font().bold());
    EXPECT_EQ(w.pgcOper->activePage(), w.tsRegInfo);
    for (QWidget *t : {w.tsAssignMonitor, w.tsCmd, w.tsRegInfo}) EXPECT_TRUE(w.pgcOper->isTabVisible(t));
    for (QWidget *t : {w.tsRegLibSet, w.tsRegLibInput, w.tsPlotOpt, w.tsScopeOpt, w.tsParaBak})
        EXPECT_FALSE(w.pgcOper->isTabVisible(t));
    EXPECT_EQ(w.pgcOutput->activePage(), w.tsOperInfo);
    EXPECT_FALSE(w.pgcOutput->isTabVisible(w.tsScopeData));
    EXPECT_FALSE(w.pgcOutput->isTabVisible(w.tsApp_RegLib));
    EXPECT_EQ(w.sgPara->gridLineColor(), QColor(192, 220, 192));
    EXPECT_EQ(w.btnLink->cursor().shape(), Qt::PointingHandCursor);
}

// SetUp has already run InitTables once before the hook is set, so exactly one counted call shows
// the hook runs once for each InitTables call.
TEST_F(MainWindowTest, InitTablesRunsTheTriggerBoxHook) {
    int calls = 0;
    w.onColorTrigChannelBox = [&] { ++calls; };
    w.InitTables();
    EXPECT_EQ(calls, 1);
}

// ------------------------------------------------------------ views

namespace {
// Member pointers let one table drive both ways into a view: its button and its menu twin.
// collapsed marks views where the operation panel shrinks to 1 pixel.
struct ViewCase {
    const char *name;
    QPushButton *MainWindow::*button;
    QAction *MainWindow::*menu;
    QWidget *MainWindow::*tab;
    bool collapsed;
};
// The eight views that have a view button.
const ViewCase kViews[] = {
    {"parameters", &MainWindow::rzbtnPrms, &MainWindow::miFunc_Para, &MainWindow::tsPara, false},
    {"states", &MainWindow::rzbtnState, &MainWindow::miFunc_RTPrj, &MainWindow::tsRTPrj, false},
    {"plot", &MainWindow::rzbtnPlot, &MainWindow::miFunc_Plot, &MainWindow::tsPlot, false},
    {"settings", &MainWindow::rzbtnSlaveSet, &MainWindow::miDevice_Set, &MainWindow::tsSlave, true},
    {"common states", &MainWindow::rzbtnNormalState, &MainWindow::miFunc_NormalState, &MainWindow::tsNormalState, false},
    {"alarm list", &MainWindow::rzbtnALmList, &MainWindow::miFunc_AlmList, &MainWindow::tsAlmList, true},
    {"SF1", &MainWindow::rzbtnSpcFunc1, &MainWindow::miFunc_SF1, &MainWindow::tsSpcWindow1, false},
    {"SF2", &MainWindow::rzbtnSpcFunc2, &MainWindow::miFunc_SF2, &MainWindow::tsSpcWindow2, false},
};
}  // namespace

// Each view is opened twice, once by a mouse click on its button and once by triggering its menu
// item. The library view is opened first each time, so every opening is a real page change.
TEST_F(MainWindowTest, ViewButtonsAndMenuTwins) {
    for (const ViewCase &v : kViews) {
        for (bool byMenu : {false, true}) {
            SCOPED_TRACE(std::string(v.name) + (byMenu ? " (menu)" : " (button)"));
            w.miFunc_RegLibClick();   // start from another view
            QPushButton *b = w.*v.button;
            if (byMenu)
                (w.*v.menu)->trigger();
            else
                QTest::mouseClick(b, Qt::LeftButton);
            QWidget *tab = w.*v.tab;
            EXPECT_EQ(w.pgcView->activePage(), tab);
            for (QWidget *t : w.viewTabs()) EXPECT_EQ(w.pgcView->isTabVisible(t), t == tab);
            // The view's tab takes its caption from the button's text.
            EXPECT_EQ(w.pgcView->pageCaption(tab), b->text());
            // Collapsed views shrink the operation panel to 1 pixel; the others give it the modify
            // panel's width.
            EXPECT_EQ(w.szpnlOper->width(), v.collapsed ? 1 : w.pnlModify->width());
            EXPECT_TRUE(highlighted(b));
            // Only the chosen button is highlighted, and every other view button must be back to
            // the plain style.
            for (QPushButton *o : w.viewButtons()) {
                if (o != b) {
                    EXPECT_TRUE(plain(o)) << o->objectName().toStdString();
                }
            }
            // The parameter backup tab is shown only while the parameter view is active.
            EXPECT_EQ(w.pgcOper->isTabVisible(w.tsParaBak), tab == w.tsPara);
        }
    }
    // After all these switches the modify panel still has its 331-pixel width.
    EXPECT_EQ(w.pnlModify->width(), 331);
}

TEST_F(MainWindowTest, ViewTabTakesButtonCaption) {
    w.rzbtnSpcFunc1->setText("自学习");
    w.rzbtnSpcFunc1Click();
    EXPECT_EQ(w.pgcView->pageCaption(w.tsSpcWindow1), "自学习");
}

// Clicking the view that is already active emits no pageChanged and does not call selectRegRow,
// but the tab caption and the button highlight are still set again from the button.
TEST_F(MainWindowTest, CurrentViewAgainReportsNoChange) {
    w.rzbtnStateClick();
    QSignalSpy changed(w.pgcView, &PageControl::pageChanged);
    int selects = 0;
    // The comma expression counts the call and returns true.
    w.selectRegRow = [&](TextGrid &) { return ++selects, true; };
    w.rzbtnState->setText("状态!");
    w.rzbtnStateClick();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(selects, 0);
    EXPECT_EQ(w.pgcView->pageCaption(w.tsRTPrj), "状态!");   // caption and highlight set again
    EXPECT_TRUE(highlighted(w.rzbtnState));
}

// Walks through the views in a fixed order. Each switch sets the operation area's active page and
// visible tabs and the flat colour of the view area, and some switches call a colour hook or
// selectRegRow with their grid.
TEST_F(MainWindowTest, PageChangeSetsOperationAreaAndColours) {
    TextGrid *selected = nullptr;
    w.selectRegRow = [&](TextGrid &g) { return selected = &g, true; };
    int plotColours = 0, scopeColours = 0;
    w.applyPlotColors = [&] { ++plotColours; };
    w.updateScopeColors = [&] { ++scopeColours; };

    w.rzbtnStateClick();
    EXPECT_EQ(selected, w.sgRTPrj->grid());
    EXPECT_EQ(w.pgcOper->activePage(), w.tsRegInfo);
    EXPECT_EQ(w.pgcView->flatColor(), QColor(128, 0, 0));
    EXPECT_EQ(w.szpnlConnect->flatColor(), QColor(128, 0, 0));

    w.rzbtnPrmsClick();
    EXPECT_EQ(selected, w.sgPara->grid());
    EXPECT_EQ(w.pgcView->flatColor(), clBackground);
    EXPECT_TRUE(w.pgcOper->isTabVisible(w.tsParaBak));

    w.rzbtnPlotClick();
    EXPECT_EQ(plotColours, 1);
    EXPECT_EQ(w.pgcOper->activePage(), w.tsAssignMonitor);
    EXPECT_TRUE(w.pgcOper->isTabVisible(w.tsPlotOpt));
    EXPECT_FALSE(w.pgcOper->isTabVisible(w.tsRegInfo));
    EXPECT_EQ(w.pgcPlotOpt->activePage(), w.tsPlotState);
    EXPECT_EQ(w.pgcView->flatColor(), clMenuHighlight);

    w.miFunc_RegLibClick();
    EXPECT_EQ(w.pgcView->activePage(), w.tsRegLib);
    EXPECT_EQ(w.pgcOper->activePage(), w.tsRegLibSet);
    EXPECT_TRUE(w.pgcOper->isTabVisible(w.tsRegLibInput));
    EXPECT_FALSE(w.pgcOper->isTabVisible(w.tsAssignMonitor));
    EXPECT_FALSE(w.pgcOper->isTabVisible(w.tsCmd));
    EXPECT_EQ(w.pgcView->flatColor(), QColor(0, 128, 0));
    // The library view has no button of its own, so the highlight stays on the plot button that
    // was active before.
    EXPECT_TRUE(highlighted(w.rzbtnPlot));   // the library view keeps the highlight
    EXPECT_EQ(w.szpnlOper->width(), w.pnlModify->width());

    w.miFunc_ScopeClick();
    EXPECT_EQ(w.pgcView->activePage(), w.tsScope);
    EXPECT_TRUE(w.pgcView->isTabVisible(w.tsScope));
    EXPECT_EQ(w.pgcOper->activePage(), w.tsScopeOpt);
    EXPECT_EQ(scopeColours, 1);
    EXPECT_EQ(w.pgcView->flatColor(), QColor(128, 128, 0));

    // The settings view also colours the connection panel, like the states view did.
    w.rzbtnSlaveSetClick();
    EXPECT_EQ(w.pgcOper->activePage(), w.tsCmd);
    EXPECT_EQ(w.pgcView->flatColor(), QColor(0, 0, 128));
    EXPECT_EQ(w.szpnlConnect->flatColor(), QColor(0, 0, 128));

    // The alarm list leaves the flat colour as the settings view set it.
    w.rzbtnALmListClick();   // colour unchanged
    EXPECT_EQ(w.pgcView->flatColor(), QColor(0, 0, 128));

    w.rzbtnNormalStateClick();
    EXPECT_EQ(selected, w.sgNormalMonitor->grid());
    EXPECT_EQ(w.pgcView->flatColor(), QColor(160, 160, 164));
}

// A double-click on the alarm pane opens the alarm list view, with the same highlight and
// collapsed operation panel as its button gives.
TEST_F(MainWindowTest, AlarmPaneDoubleClickShowsAlarmList) {
    QTest::mouseDClick(w.stpnSlaveAlarm, Qt::LeftButton);
    EXPECT_EQ(w.pgcView->activePage(), w.tsAlmList);
    EXPECT_TRUE(highlighted(w.rzbtnALmList));
    EXPECT_EQ(w.szpnlOper->width(), 1);
}

// closes tells whether the close button hides the view. A closed view falls back to the parameter
// view with exactly one pageChanged and the parameter page's operation area; the other views
// ignore the request.
TEST_F(MainWindowTest, ViewCloseRequests) {
    struct CloseCase {
        const char *name;
        std::function<void()> show;
        QWidget *MainWindow::*tab;
        bool closes;
    };
    const CloseCase cases[] = {
        {"states", [&] { w.rzbtnStateClick(); }, &MainWindow::tsRTPrj, true},
        {"plot", [&] { w.rzbtnPlotClick(); }, &MainWindow::tsPlot, true},
        {"settings", [&] { w.rzbtnSlaveSetClick(); }, &MainWindow::tsSlave, true},
        {"library", [&] { w.miFunc_RegLibClick(); }, &MainWindow::tsRegLib, true},
        {"scope", [&] { w.miFunc_ScopeClick(); }, &MainWindow::tsScope, true},
        {"parameters", [&] { w.rzbtnPrmsClick(); }, &MainWindow::tsPara, false},
        {"common states", [&] { w.rzbtnNormalStateClick(); }, &MainWindow::tsNormalState, false},
        {"alarm list", [&] { w.rzbtnALmListClick(); }, &MainWindow::tsAlmList, false},
        {"SF1", [&] { w.rzbtnSpcFunc1Click(); }, &MainWindow::tsSpcWindow1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        QWidget *tab = w.*c.tab;
        ASSERT_EQ(w.pgcView->activePage(), tab);
        QSignalSpy changed(w.pgcView, &PageControl::pageChanged);
        // The close button acts on whichever view page is active.
        w.pgcView->closeButton()->click();
        if (c.closes) {
            EXPECT_FALSE(w.pgcView->isTabVisible(tab));
            EXPECT_EQ(w.pgcView->activePage(), w.tsPara);
            EXPECT_EQ(changed.count(), 1);
            EXPECT_EQ(w.pgcOper->activePage(), w.tsRegInfo);   // the parameter page's operation area
        } else {
            EXPECT_TRUE(w.pgcView->isTabVisible(tab));
            EXPECT_EQ(w.pgcView->activePage(), tab);
            EXPECT_EQ(changed.count(), 0);
        }
    }
}

// The close button never hides the information output. Each view-menu item shows its output tab,
// and closing that tab returns to the information output. The last steps show that its menu item
// shows the information output again after it was hidden directly.
TEST_F(MainWindowTest, OutputCloseAndViewMenu) {
    w.pgcOutput->closeButton()->click();   // the information output stays
    EXPECT_TRUE(w.pgcOutput->isTabVisible(w.tsOperInfo));
    EXPECT_EQ(w.pgcOutput->activePage(), w.tsOperInfo);

    struct Case {
        QAction *MainWindow::*item;
        QWidget *MainWindow::*tab;
    };
    const Case cases[] = {{&MainWindow::miView_RegLib, &MainWindow::tsApp_RegLib},
                          {&MainWindow::miView_ScopeData, &MainWindow::tsScopeData},
                          {&MainWindow::miView_StateList, &MainWindow::tsStateList}};
    for (const auto &c : cases) {
        QWidget *tab = w.*c.tab;
        (w.*c.item)->trigger();
        EXPECT_TRUE(w.pgcOutput->isTabVisible(tab));
        EXPECT_EQ(w.pgcOutput->activePage(), tab);
        w.pgcOutput->closeButton()->click();
        EXPECT_FALSE(w.pgcOutput->isTabVisible(tab));
        EXPECT_EQ(w.pgcOutput->activePage(), w.tsOperInfo);
    }
    w.pgcOutput->setTabVisible(w.tsOperInfo, false);
    w.miView_OperInfo->trigger();
    EXPECT_TRUE(w.pgcOutput->isTabVisible(w.tsOperInfo));
}

// Quitting calls the library-close hook before the close-query hook and then hides the window.
TEST_F(MainWindowTest, QuitClosesEditorLibraryThenWindow) {
    QStringList order;
    w.onCloseEditorLibrary = [&] { order << "library"; };
    w.onCloseQuery = [&] { order << "close"; };
    w.miFile_Quit->trigger();
    EXPECT_EQ(order, QStringList({"library", "close"}));
    EXPECT_FALSE(w.isVisible());
}

// computeFormLayout derives every size from layoutInput, so the test recomputes the layout and
// compares it with what the window applied. Column 6 of the state grid, which has a blank header,
// is squeezed to 1 pixel.
TEST_F(MainWindowTest, ResizeAppliesTheLayout) {
    const FormLayout l = computeFormLayout(w.layoutInput());
    for (int c = 0; c < 9; ++c) EXPECT_EQ(w.sgPara->colWidth(c), l.sgPara[c]) << c;
    EXPECT_EQ(w.sgRTPrj->colWidth(6), 1);
    EXPECT_EQ(w.rzpnlPara_Oper->width(), l.rzpnlPara_Oper);
    EXPECT_EQ(w.grpImportPrm->width(), l.rzpnlPara_Oper - 4);
    EXPECT_EQ(w.szpnlOper->width(), 331);
    EXPECT_EQ(w.rzszpnlLeft->width(), 125);
    EXPECT_EQ(w.szpnlOutput->height(), 150);
    EXPECT_EQ(w.szpnlConnect->width(), 674);
    EXPECT_EQ(w.stbPlot_XStatus->y(), 3);
    EXPECT_EQ(w.cbbRegLibFileName->maximumWidth(), w.sgRegLib->width());
    int scopeColours = 0;
    w.applyScopeColors = [&] { ++scopeColours; };
    // A resize lays the window out again from the new input and calls applyScopeColors. The check
    // only requires at least one call, since a resize can come as more than one event.
    w.resize(1200, 800);
    QCoreApplication::processEvents();
    EXPECT_GE(scopeColours, 1);
    const FormLayout wide = computeFormLayout(w.layoutInput());
    EXPECT_EQ(w.sgPara->colWidth(2), wide.sgPara[2]);
    EXPECT_EQ(w.rzpnlPara_Oper->width(), wide.rzpnlPara_Oper);
    EXPECT_EQ(w.sgNormalMonitor->colWidth(2), wide.sgNormalMonitor[2]);
}

// The grabbed image must have the client size, and the status bar must end inside it. The PNG goes
// into a temporary directory that QTemporaryDir removes when it goes out of scope.
TEST_F(MainWindowTest, RendersAt1024x768) {
    // 1024 x 768 is the outer size: the client area is that less the frame,
    // and the status bar lies inside it.
    EXPECT_EQ(w.frameGeometry().size(), QSize(1024, 768));
    const QSize frame = w.frameGeometry().size() - w.size();
    EXPECT_EQ(w.size(), MainWindow::clientSizeFor(QSize(1024, 768), frame));
    EXPECT_LE(w.stbState->geometry().bottom(), w.height() - 1);
    const QImage img = w.grab().toImage();
    EXPECT_EQ(img.size(), w.size());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(img.save(dir.filePath("kel-mainwindow.png")));
}

// The client size is the design size less the frame: a frame of 8 by 31 gives 1024 - 8 = 1016 and
// 768 - 31 = 737.
TEST(MainWindowSize, ClientSizeIsTheDesignSizeLessTheFrame) {
    EXPECT_EQ(MainWindow::clientSizeFor(QSize(1024, 768), QSize(0, 0)), QSize(1024, 768));
    EXPECT_EQ(MainWindow::clientSizeFor(QSize(1024, 768), QSize(8, 31)), QSize(1016, 737));
}

// After the user resizes and then moves the window, the window keeps the size the user chose
// instead of returning to the design size.
TEST_F(MainWindowTest, UserResizeIsKept) {
    w.resize(1100, 700);
    QCoreApplication::processEvents();
    w.move(w.pos() + QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(1100, 700));
}
