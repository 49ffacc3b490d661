// The register-source export: the buffer written back line by line, tidied.

#include "RegLibEditor.h"

#include "Dialogs.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "PanelTag.h"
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
        spec.filter = DialogFilter(QStringLiteral("Register record file(*.rrc)|*.rrc|All file(*.*)|*.*"));
        spec.defaultExt = QStringLiteral("rrc");
    } else {
        spec.title = QStringLiteral("寄存器源文件另存为...");
        spec.filter = DialogFilter(QStringLiteral("C file(*.c)|*.c|All file(*.*)|*.*"));
    }
    // The proposal is the source itself: replacing a file is always confirmed.
    spec.overwritePrompt = true;
    spec.fileName = afterLastSeparator(source);
    const QString folder = beforeLastSeparator(source);
    spec.initialDir = folder.isEmpty() ? exeDir() : folder;
    QString path;
    if (!m_dialogs.saveFile(spec, &path)) return;

    // Created first (through a temporary file, so the source is never left
    // half written); then the history, the counter and the lines.
    const QStringList lines = BufferLines();
    const bool gen = f.chkGenEEPROMAddr->isChecked();
    QStringList &history = lite ? sdlgGenLiteRegsFileHistory : sdlgRegFileOrderHistory;
    WriteGeneratedFile(
        path, m_log, m_progress, [&] { PushHistory(history, path); },
        [&](GenWriter &out, QString *) {
            EepromSlotCounter = 0;
            m_progress.BeginProgress(int32_t(std::max<qsizetype>(lines.size() - 1, 0)));
            for (int i = 0; i < int(lines.size()); ++i) {
                out.line(lite ? FormatLiteRegSourceLine(lines, i, EepromSlotCounter, gen)
                              : FormatRegSourceLine(lines, i, EepromSlotCounter, gen));
                m_progress.SetProgress(i);
            }
            return true;
        });
}

}  // namespace kel
