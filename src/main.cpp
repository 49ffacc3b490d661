// Program entry: the application object, its title, the main window.

#include "Edition.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "QtTranslations.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // A missing translation file is only reported on stderr; the program still starts.
    if (!kel::installQtChinese(app))
        std::fputs("kelGUI: Qt's Chinese translations (qt_zh_CN.qm) not found; Qt's dialogs stay in English\n", stderr);
#ifdef KEL_EDITION_340
    const kel::Edition edition = kel::Edition::edition340();
#else
    const kel::Edition edition = kel::Edition::current();
#endif
    QApplication::setApplicationName(edition.appTitle);
    kel::KelApp kelApp(edition);
    // The window frm is shown only after FormCreate has run.
    kelApp.FormCreate();
    kelApp.frm->show();
    return app.exec();
}
