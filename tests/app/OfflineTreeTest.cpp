// A new user's first start: the port of the settings ("COM1") cannot be
// opened. One tick of the root of the parameter tree is one user action: it
// tries to connect once and logs one error line.

#include "AppWorld.h"

#include "MainWindow.h"

#include <QTreeWidget>

using namespace kel;
using namespace kel::test;

TEST(OfflineTree, OneTickOfTheRootConnectsOnceAndLogsOneError) {
    AppWorld w;
    std::vector<RegisterRecord> lib;
    for (int i = 0; i < 40; ++i) {
        RegisterRecord r = reg(QStringLiteral("参数%1").arg(i), QStringLiteral("REG_SET"), 0x10 + i);
        r.Group = QStringLiteral("组%1").arg(i % 12);
        lib.push_back(r);
    }
    w.writeLib(QStringLiteral("big.rrc"), lib);
    w.writeIni(QStringLiteral("[从机]\r\n从机个数=1\r\n从机1=Big\r\n当前从机=1\r\n"
                              "[Big]\r\n寄存器库文件=big.rrc\r\n站号=1\r\n"));
    w.port.refuseOpen = true;
    KelApp &app = w.start();
    MainWindow &f = w.frm();
    ASSERT_EQ(app.cmprtComm.port(), QStringLiteral("COM1"));
    QTreeWidgetItem *root = f.trPara->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 12);

    const QString openError = QStringLiteral("打开端口 COM1 时出错");
    for (Qt::CheckState s : {Qt::Unchecked, Qt::Checked, Qt::Unchecked, Qt::Checked}) {
        w.pass();   // between two user actions
        const int before = testkit::countStartingWith(w.logLines(), openError);
        root->setCheckState(0, s);
        const int errors = testkit::countStartingWith(w.logLines(), openError) - before;
        // Unticking empties the list, which asks for no refresh.
        EXPECT_EQ(errors, s == Qt::Checked ? 1 : 0) << s;
        EXPECT_EQ(f.sgPara->grid()->rows() - 1, s == Qt::Checked ? 40 : 1) << s;
    }
}
