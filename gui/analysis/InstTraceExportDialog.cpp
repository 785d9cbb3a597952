/*
 * Exports a copy of the trace blocks as semicolon-separated text. Accepting the dialog closes it
 * and runs Export, which opens the file, has the device disassemble the traced PCs into the
 * instruction cache, and then lets WriteCsv build rows from that cache. WriteCsv knows nothing of
 * files: it hands chunks of text to a callback, so the same rows can go to any device or writer. A
 * timer keeps the OK button in step with the path, and the directory of an accepted path is
 * remembered for the next dialog.
 */
#include "gui/analysis/InstTraceExportDialog.h"

#include "app/NumberText.h"
#include "app/Progress.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "files/TvFile.h"
#include "gui/analysis/ExportFile.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "ui_InstTraceExportDialog.h"

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <vector>

namespace {

constexpr int kValidateInterval = 100;
constexpr U32 kPrefetchChunk = 1000000;
constexpr U32 kDisassWaitMs = 60000;
const char* const kExportError = "Cannot export instruction trace data: ";

void ReportExportError(const QString& reason)
{
    const QString text = QLatin1String(kExportError) + reason;
    CConsoleWindow::Print(text, Gui::GetColor(Gui::COLOR_LOGGING_ERROR), false);
    qWarning("%s", qPrintable(text));
}

// Pads to ten columns, so 42 gets eight leading spaces; a longer number is written in full, not
// cut.
QByteArray RightAligned(U64 value)
{
    return QByteArray::number(value).rightJustified(10, ' ');
}

// The opcode as upper-case hexadecimal, cut and zero-padded to two digits per byte of the
// instruction: with size 2, 0x46 gives "0046". Size 0 means the length is unknown, so the value is
// written without padding. A negative result from the cache or another size leaves the field
// empty.
QByteArray EncodingField(U32 pc, U32 size)
{
    const I64 opcode = ICACHE_ReadOpcode(pc);
    if (opcode < 0) return QByteArray();
    switch (size) {
    case 0:
        return QByteArray::number(U64(opcode), 16).toUpper();
    case 1:
        return QByteArray::number(U64(opcode) & 0xFF, 16).rightJustified(2, '0').toUpper();
    case 2:
        return QByteArray::number(U64(opcode) & 0xFFFF, 16).rightJustified(4, '0').toUpper();
    case 4:
        return QByteArray::number(U64(opcode) & 0xFFFFFFFF, 16).rightJustified(8, '0').toUpper();
    default:
        return QByteArray();
    }
}

// A CSV field in double quotes: inner quotes doubled, so the ";" and quotes of a source line stay
// inside the field for every reader.
QByteArray QuotedField(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return '"' + quoted.toLatin1() + '"';
}

QString SourceLineText(const CSrcLoc& loc)
{
    QString text = loc.GetLineText();
    if (text.isEmpty()) {
        // The source window keeps the file texts: it loads the file on this first question.
        loc.GetFileText(true);
        text = loc.GetLineText();
    }
    return text.trimmed();
}

} // namespace

CInstTraceExportDialog::CInstTraceExportDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::InstTraceExportDialog>())
{
    ui->setupUi(this);
    Gui::SetupDialog(this);
    m_validateTimer = new QTimer(this);
    m_validateTimer->setInterval(kValidateInterval);
    connect(m_validateTimer, SIGNAL(timeout()), this, SLOT(OnValidateTimerTimeout()));
    m_validateTimer->start();
    connect(ui->buttonSelectFile, SIGNAL(clicked()), this, SLOT(OnButtonSelectFileClicked()));
    // The settings key contains objectName(), so this comes after setupUi, which can name the
    // dialog.
    LoadSettings();
}

CInstTraceExportDialog::~CInstTraceExportDialog()
{
    // The path is still readable here, because ui and the edit box are destroyed after this body
    // has run. A cancelled dialog leaves the stored directory alone.
    if (result() == QDialog::Accepted) SaveSettings();
}

QString CInstTraceExportDialog::GetFilePath() const
{
    return ui->editBoxFile->text();
}

void CInstTraceExportDialog::SetFilePath(const QString& path)
{
    ui->editBoxFile->setText(path);
    // Checked at once, so the OK button does not show the state of the previous path until the
    // next timer tick.
    OnValidateTimerTimeout();
}

bool CInstTraceExportDialog::IsOkEnabled() const
{
    const QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    return ok && ok->isEnabled();
}

bool CInstTraceExportDialog::IsWritablePath(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isDir()) return false;
    return TvFile::CanWriteFile(path);
}

QString CInstTraceExportDialog::GetDefaultFileName()
{
    return QStringLiteral("Zelvo_Instruction_Trace_") + Util::FormatDate(QDate::currentDate()) +
           QStringLiteral(".csv");
}

QString CInstTraceExportDialog::GetDefaultDirectory() const
{
    return m_defaultDirectory.isEmpty() ? QDir::homePath() : m_defaultDirectory;
}

QString CInstTraceExportDialog::GetDefaultFilePath() const
{
    const QString path = GetDefaultDirectory() + QLatin1Char('/') + GetDefaultFileName();
    // The bare name is a relative path, so it refers to the current working directory.
    return IsWritablePath(path) ? path : GetDefaultFileName();
}

void CInstTraceExportDialog::LoadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(objectName());
    m_defaultDirectory = settings.value(QStringLiteral("DefaultDirectory"), QString()).toString();
}

void CInstTraceExportDialog::SaveSettings()
{
    const QString directory = TvFile::GetCanonicalPath(QFileInfo(GetFilePath()).absolutePath());
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(objectName());
    settings.setValue(QStringLiteral("DefaultDirectory"), directory);
}

void CInstTraceExportDialog::showEvent(QShowEvent* event)
{
    // Showing the dialog puts the default path in the box again, in place of what was there
    // before.
    SetFilePath(GetDefaultFilePath());
    resize(40 * Gui::GetTextWidth(Gui::FONT_APP, QStringLiteral("0")), minimumSizeHint().height());
    Gui::CenterOnParent(this);
    CDialog::showEvent(event);
}

// Runs on the timer as well as after SetFilePath: typing in the box, or a change on the disk such
// as a removed directory, is noticed within about 100 ms.
void CInstTraceExportDialog::OnValidateTimerTimeout()
{
    if (QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(IsWritablePath(GetFilePath()));
}

void CInstTraceExportDialog::OnButtonSelectFileClicked()
{
    const QString path = Prompt::GetSaveFileName(this, QStringLiteral("Export Instruction Trace Data"),
                                                 GetFilePath(), QStringLiteral("*.csv"));
    SetFilePath(path);
}

void CInstTraceExportDialog::accept()
{
    // The dialog is closed first, so result() is Accepted even when the export then fails, and the
    // destructor still stores the directory.
    CDialog::accept();
    Export();
}

// Asks the device for the disassembly of the traced PCs before rows are written, since
// ExportPcFields reads from the instruction cache. Requests hold at most kPrefetchChunk addresses:
// 2,500,000 PCs go out as two requests of 1,000,000 and one of 500,000. Repeated PCs are not
// filtered out. An export without PCs returns before it touches the device.
void CInstTraceExportDialog::PrefetchDisassembly()
{
    U64 total = 0;
    for (const CItem& item : m_items)
        total += U64(item.pcs.size());
    if (total == 0) return;
    CDevice* device = CDevice::GetInstance();
    std::vector<U32> addresses;
    // Room for one request at most; clear() keeps the capacity, so later requests reuse the
    // memory.
    addresses.reserve(size_t(std::min<U64>(total, kPrefetchChunk)));
    for (const CItem& item : m_items) {
        for (U32 pc : item.pcs) {
            addresses.push_back(pc);
            if (addresses.size() == kPrefetchChunk) {
                device->ScheduleDisassInst(U32(addresses.size()), addresses.data());
                addresses.clear();
            }
        }
    }
    if (!addresses.empty()) device->ScheduleDisassInst(U32(addresses.size()), addresses.data());
    WaitForDisassembly();
}

void CInstTraceExportDialog::WaitForDisassembly()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Blocks the GUI thread, hence the wait cursor. The export goes on after the wait whatever its
    // outcome, with what the cache holds by then.
    CDevice::GetInstance()->WaitForJobSlot(JT_DISASS_INST, true, kDisassWaitMs);
    QApplication::restoreOverrideCursor();
}

namespace {

// What a row says of its PC alone, looked up once per distinct PC: a trace runs through the same
// few loops over and over.
struct CExportPcFields
{
    QByteArray fields; // Address to Operands, each followed by ";"
    QString symbol;    // the ELF symbol exactly at the PC
    QString function;  // the function holding the PC, else the ELF symbol
    CSrcLoc loc;       // the first source location
};

// Builds the columns that depend on the PC alone. Opcode and operands come from splitting the
// disassembly text at its first word, and the size falls back to ICACHE_GetInstSize when the
// entry's info bits give none.
CExportPcFields ExportPcFields(U32 pc)
{
    CExportPcFields f;
    const U64 info = ICACHE_GetEntryInfo(pc);
    U32 size = U32(info & ICACHE_INFO_SIZE_MASK);
    if (size == 0) size = ICACHE_GetInstSize(pc);
    const QString disassembly = ICACHE_GetInstText(pc);
    const QString opcode = Util::GetFirstWord(disassembly);
    QString operands = disassembly;
    if (!opcode.isEmpty()) operands.remove(opcode, Qt::CaseSensitive);
    operands = operands.trimmed();
    // Operands are written without quotes, so a ";" starting a comment in the disassembly would
    // open a new column: "R0, [R1] ; x" becomes "R0, [R1]   x".
    operands.replace(QLatin1Char(';'), QLatin1Char(' '));
    f.fields = QByteArray::number(pc, 16).rightJustified(8, '0').toUpper() + ';' + EncodingField(pc, size) +
               ';' + QByteArray::number(size) + ';' +
               ElfWrap::GetCodeTypeName(ICACHE_GetInstMode(pc) == ICACHE_MODE_ARM ? 1 : 2).toLatin1() + ';' +
               opcode.toLatin1() + ';' + operands.toLatin1() + ';';
    const ELF_SYM_HANDLE symbol = ElfWrap::GetElfSymAtAddr(pc);
    f.symbol = symbol ? ElfWrap::GetSymQualifiedName(symbol, false) : QString();
    const ELF_SYM_HANDLE function = ElfWrap::GetFuncAtAddr(pc, false);
    // Outside a known function the label of a block's first row falls back to the symbol at the
    // PC, which may be empty.
    f.function = function ? ElfWrap::GetSymQualifiedName(function, false) : f.symbol;
    f.loc = ElfWrap::GetLastSrcLocAtAddr(pc);
    return f;
}

} // namespace

void CInstTraceExportDialog::WriteCsv(QIODevice& out, const CItems& items,
                                      const std::function<void(int)>& afterBlock)
{
    WriteCsv([&out](const QByteArray& bytes) { out.write(bytes); }, items, afterBlock);
}

// Walks the blocks in order and keeps two caches: one of fields per PC and one of quoted source
// text per file and line. position counts the PCs seen and written the PCs accounted for by rows
// so far, both running on across blocks. Text is passed on once it reaches 64 KiB, and the rest at
// the end.
void CInstTraceExportDialog::WriteCsv(const std::function<void(const QByteArray&)>& write,
                                      const CItems& items, const std::function<void(int)>& afterBlock)
{
    QByteArray text;
    constexpr qsizetype kFlushAt = 1 << 16;
    // The extra 1024 bytes leave room for the row that carries the text past the flush limit.
    text.reserve(kFlushAt + 1024);
    text += "Instruction;Exec.Cnt;Address;Encoding;Length;Type;Opcode;Operands;Label;Source\n";
    QHash<U32, CExportPcFields> known;
    QHash<QPair<U32, U32>, QByteArray> sourceLines;
    U64 position = 0;
    U64 written = 0;
    QString lastLabel;
    CSrcLoc lastLoc(0, 0);
    for (int b = 0; b < items.size(); ++b) {
        const CTracePcs& pcs = items[b].pcs;
        if (pcs.isEmpty()) continue;
        // An empty line separates blocks.
        if (b != 0) text += '\n';
        const qsizetype last = pcs.size() - 1;
        for (qsizetype r = 0; r <= last; ++r) {
            const U32 pc = pcs[r];
            ++position;
            // Repeats of one PC fold into the next row written; the block's last entry always shows.
            if (r > 0 && pc == pcs[r - 1] && r != last) continue;
            // The first number is the position of the first PC not yet covered by a row, the
            // second how many PCs this row covers. For the PCs A A A B the rows are 1;1 for A and
            // 2;3 for B, since the two folded repeats are counted there.
            text += RightAligned(written + 1) + ';' + RightAligned(position - written) + ';';
            written = position;
            auto found = known.constFind(pc);
            if (found == known.constEnd()) found = known.insert(pc, ExportPcFields(pc));
            const CExportPcFields& f = *found;
            text += f.fields;
            // By name: a function's debug-information entry and its ELF symbol are two handles.
            const QString& label = r == 0 ? f.function : f.symbol;
            if (label != lastLabel) text += label.toLatin1();
            // Rows without a symbol reset this to empty, so a loop that jumps back to a label
            // prints the label again.
            lastLabel = label;
            text += ';';
            // The source text is written when the location changes; following rows of the same
            // line leave the column empty.
            if (f.loc.file != lastLoc.file || f.loc.line != lastLoc.line) {
                const QPair<U32, U32> key(f.loc.file, f.loc.line);
                auto line = sourceLines.constFind(key);
                if (line == sourceLines.constEnd())
                    line = sourceLines.insert(
                        key, QuotedField(f.loc.IsNull() ? QString() : SourceLineText(f.loc)));
                text += *line;
            }
            lastLoc = f.loc;
            text += '\n';
            if (text.size() >= kFlushAt) {
                write(text);
                text.clear();
            }
        }
        if (afterBlock) afterBlock(b);
    }
    write(text);
}

int CInstTraceExportDialog::Export()
{
    const QString path = GetFilePath();
    if (!IsWritablePath(path)) {
        ReportExportError(QStringLiteral("invalid file path"));
        return -1;
    }
    // Binary: the file's line ends are line feeds on every platform. The writer reports a failed
    // open, write or the flush at close once.
    ExportFile::CWriter file{QString::fromLatin1(kExportError)};
    // Opened before the disassembly is requested, so a path that cannot be opened fails at once
    // instead of after the long wait.
    if (!file.Open(path)) return -1;
    PrefetchDisassembly();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    App::ProgressMessage(QStringLiteral("Exporting Instruction Trace..."));
    App::ProgressStart(0, int(m_items.size()));
    App::ProgressValue(1);
    WriteCsv([&file](const QByteArray& bytes) { file.Write(bytes); }, m_items,
             [](int block) {
                 App::ProgressValue(block);
                 // Lets the window repaint and the progress show between blocks. User input stays
                 // queued, so a click cannot start something else in the middle of the export.
                 QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
             });
    // Closed before the result is decided, because a failure may first show when the file is put
    // in place. The progress and the cursor are restored on success and failure alike.
    const bool written = file.Close();
    App::ProgressEnd();
    QApplication::restoreOverrideCursor();
    if (!written) return -1;
    return 0;
}
