#pragma once
// The library editor: one register library (.rrc) at a time, shown in the
// grid sgRegLib and edited record by record through the record page. It
// creates, opens, copies, closes and clears library files, adds, deletes and
// changes records (singly or as a starred batch), fills the library from the
// drive's register descriptors, makes it the working library, imports
// register entries from the firmware's C source and writes that source back
// tidied.
//
// A single record of the open library is written in place, so the file
// always matches the grid; a change that moves records or touches a starred
// batch replaces the file in one step, and a copy under another name is
// written whole through a temporary file, so a crash never leaves a library
// that is half the old one and half the new one.

#include "RegisterRecord.h"
#include "RrcFile.h"

#include <QObject>
#include <QString>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>

class QComboBox;
class QTextEdit;
class QWidget;

namespace kel {

class MainWindow;
class Transport;
class Dispatcher;
class LogSink;
class Progress;
class Dialogs;
class TextGrid;
class RegImportIndex;
struct LinkState;
struct JobSlots;

// What the drive's function 0x5A tells about a register.
struct RegisterDescriptor {
    int32_t StorageLength = 0;
    double Min = 0;
    double Default = 0;
    double Max = 0;
    int32_t Address = 0;
};
// From the transport's descriptor result: the storage length as hexadecimal
// text and the 16 bytes D3 D2 D5 D4, D7 D6 D9 D8, D11 D10 D13 D12, D14 D15
// D16 D17. A limit whose most significant byte is 0xFF (erased) reads 0.
RegisterDescriptor DecodeDescriptor(const QString &lengthHex, const uint8_t bytes[16]);

class RegLibEditor : public QObject {
    Q_OBJECT
public:
    RegLibEditor(MainWindow &frm, Transport &transport, LinkState &link, JobSlots &jobs, LogSink &log,
                 Progress &progress, Dialogs &dialogs);
    ~RegLibEditor() override;

    // ------------------------------------------------------------ hooks
    std::function<void()> ConnectSlave;        // blocks until the handshake succeeded or failed
    std::function<void()> RequestDisconnect;
    std::function<void()> ApplySlaveConfig;    // applies the slave selected in cbbSlave
    std::function<QString()> WorkLibPath;      // file of the working library
    // The tracked firmware source, kept with the settings file (may be null).
    QString *RegInfoFilePath = nullptr;

    // Connects the window's library page, record page and source page.
    void wireWindow();
    // The library update job.
    void wireDispatcher(Dispatcher &d);

    // ------------------------------------------------ library and editor state
    uint8_t RegLibOpen = 0;        // a library is open in the editor
    QString RegLibPath;            // its full path (kept after closing)
    RrcFile RegLibFile;            // the open library file
    int32_t RegLibCount = 0;       // records in the file
    int32_t RegLibSelCount = 0;    // starred rows of sgRegLib
    RegisterRecord RegLibCurRec;   // record of the current row as last taken from the grid

    TextGrid &grid() const;

    // ----------------------------------------------------- library files
    void btnNewRegLibFileClick();
    void btnOpenRegLibFileClick();
    void cbbRegLibFileNameChange();
    void btnSavAsRegLibFileClick();
    void btnClsRegLibFileClick();
    void btnClrRegLibFileClick();

    void LoadRegLibGrid();
    void CloseRegLib();
    void ClearRegLib();
    // Closes the file only (program shutdown); the window is left as it is.
    void CloseRegLibFile();

    // ----------------------------------------------------------- records
    void btnNewRegRecClick();
    void btnDelRegRecClick() { DeleteRegRecord(); }
    void btnModiRegRecClick();
    void DeleteRegRecord();
    void sgRegLibClick();
    void sgRegLibDblClick();
    void sgRegLibKeyUp(int key);
    void chbRegLibSlctAllClick();
    void CountRegLibSelection();

    void ShowRegInEditor(const RegisterRecord &rec);
    // The record the editor's inputs describe; false (and an error line) when a
    // number does not fit its field.
    bool RegFromEditor(RegisterRecord *rec);
    void CopyCheckedFields(RegisterRecord &dst, const RegisterRecord &src) const;

    // The 14 cells of a grid row joined by commas, a cell holding a blank, a
    // control character, a comma or a double quote enclosed in double quotes.
    static QString RowCommaText(const TextGrid &g, int row);
    // A new library's base name: an ASCII letter or "_" followed by letters,
    // digits or "_".
    static bool IsIdentifier(const QString &s);

    // --------------------------------------- update from the slave, apply
    void btnRegLibUpdateClick();
    void JobRegLibUpdate();
    // Reads every record's descriptor from the slave and writes the records
    // back; the number of descriptors read.
    int32_t UpdateRegLibFromSlave();
    void btnRegLibAppClick();

    // -------------------------------------------- import from the C source
    // Last-write stamp of the tracked source when it was last loaded or found
    // changed (milliseconds; -1 for a missing file).
    int64_t RegInfoFileAge = 0;
    void btnOpenRegInfoFileClick();
    void cbbRegInfoFileNameChange();
    // Mouse pressed in one of the four text buffers: reload check of the tracked source.
    void redtRegLibInputBufMouseDown();
    void btnRegLibInputClick();
    void btnRegLibBufClrClick();
    void btnClrCommentClick();
    void ImportRegsFromSource();
    // Stores one imported record, merged with a record of the same name and
    // virtual address; false ends the import.
    bool StoreImportedReg(const RegisterRecord &rec);
    // The lines of the source buffer (none when it is empty).
    QStringList BufferLines() const;
    static int64_t FileAge(const QString &path);
    bool RegInfoComboRed() const { return m_regInfoComboRed; }

    // ------------------------------------------------- register-source export
    // Long entries of the current export.
    int32_t EepromSlotCounter = 0;
    // Paths written through the two save dialogs, newest first (this run only).
    QStringList sdlgRegFileOrderHistory, sdlgGenLiteRegsFileHistory;
    void btnRegFileOrderClick() { ExportRegSource(false); }
    void btnGenLiteRegsFileClick() { ExportRegSource(true); }
    // Writes the buffer tidied (full or lite) to a file chosen in a save dialog.
    void ExportRegSource(bool lite);

    // Hint shown in stpnOperInfo while the mouse moves over a button.
    void showHint(QWidget *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Opens path into RegLibFile: an existing file is opened, a missing one
    // created. created tells which; false with an error line on failure.
    enum class OpenHow { New, Open };
    bool openLibraryFile(const QString &path, OpenHow how, bool *created);
    void showOpenedLibrary(const QString &okLine, bool addToCombo);
    void setLibraryButtons(bool open);
    void showModifiedTime();
    // Makes row the current row; a real move shows its record in the editor.
    void moveCurrentRow(int row);
    // Writes rec as record k; false with an error line on failure.
    bool writeRecord(int32_t k, const RegisterRecord &rec);
    bool readRecord(int32_t k, RegisterRecord *rec);
    // A change of several records that did not reach the file: the error line,
    // then the grid shows what the file holds.
    void changeFailed();
    // The error line of a record that cannot be read, with the file's own reason.
    void logReadFailure();
    // Loads a source file into the buffer; false (reported) when it cannot be read.
    bool loadBuffer(const QString &path);
    void reloadTracked();
    void setRegInfoComboRed(bool red);
    void showOperInfo();
    QString trackedPath() const { return RegInfoFilePath ? *RegInfoFilePath : QString(); }
    bool m_regInfoComboRed = false;
    RegImportIndex *m_importIndex = nullptr;   // rows to merge into, while an import runs
    bool m_importMovedRow = false;             // the import moved the current row
    // The text buffers whose mouse press checks the tracked source.
    QList<QTextEdit *> sourceWatchers() const;

    MainWindow &m_frm;
    Transport &m_transport;
    LinkState &m_link;
    JobSlots &m_jobs;
    LogSink &m_log;
    Progress &m_progress;
    Dialogs &m_dialogs;
};

}  // namespace kel
