/*
 * Exports disassembly as semicolon-separated text for all functions, one function or a typed
 * address range. While the dialog is open, a timer and the change handlers read the fields through
 * GetInput and enable OK to match. Accepting closes the dialog first and then runs Export, which
 * turns the choice into address ranges, has the device run a disassembly job over them and waits
 * for it. Only then are the rows written, because their text, sizes and opcodes come from the
 * instruction cache. Progress goes to the status bar, errors to the console, and the chosen path
 * is saved on destruction.
 */
#include "gui/analysis/DisassemblyExportDialog.h"
#include "ui_DisassemblyExportDialog.h"

#include "app/NumberText.h"
#include "app/SrcLoc.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "gui/analysis/ExportFile.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/StatusBar.h"

#include <QApplication>
#include <QCompleter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

const char* const kDisassErrorPrefix = "Cannot export disassembly data: ";

void DisassReportError(const char* reason)
{
    const QString text = QString::fromLatin1(kDisassErrorPrefix) + QLatin1String(reason);
    CConsoleWindow::Print(text);
    qWarning("%s", qPrintable(text));
}

// A start of 0xFFFFFFFF marks a range without an address. Address 0 is dropped only when the size
// is 0 too, so code placed at 0 is still exported. GetJobRanges and WriteRows share this test and
// so agree on which ranges count.
bool DisassIsSkipped(const CAddrRange& range)
{
    return range.start == 0xFFFFFFFF || (range.start == 0 && range.size == 0);
}

// Base 16 takes the optional "0x" prefix.
bool DisassReadHex(const QString& text, U32* value)
{
    U64 number = 0;
    // More than 32 bits is refused rather than cut off, and the caller's value is written only on
    // success.
    if (!Util::ReadUnsigned(text.trimmed(), 0xFFFFFFFFull, &number, 16)) return false;
    *value = U32(number);
    return true;
}

// Pads to two digits per byte so leading zeros survive: the value 0xBF with size 2 prints as 00BF.
// Size 0 prints without padding, while an unreadable opcode or any other size leaves the field
// empty.
QString DisassEncoding(U32 address, U32 size)
{
    const I64 opcode = ICACHE_ReadOpcode(address);
    if (opcode < 0) return QString();
    const U64 value = U64(opcode);
    switch (size) {
    case 0:
        return QString::number(value, 16).toUpper();
    case 1:
    case 2:
    case 4:
        return QStringLiteral("%1").arg(value, int(size * 2), 16, QLatin1Char('0')).toUpper();
    default:
        return QString();
    }
}

// What the Label and Source fields of the row before held, across ranges.
struct DisassRowState
{
    // Zero stands for no label, so the first row that has one always prints it.
    ELF_SYM_HANDLE label = 0;
    CSrcLoc location;
};

QString DisassRow(U32 number, U32 address, U32 size, bool firstOfRange, DisassRowState& state)
{
    const QString text = ICACHE_GetInstText(address);
    const QString opcode = Util::GetFirstWord(text);
    QString operands = text;
    if (!opcode.isEmpty()) operands.remove(opcode, Qt::CaseSensitive);
    operands = operands.trimmed();
    // A semicolon left in the operands would split the field and shift the columns after it.
    operands.replace(QLatin1Char(';'), QLatin1Char(' '));

    ELF_SYM_HANDLE label = 0;
    // The first row of a range prefers the function found for its address; later rows, and a first
    // row without a function, take the symbol at the address.
    if (firstOfRange) label = ElfWrap::GetFuncAtAddr(address, false);
    if (label == 0) label = ElfWrap::GetElfSymAtAddr(address);
    QString labelText;
    // The label is printed only where it changes. The state is updated even when there is none, so
    // a run of A, A, none, A prints A on the first and the last row.
    if (label != state.label) labelText = label ? ElfWrap::GetSymQualifiedName(label, false) : QString();
    state.label = label;

    const CSrcLoc location = ElfWrap::GetLastSrcLocAtAddr(address);
    QString source;
    // The source text follows the same rule: rows that share a file and line with the row before
    // leave the field empty.
    if (location.file != state.location.file || location.line != state.location.line) {
        location.GetFileText(true); // has the source window load the file it has not yet
        source = ExportFile::Quote(location.GetLineText().trimmed());
    }
    state.location = location;

    // The order must match the nine column names that WriteRows puts in the header line. Row 7 at
    // 0x8000 starts with the number padded to five places, then 00008000.
    const QStringList fields = {
        QString::number(number).rightJustified(5),
        QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper(),
        DisassEncoding(address, size),
        QString::number(size),
        ElfWrap::GetCodeTypeName(ICACHE_GetInstMode(address) == ICACHE_MODE_ARM ? 1 : 2),
        opcode,
        operands,
        labelText,
        source};
    return fields.join(QLatin1Char(';')) + QLatin1Char('\n');
}

} // namespace

CDisassemblyExportDialog::CDisassemblyExportDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::DisassemblyExportDialog>())
{
    ui->setupUi(this);
    Gui::SetupDialog(this);
    EqualizeButtonWidths(ui->buttonBox);
    FillFunctionList();
    // All three frames get one height, the smallest of their hints plus 2: hints of 24, 26 and 28
    // give 26.
    const int height =
        std::min({ui->frameComboBox->sizeHint().height(), ui->frameEditBoxes->sizeHint().height(),
                  ui->frameFile->sizeHint().height()}) +
        2;
    for (QFrame* frame : {ui->frameComboBox, ui->frameEditBoxes, ui->frameFile})
        frame->setFixedHeight(height);

    // The text fields have no change signal connected here, so typed paths and addresses are
    // noticed by polling. The dialog owns the timer.
    m_validateTimer = new QTimer(this);
    m_validateTimer->setInterval(kValidateIntervalMs);
    connect(m_validateTimer, &QTimer::timeout, this, &CDisassemblyExportDialog::OnValidateTimerTimeout);
    m_validateTimer->start();
    // Switching the choice toggles two buttons, so the handler can run twice; it only reads the
    // present state, so the second run changes nothing.
    for (QRadioButton* button :
         {ui->radioButtonAllFunctions, ui->radioButtonFunction, ui->radioButtonAddrRange})
        connect(button, &QRadioButton::toggled, this, &CDisassemblyExportDialog::OnExportEntityChanged);
    connect(ui->buttonSelectFile, &QToolButton::clicked, this,
            &CDisassemblyExportDialog::OnButtonSelectFileClicked);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CDisassemblyExportDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &CDisassemblyExportDialog::reject);
    // Needs the object name that setupUi assigns, since the settings are stored under it.
    LoadSettings();
    OnExportEntityChanged();
}

CDisassemblyExportDialog::~CDisassemblyExportDialog()
{
    // The body runs before the ui member is destroyed, so SaveSettings can still read the path
    // field.
    if (GetResult() == QDialog::Accepted) SaveSettings();
}

// The end is exclusive: 0x8000 and 0x8010 read back as a size of 16. The prefix is added after the
// upper-casing so its x stays small.
void CDisassemblyExportDialog::SetAddressRange(U32 start, U32 end)
{
    ui->editBoxStartAddr->setText(QStringLiteral("0x") + QString::number(start, 16).toUpper());
    ui->editBoxEndAddr->setText(QStringLiteral("0x") + QString::number(end, 16).toUpper());
}

QComboBox* CDisassemblyExportDialog::GetFunctionBox() const
{
    return ui->comboBoxFunction;
}

int CDisassemblyExportDialog::GetEntity() const
{
    if (ui->radioButtonAllFunctions->isChecked()) return 0;
    if (ui->radioButtonFunction->isChecked()) return 1;
    if (ui->radioButtonAddrRange->isChecked()) return 2;
    return 0;
}

// One unreadable field gives a default range. An end at or below the start gives size 0 instead of
// a wrapped difference: 0x100 to 0x80 is empty, not almost 4 GB.
CAddrRange CDisassemblyExportDialog::GetAddressRange() const
{
    U32 start = 0;
    U32 end = 0;
    if (!DisassReadHex(ui->editBoxStartAddr->text(), &start) ||
        !DisassReadHex(ui->editBoxEndAddr->text(), &end))
        return CAddrRange();
    return CAddrRange(start, end > start ? end - start : 0);
}

CDisassemblyExportDialog::CInput CDisassemblyExportDialog::GetInput() const
{
    CInput input;
    input.entity = GetEntity();
    input.path = ui->editBoxFile->text();
    input.function = ui->comboBoxFunction->currentText();
    const CAddrRange range = GetAddressRange();
    input.start = range.start;
    input.end = range.GetEnd();
    return input;
}

// An empty result means that nothing usable was chosen, and Export reports it. Functions in the
// full list are added unchecked because DisassIsSkipped filters them later; a single function or a
// typed range is checked here, and neither may start at 0.
QAddrRanges CDisassemblyExportDialog::GetExportRanges() const
{
    const CInput input = GetInput();
    QAddrRanges ranges;
    switch (input.entity) {
    case 0:
        for (ELF_SYM_HANDLE function : ElfWrap::GetFunctionList())
            ranges.append(ElfWrap::GetSymAddrRange(function));
        break;
    case 1: {
        const ELF_SYM_HANDLE function = ElfWrap::FindSymbolByName(input.function, true, false, false, true);
        const CAddrRange range = function ? ElfWrap::GetSymAddrRange(function) : CAddrRange();
        if (range.start != 0xFFFFFFFF && range.start != 0 && range.size != 0) ranges.append(range);
        break;
    }
    case 2:
        if (input.start != 0xFFFFFFFF && input.start != 0 && input.end > input.start)
            ranges.append(CAddrRange(input.start, input.end - input.start));
        break;
    default:
        break;
    }
    return ranges;
}

// Flattens the ranges into start and end pairs, so three ranges give six numbers. Sizes are held
// between 4 and kMaxJobRangeBytes; a 2-byte range is widened to 4, room for the longest
// instruction that DisassEncoding prints.
std::vector<U32> CDisassemblyExportDialog::GetJobRanges(const QAddrRanges& ranges)
{
    std::vector<U32> pairs;
    for (const CAddrRange& range : ranges) {
        if (DisassIsSkipped(range)) continue;
        // A range of size 0 still gets its one row.
        const U32 bytes = std::clamp<U32>(range.size, 4, kMaxJobRangeBytes);
        pairs.push_back(range.start);
        pairs.push_back(CAddrRange(range.start, bytes).GetEnd());
    }
    return pairs;
}

void CDisassemblyExportDialog::FillFunctionList()
{
    ui->comboBoxFunction->clear();
    QStringList names;
    for (ELF_SYM_HANDLE function : ElfWrap::GetFunctionList()) {
        const QString name = ElfWrap::GetSymQualifiedName(function, false);
        if (!name.isEmpty()) names.append(name);
    }
    // Functions can share a qualified name, and the list offers each name once. The completer gets
    // the same sorted names and belongs to the combo box.
    names.removeDuplicates();
    CUtil::SortStringListCaseInsensitive(names);
    ui->comboBoxFunction->addItems(names);
    ui->comboBoxFunction->setCompleter(new QCompleter(names, ui->comboBoxFunction));
}

QString CDisassemblyExportDialog::GetDefaultFileName()
{
    return QStringLiteral("Zelvo_Disassembly_") + Util::FormatDate(ExportFile::Today()) +
           QStringLiteral(".csv");
}

QString CDisassemblyExportDialog::GetDefaultDirectory() const
{
    return m_defaultDirectory;
}

QString CDisassemblyExportDialog::GetDefaultFilePath() const
{
    return ExportFile::DefaultPath(GetDefaultDirectory(), GetDefaultFileName());
}

void CDisassemblyExportDialog::LoadSettings()
{
    m_defaultDirectory = ExportFile::LoadDefaultDirectory(objectName());
}

void CDisassemblyExportDialog::SaveSettings()
{
    ExportFile::SaveDefaultDirectory(objectName(), ui->editBoxFile->text());
}

void CDisassemblyExportDialog::OnExportEntityChanged()
{
    const int entity = GetEntity();
    // The function box stays visible for all functions too, but greyed out with its group.
    ui->frameComboBox->setVisible(entity != 2);
    ui->frameEditBoxes->setVisible(entity == 2);
    ui->groupBoxSetting->setEnabled(entity != 0);
    ui->groupBoxSetting->setTitle(entity == 2 ? QStringLiteral("Address Range") : QStringLiteral("Function"));
    OnValidateTimerTimeout();
}

void CDisassemblyExportDialog::OnButtonSelectFileClicked()
{
    // A cancelled file dialog empties the path, which keeps OK disabled.
    ui->editBoxFile->setText(Prompt::GetSaveFileName(this, QStringLiteral("Export Disassembly Data"),
                                                     ui->editBoxFile->text(), QStringLiteral("*.csv")));
    OnValidateTimerTimeout();
}

void CDisassemblyExportDialog::OnValidateTimerTimeout()
{
    const CInput input = GetInput();
    // A function name is not checked here. One that matches no function gives no ranges, and
    // Export then reports that.
    bool valid = ExportFile::IsWritablePath(input.path);
    if (input.entity == 2) valid = valid && input.end > input.start;
    if (QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok)) ok->setEnabled(valid);
}

void CDisassemblyExportDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Each show puts the default path back, replacing what was typed before.
    ui->editBoxFile->setText(GetDefaultFilePath());
    OnValidateTimerTimeout();
    resize(40 * Gui::GetTextWidth(0, QStringLiteral("0")), minimumSizeHint().height());
    // Centred last, because the resize above changes the size that the position depends on.
    Gui::CenterOnParent(this);
}

void CDisassemblyExportDialog::accept()
{
    m_ownResult = QDialog::Accepted;
    CDialog::accept();
    // Runs after the base class has closed the dialog, yet still reads the fields, so the object
    // must outlive this call.
    Export();
}

void CDisassemblyExportDialog::Export()
{
    const QString path = ui->editBoxFile->text();
    const QAddrRanges ranges = GetExportRanges();
    const std::vector<U32> pairs = GetJobRanges(ranges);
    if (!pairs.empty()) {
        CDevice* device = CDevice::GetInstance();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Found while the device thread cannot take it: a job already running would not be
        // waited for by type.
        device->LockJobs();
        int queue = 4;
        int slot = -1;
        // The count is in pairs, hence the division by 2. If scheduling fails or the job is not
        // found, slot stays -1, the wait is skipped and the rows use whatever the cache holds.
        if (device->ScheduleDisassAranges(U32(pairs.size() / 2), pairs.data()) == 0)
            slot = device->FindJob(JT_DISASS_ARANGES, &queue);
        // Released before the wait, since the device thread cannot take the job while the lock is
        // held.
        device->UnlockJobs();
        if (slot >= 0) device->WaitForJob(U32(queue), U32(slot), true, kJobWaitMs);
        QApplication::restoreOverrideCursor();
    }
    if (!ExportFile::IsWritablePath(path)) {
        DisassReportError("invalid file path");
        return;
    }
    // Ranges that are all skipped pass this test and give a file with just the header line.
    if (ranges.isEmpty()) {
        DisassReportError("invalid address range(s)");
        return;
    }
    ExportFile::CWriter writer(QString::fromLatin1(kDisassErrorPrefix));
    if (!writer.Open(path)) return;
    // Set after the last early return, so the override is always matched by the restore below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WriteRows(writer, ranges);
    writer.Close();
    QApplication::restoreOverrideCursor();
}

void CDisassemblyExportDialog::WriteRows(ExportFile::CWriter& writer, const QAddrRanges& ranges)
{
    U64 total = 0;
    for (const CAddrRange& range : ranges)
        total += range.size;
    CStatusBar* bar = CStatusBar::_GetSingleton();
    bar->SetProgressMessage(QStringLiteral("Exporting Disassembly Data..."));
    // Progress counts bytes, not rows. The 64-bit sum is capped because the bar takes an int.
    bar->StartProgress(0, int(std::min<U64>(total, INT_MAX)));
    bar->SetProgressValue(1);
    writer.Write(QStringLiteral("Instruction;Address;Encoding;Length;Type;Opcode;Operands;Label;Source\n"));
    DisassRowState state;
    U64 done = 0;
    for (int i = 0; i < ranges.size(); ++i) {
        const CAddrRange& range = ranges[i];
        if (DisassIsSkipped(range)) continue;
        if (i != 0) writer.Write(QStringLiteral("\n"));
        // 64 bits keep a range at the top of memory from wrapping: 0xFFFFFFF0 plus 0x10 ends at
        // 0x100000000, not at 0.
        const U64 end = U64(range.start) + range.size;
        U64 address = range.start;
        QString text;
        // The test on row 0 gives a range of size 0 its single row, and kMaxRangeRows bounds a
        // huge one. Numbering starts again at 1 in each range.
        for (U32 row = 0; row < kMaxRangeRows && (row == 0 || address < end); ++row) {
            const U32 size = ICACHE_GetInstSize(I64(address));
            text += DisassRow(row + 1, U32(address), size, row == 0, state);
            // An unknown size still advances by 2, the shortest Thumb instruction; a step of 0
            // would repeat one address up to the row limit.
            const U32 step = size ? size : 2;
            address += step;
            done += step;
            // The next address would be cut to 32 bits and start again from 0.
            if (address > 0xFFFFFFFFull) break;
            // Every 256 rows the text is written out, which bounds memory, and the window may
            // repaint. User input is held back so that no click can start something else in the
            // middle of the export.
            if ((row & 0xFF) == 0xFF) {
                writer.Write(text);
                text.clear();
                bar->SetProgressValue(int(std::min<U64>(done, INT_MAX)));
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
            }
        }
        // Writes the rows left since the last full batch, also after the break above.
        writer.Write(text);
    }
    bar->EndProgress();
}
