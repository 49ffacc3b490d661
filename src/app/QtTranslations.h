// Qt's own dialogs (file open and save, message boxes, input boxes) speak the
// window's language: the Chinese catalogue that ships with Qt is installed once,
// at start-up.
#pragma once

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kel {

// Returns false (and leaves Qt's English texts) when the catalogue is missing.
inline bool installQtChinese(QCoreApplication &app) {
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qt_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace kel
