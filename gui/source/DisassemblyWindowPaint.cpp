// Row texts, painting and the side-bar markers of the disassembly window.
#include "gui/source/DisassemblyWindow.h"

#include "app/SysVar.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/SyntaxHighlighter.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/source/SideBar.h"

#include <QAction>
#include <QFileInfo>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>

namespace {

// Columns of an instruction row: address, three blanks, the opcode column and one blank are
// drawn plain; the instruction text goes through the highlighter.
constexpr int kPlainColumns = 21;
// Instruction rows move right by this much while label or source rows are shown.
constexpr int kHeaderIndent = 12;
// Least width of a row in pixels, so that row backgrounds reach well past the text.
constexpr int kRowWidth = 1500;

// A colour field holds either a palette index or a packed colour. Values below COLOR_COUNT are
// taken as an index; an opaque rgba() value has its top byte at 0xFF and so lies far above that
// range.
QColor RowColor(U32 value)
{
    return value < U32(Gui::COLOR_COUNT) ? Gui::GetColor(int(value)) : Gui::ResolveColor(value);
}

} // namespace

QString CDisassemblyWindow::FormatInstruction(I64 address)
{
    // A negative address marks a row without an instruction and gives an empty text.
    if (address < 0) return QString();
    return FormatInstructionRow(U32(address), ICACHE_ReadOpcode(address), ICACHE_GetInstSize(address),
                                ICACHE_GetInstMode(address), ICACHE_GetInstText(address));
}

// Builds a row whose opcode column is nine characters in every complete form, so the instruction
// text starts at the same column. Eight address digits, three blanks, nine for the opcode and two
// blanks make 22 characters before the instruction.
QString CDisassemblyWindow::FormatInstructionRow(U32 address, I64 opcode, U32 size, U32 mode,
                                                 const QString& inst)
{
    QString text = QString::asprintf("%.8X   ", address);
    if (size == 0) {
        text += QStringLiteral("-------- ");
    } else if (size == 4) {
        // An unreadable opcode ends the row here, with no instruction text. The row is then 19
        // characters long, or 15 in the 2-byte case, and DrawInstruction stops after its plain
        // part.
        if (opcode < 0) return text + QStringLiteral("--------");
        const U32 value = U32(opcode);
        // ARM opcodes print as one word and other 4-byte ones as two halfwords: 0xE3A00001 becomes
        // "E3A00001 ", while 0xF000F801 becomes "F000 F801". Both take nine characters.
        if (mode == ICACHE_MODE_ARM) {
            text += QString::asprintf("%.4X%.4X ", value >> 16, value & 0xFFFF);
        } else {
            text += QString::asprintf("%.4X %.4X", value >> 16, value & 0xFFFF);
        }
    } else {
        if (opcode < 0) return text + QStringLiteral("----");
        text += QString::asprintf("%.4X     ", U32(opcode) & 0xFFFF);
    }
    text = text.toUpper() + QStringLiteral("  ");
    return text + (inst.isEmpty() ? QStringLiteral("   ") : inst);
}

// Looks at the check marks only. MakeLines uses it to add header rows and DrawInstruction to
// indent, so both follow the same answer.
bool CDisassemblyWindow::IsShowingHeaders() const
{
    return actionAsmShowSource->isChecked() || actionAsmShowLabels->isChecked();
}

// The order matters: label and source rows come first and the instruction last, all with the same
// address. GetWidestRow relies on this to tell headers from instructions.
QList<CAsmLine> CDisassemblyWindow::MakeLines(U32 address) const
{
    QList<CAsmLine> lines;
    if (IsShowingHeaders()) MakeLabelAndSourceLines(address, lines);
    CAsmLine instruction;
    instruction.text = FormatInstruction(address);
    instruction.address = address;
    lines.append(instruction);
    return lines;
}

void CDisassemblyWindow::MakeLabelAndSourceLines(U32 address, QList<CAsmLine>& lines) const
{
    // Both the stored preference and the check mark must be on, so a label row appears only when
    // the two agree.
    if (SYSVAR_IsOn(PREF_ASM_SHOW_LABELS) && actionAsmShowLabels->isChecked()) {
        QString name;
        const ELF_SYM_HANDLE function = ElfWrap::GetFuncAtAddr(address, true);
        // A function name is used only at the function's first address; inside the body the name
        // stays empty and the symbol lookup below gets its turn.
        if (function != 0 && ElfWrap::ComputeSymAddrRange(function).start == address)
            name = ElfWrap::GetSymFullName(function);
        if (name.isEmpty()) {
            const ELF_SYM_HANDLE symbol = ElfWrap::GetElfSymAtAddr(address);
            if (symbol != 0)
                name = ElfWrap::GetMappingSymDisplayName(QString::fromUtf8(ELF_GetSymName(symbol)));
        }
        if (!name.isEmpty()) {
            CAsmLine label;
            label.text = name;
            label.textColor =
                Gui::AdjustColorLightness(Gui::GetColor(Gui::COLOR_ASM_LABEL_BACKG), 200).rgba();
            // Stored as a palette index, unlike the text colour above, which is a packed value;
            // RowColor resolves both.
            label.backColor = Gui::COLOR_ASM_LABEL_BACKG;
            label.address = address;
            lines.append(label);
        }
    }
    if (!SYSVAR_IsOn(PREF_ASM_SHOW_SOURCE) || !actionAsmShowSource->isChecked()) return;
    if (!ElfWrap::IsAddrMapped(address)) return;
    // The one line of the address, as every window shows it.
    const CSrcLoc location = ElfWrap::GetLastSrcLocAtAddr(address);
    if (location.IsNull()) return;
    // If the file text is empty at the first request, it is asked for again with true before the
    // line text is read.
    if (location.GetFileText(false).isEmpty()) location.GetFileText(true);
    CAsmLine source;
    source.text = location.GetLineText().trimmed();
    if (source.text.isEmpty()) {
        source.text = QFileInfo(location.GetFilePath()).fileName() + QStringLiteral(" , Line ") +
                      QString::number(location.line);
    }
    if (source.text.trimmed().isEmpty()) return;
    source.textColor = Gui::AdjustColorLightness(Gui::GetTextColor(), 100).rgba();
    source.backColor = Gui::AdjustColorLightness(Gui::GetBaseColor(), 15).rgba();
    source.address = address;
    lines.append(source);
}

// ---- Painting --------------------------------------------------------------------------------------

QRect CDisassemblyWindow::RowRect(int row) const
{
    // One scroll bar step moves the rows by four pixels, the counterpart of the factor 0.25 in
    // UpdateHorizScrollBar.
    const int left = -4 * scrollBarH->value();
    // The width grows with the scroll offset so the row still covers the viewport: at step 25 left
    // is -100, and a viewport of 1600 needs 1700 pixels.
    const int width = std::max(kRowWidth, textEditor->viewport()->width() - left);
    return QRect(left, row * m_lineHeight, width, m_lineHeight);
}

void CDisassemblyWindow::OnPaint(QWidget* target)
{
    // Only the text editor's viewport is drawn here; any other target goes to the base class.
    if (!target || !textEditor || target != textEditor->viewport()) {
        CWindow::OnPaint(target);
        return;
    }
    // A paint with no rows marked was not asked for by a row update, so the whole view is
    // scheduled before drawing; PaintRows draws marked rows only.
    if (m_dirtyRows.isEmpty()) ScheduleRepaintAll();
    QPainter painter(target);
    painter.setFont(textEditor->font());
    const QColor base = textEditor->palette().color(QPalette::Base);
    if (IsEmpty() || m_lineHeight <= 0) {
        painter.fillRect(target->rect(), base);
        // Marks are cleared on this path too, so old row numbers do not carry over to the next
        // paint.
        m_dirtyRows.clear();
        return;
    }
    PaintRows(painter);
    m_dirtyRows.clear();
}

void CDisassemblyWindow::PaintRows(QPainter& painter)
{
    QWidget* canvas = textEditor->viewport();
    const QColor base = textEditor->palette().color(QPalette::Base);
    const QColor text = textEditor->palette().color(QPalette::Text);
    const int rows = GetVisibleRows();
    const int dirtyCount = int(m_dirtyRows.size());
    // When every visible row is due, the whole canvas is cleared, including the strip below the
    // last full row that no row rectangle covers.
    if (dirtyCount >= rows) painter.fillRect(canvas->rect(), base);

    QSet<int> highlighted;
    // Fills the background of a line if it is visible and due, and records the row so the loop
    // below does not paint over it. The index is a line of the list, while r is its row on screen.
    auto highlight = [&](int index, const QColor& color) {
        const int r = index - m_top;
        if (index < 0 || r < 0 || r >= rows || !m_dirtyRows.contains(r)) return;
        painter.fillRect(RowRect(r).translated(1, 0), color);
        highlighted.insert(r);
    };
    CDevice* device = CDevice::GetInstance();
    // Call sites and the PC have a meaning only while the core is halted. Later fills cover
    // earlier ones, so the PC wins over a call site and the selection over both.
    if (device->IsHalted()) {
        const bool active = IsActive();
        const QColor callSite =
            Gui::GetColor(active ? Gui::COLOR_CALL_SITE_ACTIVE : Gui::COLOR_CALL_SITE_INACTIVE);
        for (U32 caller : CCallStack::GetInstance()->GetCallerPCs())
            highlight(GetLastIndex(caller), callSite);
        highlight(GetLastIndex(m_pcAddress),
                  Gui::GetColor(active ? Gui::COLOR_PC_ACTIVE : Gui::COLOR_PC_INACTIVE));
    }
    const bool backtrace = CInstrTraceWindow::IsBacktrace();
    // The selection is drawn without focus as well during a backtrace, in a colour of its own.
    if (HasFocus() || backtrace)
        highlight(m_selected,
                  Gui::GetColor(backtrace ? Gui::COLOR_PC_BACKTRACE : Gui::COLOR_HIGHLIGHT_LIGHT));

    const int count = int(m_range.lines.size());
    for (int r : m_dirtyRows) {
        if (r < 0 || r >= rows) continue;
        // Rows past the end of the list get -1 and are only cleared to the base colour.
        // IsHeaderLine has to return false for -1, because a true result would index the list with
        // it.
        const int index = m_top + r < count && m_top + r >= 0 ? m_top + r : -1;
        const QRect rect = RowRect(r);
        const bool header = IsHeaderLine(index);
        if (!highlighted.contains(r)) {
            painter.fillRect(rect, header ? RowColor(m_range.lines[index].backColor) : base);
        }
        if (index < 0) continue;
        const CAsmLine& line = m_range.lines[index];
        if (header) {
            // A selected header takes the normal text colour, as its own was chosen against its
            // own background.
            painter.setPen(index == m_selected ? text : RowColor(line.textColor));
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, line.text);
        } else {
            DrawInstruction(painter, rect, line.text);
        }
    }
    // Brings the scroll range up to date once, on the first full repaint; the flag is set
    // beforehand so that a repaint caused by the change does not repeat it.
    if (!m_horizUpdatedOnPaint && dirtyCount == rows) {
        m_horizUpdatedOnPaint = true;
        UpdateHorizScrollBar();
    }
}

void CDisassemblyWindow::DrawInstruction(QPainter& painter, QRect rect, const QString& text)
{
    // The indent applies to each instruction row while headers are on, not just to those below a
    // header, so the columns stay aligned.
    if (IsShowingHeaders()) rect.translate(kHeaderIndent, 0);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip;
    painter.setPen(textEditor->palette().color(QPalette::Text));
    painter.drawText(rect, flags, text.left(kPlainColumns));
    // A row of 21 characters or fewer has no instruction text, as with an unreadable opcode.
    if (text.size() < kPlainColumns + 1) return;
    // The position is computed from the character width, so it fits a fixed-pitch font only: at 8
    // pixels per character the text starts 168 pixels after the row's left edge.
    const QRect rest(rect.left() + m_charWidth * kPlainColumns, rect.top(), rect.width(), rect.height());
    CSyntaxHighlighter::DrawDisassembly(painter, text.mid(kPlainColumns), rest, m_charWidth, flags);
}

int CDisassemblyWindow::GetWidestRow(const QList<CAsmLine>& lines) const
{
    // Measured in the canvas's font when the form is made.
    if (!textEditor) return 0;
    const QFontMetrics metrics(textEditor->font());
    int widest = 0;
    for (int i = 0; i < lines.size(); ++i) {
        // A line is a header when the next one has the same address. Of a label, a source line and
        // an instruction at 0x100, only the last counts as an instruction and gets the indent
        // added.
        const bool header = i + 1 < lines.size() && lines[i + 1].address == lines[i].address;
        widest = std::max(widest, metrics.horizontalAdvance(lines[i].text) + (header ? 0 : kHeaderIndent));
    }
    return widest;
}

void CDisassemblyWindow::UpdateHorizScrollBar()
{
    // The widest row is kept as rows arrive, so a long list is not measured again on every page.
    if (!textEditor) return;
    // Turns the overhang in pixels into steps of four: a widest row of 1000 in an editor 804 wide
    // gives (1000 + 4 - 804) * 0.25 = 50 steps. An overhang under four pixels rounds down to 0.
    const int maximum = std::max(0, int((m_widestRow + 4 - textEditor->width()) * 0.25));
    if (maximum == m_horizMax) return;
    m_horizMax = maximum;
    scrollBarH->setRange(0, maximum);
    // The frame around the scroll bar is hidden when there is nothing to scroll.
    frameHorizScrollBar->setVisible(maximum >= 1);
}

// ---- Side bar --------------------------------------------------------------------------------------

void CDisassemblyWindow::UpdateSidebar()
{
    // The side bar made with the form shows the rows then.
    if (!sideBar) return;
    CDevice* device = CDevice::GetInstance();
    const bool halted = device->IsHalted();
    const U32 pc = device->GetCurrentPC();
    CCallStack* callStack = CCallStack::GetInstance();
    CBreakpointsDataModel* model = CBreakpointWindow::GetInstance()->GetBreakpointsModel();
    const int rows = GetVisibleRows();
    QList<int> bpLines;
    QList<int> bpStates;
    QList<int> markerLines;
    QList<U32> starts;
    for (int r = 0; r < rows; ++r) {
        const int index = m_top + r;
        // Headers share the address of their instruction; skipping them keeps a marker from
        // appearing twice for one address.
        if (IsHeaderLine(index)) continue;
        const I64 address = GetLineAddress(index);
        if (address < 0) continue;
        const U32 a = U32(address);
        const BP_STATES state = device->GetBreakpoint(a).state;
        // The PC and the call stack are compared only while halted, so a running core shows
        // breakpoints alone.
        const bool isPC = halted && a == pc;
        const bool isCaller = halted && callStack->IsPCInCallers(a);
        // 0 means no marker.
        int marker = 0;
        if (state == BP_STATE_ON || state == BP_STATE_DISABLED) {
            const bool on = state == BP_STATE_ON;
            // One marker has to express both breakpoint and position, so the cases are ranked: PC
            // first, then call site, then derived breakpoint, then an ordinary one.
            if (isPC) {
                marker = on ? CSideBar::STATE_BP_PC : CSideBar::STATE_BP_DISABLED_PC;
            } else if (isCaller) {
                marker = on ? CSideBar::STATE_BP_CALL_SITE : CSideBar::STATE_BP_DISABLED_CALL_SITE;
            } else if (model->HasDerivedBP(a)) {
                marker = on ? CSideBar::STATE_INST_BP : CSideBar::STATE_INST_BP_DISABLED;
            } else {
                marker = on ? CSideBar::STATE_BP : CSideBar::STATE_BP_DISABLED;
            }
        } else if (isPC) {
            marker = CSideBar::STATE_PC;
        } else if (isCaller) {
            marker = CSideBar::STATE_CALL_SITE;
        }
        if (marker != 0) {
            bpLines.append(r);
            bpStates.append(marker);
        }
        // Each instruction row is listed with its address, marker or not, while bpLines holds only
        // the rows that have one.
        markerLines.append(r);
        starts.append(a);
    }
    sideBar->SetBreakpoints(bpLines, bpStates);
    sideBar->SetLineMarkers(markerLines, starts, starts);
    sideBar->update();
}
