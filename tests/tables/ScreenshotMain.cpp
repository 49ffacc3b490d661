// The parameter view linked to the simulated drive, refreshed, with its first
// row selected, grabbed to a PNG:
//   xvfb-run -a -s "-screen 0 1280x1024x24" tables_screenshot [/tmp/kel-params.png]

#include "DriveWorld.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/kel-params.png");

    kel::test::DriveWorld w;
    QString why;
    if (!w.start(&why)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(why));
        return 1;
    }
    kel::MainWindow &frm = w.frm();
    frm.show();
    frm.activateWindow();
    if (!QTest::qWaitForWindowActive(&frm)) std::fprintf(stderr, "window not active\n");

    frm.btnParaUpdate->click();   // connects, then the pass reads every parameter
    w.pass();
    kel::GridView *v = frm.sgPara;
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, 2)).center());
    w.pass();
    frm.sgPara->setFocus();
    w.pass();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    if (!frm.grab().save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
