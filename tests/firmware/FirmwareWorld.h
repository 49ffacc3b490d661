#pragma once
// The real program against the simulated drive with its boot loader on a
// pseudo-terminal: one slave "Demo" on the drive's demo library, the real
// start-up and serial port, and HEX files written by the test.

#include "BootLoader.h"
#include "DriveWorld.h"
#include "FirmwareUpdate.h"
#include "HexText.h"

#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

namespace kel::test {

class FirmwareWorld : public DriveWorld {
public:
    drivesim::BootLoader boot{drive};

    FirmwareUpdate &fw() { return *app->firmware; }

    // Writes a HEX file (CR LF) beside the executable; its time stamp is set
    // `ageSeconds` into the past, so that a rewrite is seen as a change.
    QString writeHex(const QString &name, const QStringList &lines, int ageSeconds = 60) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        f.close();
        return path;
    }

    void choose(const QString &path) {
        dialogs.fileAnswers.push_back(path);
        frm().btnIAP_selHexFile->click();
    }
    void program() { frm().btnIAP_Prog->click(); }

    // The output's lines without their time of day; timed() tells which had one.
    QStringList output(QStringList *timed = nullptr) const {
        static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
        QStringList out;
        const QString text = app->frm->redtIAP_InfoOutput->toPlainText();
        if (text.isEmpty()) return out;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            const bool t = time.match(line).hasMatch();
            out << (t ? line.mid(8) : line);
            if (timed && t) *timed << line.mid(8);
        }
        return out;
    }

    void pumpEvents() { testkit::pumpEvents(); }
};

}  // namespace kel::test
