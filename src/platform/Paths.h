#pragma once
// Locations beside the executable: kelGUI.ini, Lib, Bak.

#include <QString>

namespace kel {

// The folder of the executable; tests may point it elsewhere.
QString exeDir();
void setExeDirOverride(const QString &dir);   // empty restores the real folder
QString settingsPath();   // exeDir() + "/kelGUI.ini"
QString libDir();         // exeDir() + "/Lib"
QString bakDir();         // exeDir() + "/Bak"

// Path helpers that split on '\\' and on the native separator '/'.
QString afterLastSeparator(const QString &path);
QString beforeLastSeparator(const QString &path);

// Writes data to a temporary file in the same folder and renames it over path.
// On failure the system's reason goes to *error when given.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

}  // namespace kel
