#include "Edition.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
#ifdef KEL_EDITION_340
    const kel::Edition edition = kel::Edition::edition340();
#else
    const kel::Edition edition = kel::Edition::current();
#endif
    QApplication::setApplicationName(edition.appTitle);
    QMainWindow w;
    w.setWindowTitle(edition.caption);
    w.resize(1024, 768);
    w.show();
    return app.exec();
}
