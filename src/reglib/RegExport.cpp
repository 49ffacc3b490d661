// The register-source export: the buffer written back line by line, tidied.

#include "RegLibEditor.h"

#include "Dialogs.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Paths.h"
#include "RegSource.h"
#include "Text.h"

#include <algorithm>

namespace kel {

void RegLibEditor::ExportRegSource(bool lite) {
    MainWindow &f = m_frm;
    QComboBox *cb = f.cbbRegInfoFileName;
    if (cb->currentIndex() < 0) return;   // no source named: nothing to propose, nothing written
    const QString source = cb->itemText(cb->currentIndex());

    FileDialogSpec spec;
    if (lite) {
        spec.title = QStringLiteral("保存简略寄存器源文件为...");
        spec.filter = QtFilter(QStringLiteral("Register record file(*.rrc)|*.rrc|All file(*.*)|*.*"));
        spec.defaultExt = QStringLiteral("rrc");
    } else {
        spec.title = QStringLiteral("寄存器源文件另存为...");
        spec.filter = QtFilter(QStringLiteral("C file(*.c)|*.c|All file(*.*)|*.*"));
    }
    // The proposal is the source itself: replacing a file is always confirmed.
    spec.overwritePrompt = true;
    spec.fileName = afterLastSeparator(source);
    const QString folder = beforeLastSeparator(source);
    spec.initialDir = folder.isEmpty() ? exeDir() : folder;
    QString path;
    if (!m_dialogs.saveFile(spec, &path)) return;

    const QStringList lines = BufferLines();
    const bool gen = f.chkGenEEPROMAddr->isChecked();
    EepromSlotCounter = 0;
    m_progress.BeginProgress(int32_t(std::max<qsizetype>(lines.size() - 1, 0)));
    QString text;
    for (int i = 0; i < int(lines.size()); ++i) {
        text += (lite ? FormatLiteRegSourceLine(lines, i, EepromSlotCounter, gen)
                      : FormatRegSourceLine(lines, i, EepromSlotCounter, gen)) +
                QStringLiteral("\r\n");
        m_progress.SetProgress(i);
    }
    m_progress.HideProgress();

    // Written whole through a temporary file: the source is never left half written.
    if (!writeFileAtomically(path, toGbk(text))) {
        m_log.LogMessage(QStringLiteral("Error"), QStringLiteral("目标文件建立失败：") + path);
        return;
    }
    QStringList &history = lite ? sdlgGenLiteRegsFileHistory : sdlgRegFileOrderHistory;
    history.removeAll(path);
    history.prepend(path);
}

}  // namespace kel
