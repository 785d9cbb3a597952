/*
 * Shows a range of target memory as rows of address, hex items and characters, and lets the user
 * scroll, edit, paste and save it. Navigation sets up the wanted range and asks the data provider
 * for it. The answer returns through OnDeviceReadMemDone, perhaps inside the request itself, and
 * is compared with the old bytes, merged into m_buffer and painted from there. Members that the
 * answer reads or resets must therefore be set before the request. Row and column arithmetic rests
 * on the line width derived from the canvas, and typed edits collect until a timer writes them.
 */
#include "gui/data/MemoryWindow.h"

#include "app/MemUtil.h"
#include "app/UTIL.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "device/MCACHE.h"
#include "files/FileWorker.h"
#include "gui/data/EditOverlay.h"
#include "gui/data/MemoryWindowForm.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "script/Action.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Windows alive; the next one gets this number.
U32 s_instanceCount = 0;

// Exclusive ends are cut to this value so that they still fit in 32 bits. It is also the largest
// address a caller accepts from GetAddressAt.
constexpr U32 kTop = 0xFFFFFFFFu;
// One wheel notch in eighths of a degree.
constexpr int kWheelNotch = 120;

// The sum is taken in 64 bits so that a range near the top is cut instead of wrapping to a low
// address: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF, not 0x10.
U32 SaturatedEnd(U32 address, U32 size)
{
    return U32(std::min<U64>(U64(address) + size, kTop));
}

bool IsShownCharacter(U8 value)
{
    // The space, the control ranges, the no-break space 160 and the soft hyphen 173 leave no
    // visible mark in a cell, so they count as not shown and the line puts a dot there.
    return (value >= 33 && value <= 126) || (value >= 161 && value != 173);
}

CDevice* Device()
{
    return CDevice::GetInstance();
}

// Flattens the blocks into start and end pairs plus one run of bytes in the same order, and
// schedules them as one job. Returns -1 when no block has anything to write.
int ScheduleBlocks(const QMemBlocks& blocks, U32 chunk, U8 width, U32 flags)
{
    std::vector<U32> ranges;
    QByteArray bytes;
    for (const CMemBlock& block : blocks) {
        // The size is cut to the data really present and the end to kTop, so the append below
        // cannot read past the block's bytes. A block at 0x100 with size 8 but 4 bytes of data
        // gives the pair 0x100, 0x104.
        const U64 end =
            std::min<U64>(U64(block.address) + std::min<U64>(block.size, U64(block.data.size())), kTop);
        const U32 count = end > block.address ? U32(end - block.address) : 0;
        if (count == 0) continue;
        ranges.push_back(block.address);
        ranges.push_back(U32(end));
        bytes.append(block.data.constData(), count);
    }
    if (ranges.empty()) return -1;
    return Device()->ScheduleWriteMemMultiple(U32(ranges.size() / 2), ranges.data(), U32(bytes.size()),
                                              reinterpret_cast<const U8*>(bytes.constData()), chunk, width,
                                              flags);
}

} // namespace

// The order matters: the instance number is taken before the count rises, Init names the object
// after it, and the settings are loaded after that. m_registered is set last because
// BuildDeferredForm reads it to tell a build during construction from one on a later first show.
CMemoryWindow::CMemoryWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("MemoryWindow"), flags), ui(std::make_unique<MemoryWindowForm>())
{
    m_instance = s_instanceCount;
    m_clearOnHide = true;
    m_clearOnDisconnect = true;
    Init();
    ConnectSignals();
    LoadSettings();
    if (!DeferForm()) CMemoryWindow::BuildDeferredForm();
    m_changeMarks.clear();
    Repaint();
    UpdateActions();
    UpdateWindowTitle();
    ++s_instanceCount;
    HideForm();
    m_registered = true;
}

// Also runs from the constructor when the form is deferred, hence the tests for a content widget
// and a toolbar that may not exist yet.
void CMemoryWindow::HideForm()
{
    // The content shows once the target is connected, the toolbar with it when it is switched on.
    if (QWidget* content = centralWidget()) content->hide();
    if (ui->toolBar) ui->toolBar->hide();
}

CMemoryWindow::~CMemoryWindow()
{
    SaveSettings();
    --s_instanceCount;
    m_buffer.Clear();
    m_snapshot.Clear();
}

void CMemoryWindow::Init()
{
    InitActions();
    Action::LinkWindowActions(this);
    // Each window keeps its settings under its own instance number.
    setObjectName(QStringLiteral("MemoryWindow") + QString::number(m_instance));

    // Starting a running single-shot timer begins its delay anew, so a burst of edits, size
    // changes or slider moves ends in one timeout after the last of them.
    m_editTimer.setSingleShot(true);
    m_editTimer.setInterval(kEditDelayMs);
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(kUpdateDelayMs);
    m_scrollDelayTimer.setSingleShot(true);
    m_scrollDelayTimer.setInterval(kScrollDelayMs);
    // An interval of 0 stands for automatic refresh being off: OnDeviceResumeDone starts this
    // timer only when the interval is above 0.
    m_autoUpdateTimer.setInterval(0);
    m_saveCheckTimer.setInterval(kSaveCheckMs);
    connect(&m_saveCheckTimer, &QTimer::timeout, this, &CMemoryWindow::OnSaveCheckTimerTimeout);
    connect(&m_editTimer, &QTimer::timeout, this, &CMemoryWindow::OnEditUpdateTimerTimeout);
    connect(&m_updateTimer, &QTimer::timeout, this, &CMemoryWindow::OnUpdateTimerTimeout);
    connect(&m_scrollDelayTimer, &QTimer::timeout, this, &CMemoryWindow::OnScrollActionDelayTimeout);
    connect(&m_autoUpdateTimer, &QTimer::timeout, this, &CMemoryWindow::OnAutoUpdateTimerTimeout);
}

// Builds the widgets, measures the font and connects the canvas. A late build keeps the current
// title and ends with UpdateContent, because the window may already be showing and its fresh
// widgets have just been hidden.
void CMemoryWindow::BuildDeferredForm()
{
    // The window keeps the title it was given meanwhile.
    const QString title = windowTitle();
    const bool late = m_registered;
    ui->setupUi(this);
    if (late) setWindowTitle(title);
    QTextEdit* canvas = ui->textEditor;
    canvas->document()->setDocumentMargin(m_margin);
    // Qt then does not erase the viewport before a paint. Partial painting depends on this, since
    // rows that are not dirty keep their old pixels, and in return OnPaint must fill the
    // background of whatever it draws.
    canvas->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    canvas->viewport()->setCursor(Qt::ArrowCursor);
    // From here on eventFilter receives the viewport's paint, mouse and wheel events and the
    // canvas's keys, so the window does the drawing in place of the text editor.
    canvas->viewport()->installEventFilter(this);
    canvas->installEventFilter(this);
    canvas->setAcceptDrops(true);
    canvas->viewport()->setAcceptDrops(true);
    connect(ui->scrollBar, &QScrollBar::actionTriggered, this, &CMemoryWindow::OnScrollbarActionTriggered);
    setFocusProxy(canvas);
    ui->toolBar->addActions(ToolBarActions());
    // The form gives the canvas no font of its own: the value font it draws in comes here.
    ApplyFontMetrics();
    // ComputeBytesPerLine returns 0 below kMinColumns, which would leave the view without rows of
    // data. The minimum width keeps the canvas at or above that count for the font measured here.
    ui->textEditor->setMinimumWidth(kMinColumns * std::max(1, m_charWidth));
    m_editOverlay = new CEditOverlay(ui->textEditor);
    m_editOverlay->setFont(Gui::GetFont(Gui::FONT_APP));
    connect(m_editOverlay, &CEditOverlay::Closed, this, &CMemoryWindow::OnItemEditingFinished);
    // The content and the toolbar show once the target is connected. The toolbar's boxes are made
    // in a turn of the event loop of their own, or when it first shows: not in the connect's turn,
    // which has enough to do, nor before the main window's first paint, which shows them hidden.
    HideForm();
    ShowToolbar(ui->actionMemoryShowToolbar->isChecked());
    ScheduleToolBarBoxes();
    // Built on its first show: the content and the toolbar take the window's state.
    if (late) UpdateContent();
}

// Derives every drawing measure from the value font: line height, cell width, baseline and glyph
// table. It needs the canvas to exist, and it has to run again when that font changes.
void CMemoryWindow::ApplyFontMetrics()
{
    // The canvas draws in the value font; its cells are the integer advance of "0".
    QFont font = Gui::GetFont(Gui::FONT_APP_MONO);
    m_lineHeight = Gui::GetLineHeight(Gui::FONT_APP_MONO);
    m_charWidth = Gui::GetTextWidth(Gui::FONT_APP_MONO, QStringLiteral("0"));
    // Spaced so that every glyph advances by exactly one cell, however the advance was rounded.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
    // The spacing makes up the difference between the cell and the real advance. With an advance
    // of 7.2 and a cell of 7 pixels it is -0.2, so column 50 starts at exactly 350 instead of
    // drifting to 360.
    if (m_charWidth > 0 && advance > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, m_charWidth - advance);
    ui->textEditor->setFont(font);
    // The glyphs of the 256 Latin-1 characters, looked up once.
    m_rawFont = QRawFont::fromFont(font);
    QString all(256, QChar());
    for (int c = 0; c < 256; ++c)
        all[c] = QChar(c);
    // The table is indexed by the character code itself. An invalid raw font leaves it empty, and
    // DrawCells then draws the characters as text.
    m_glyphs = m_rawFont.isValid() ? m_rawFont.glyphIndexesForString(all) : QList<quint32>();
    m_glyphRun.setRawFont(m_rawFont);
    const QFontMetrics metrics(font);
    // Centres the font in the line before adding the ascent. A line of 20 pixels with a font
    // height of 16 and an ascent of 12 puts the baseline at 2 + 12 = 14.
    m_baseline = (m_lineHeight - metrics.height()) / 2 + metrics.ascent();
    m_runGlyphs.reserve(kLineBufferSize);
    m_runPositions.reserve(kLineBufferSize);
}

QTextEdit* CMemoryWindow::GetCanvas()
{
    // Callers may ask before the first show, so the form is built on demand; without that the
    // pointer would not lead to a canvas.
    EnsureForm();
    return ui->textEditor;
}

QScrollBar* CMemoryWindow::GetScrollBar()
{
    EnsureForm();
    return ui->scrollBar;
}

// ---- Layout -------------------------------------------------------------------------------------------

U32 CMemoryWindow::ComputeBytesPerLine(int columns, U32 bytesPerItem)
{
    // Returning 0 means that no line fits. The callers test for it before they divide by the line
    // width or take a remainder.
    if (columns < kMinColumns || bytesPerItem == 0) return 0;
    const float third = 0.6666667f;
    // Estimates how many items fit, counting two hex digits and a character for each byte and a
    // space for each item. With 90 columns and 1-byte items it is 78 * 2/3 / (2 + 2/3) = 19.5, so
    // 19.
    U32 n = U32(float(columns - kAddressColumns - 2) * third / (2.0f * float(bytesPerItem) + third));
    auto isPowerOfTwo = [](U32 v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; };
    // Counts down until the bytes per line are a power of two up to 128. The 19 items above end at
    // 16 bytes. Lines then hold whole items and start at multiples of their own width, which the
    // modulo arithmetic in the column methods relies on.
    while (n != 0 && !isPowerOfTwo(n * bytesPerItem))
        --n;
    return n * bytesPerItem;
}

int CMemoryWindow::GetCanvasColumns() const
{
    // The character width is set in ApplyFontMetrics, once the canvas exists, so testing it first
    // also guards the access to the canvas.
    return m_charWidth > 0 ? ui->textEditor->width() / m_charWidth : 0;
}

U32 CMemoryWindow::GetBytesPerLine()
{
    return ComputeBytesPerLine(GetCanvasColumns(), m_bytesPerItem);
}

U32 CMemoryWindow::GetVisibleRows()
{
    if (m_lineHeight <= 0 || !IsVisible()) return 0;
    // The extra row is the one cut off at the bottom edge. A height of 205 with lines of 20 gives
    // 10 + 1 = 11 rows. Code that needs full rows subtracts it again, and the buffer holds its
    // bytes too.
    return U32(ui->textEditor->height() / m_lineHeight + 1);
}

U32 CMemoryWindow::GetVisibleBytes()
{
    const U32 bpl = GetBytesPerLine();
    return bpl ? bpl * GetVisibleRows() : 0;
}

int CMemoryWindow::GetLineLength()
{
    // The 11 columns are eight address digits, two spaces and the space between the hex part and
    // the characters. With 16 bytes per line and 4-byte items the length is 4 * 9 + 16 + 11 = 63.
    const U32 bpl = GetBytesPerLine();
    return int((bpl / m_bytesPerItem) * (2 * m_bytesPerItem + 1) + bpl + 11);
}

int CMemoryWindow::GetByteIndexInItem(U32 address) const
{
    // Gives the byte's place from the left within its printed item. In little-endian order the
    // lowest address is printed last, so address 0x1000 in a 4-byte item has index 3, and in
    // big-endian order index 0.
    const U32 s = m_bytesPerItem;
    const int b = int(address % s);
    return m_bigEndian ? b : int(s) - 1 - b;
}

// Adds the start of the item to the place of the byte inside it. For address 0x1005 with 16 bytes
// per line, 4-byte little-endian items and nibble 1, this is 9 * 1 + 10 + 2 * 2 + 1 = 24.
int CMemoryWindow::GetHexColumn(U32 address, U8 nibble)
{
    const U32 bpl = GetBytesPerLine();
    if (bpl == 0) return 0;
    const U32 s = m_bytesPerItem;
    const U32 off = address % bpl;
    return int((2 * s + 1) * (off / s)) + kAddressColumns + 2 * GetByteIndexInItem(address) +
           (nibble ? 1 : 0);
}

int CMemoryWindow::GetAsciiColumn(U32 address)
{
    // The characters follow in address order whatever the byte order of the items. With 16 bytes
    // per line and 4-byte items they start at 4 + 32 + 11 = 47, so address 0x1005 stands in column
    // 52.
    const U32 bpl = GetBytesPerLine();
    if (bpl == 0) return 0;
    return int(bpl / m_bytesPerItem + address % bpl + 2 * bpl + 11);
}

int CMemoryWindow::GetRowOfAddress(U32 address)
{
    // The cut-off last row still counts as a row here, while addresses before or behind the view
    // give -1. The tests against the buffer's start come first because the unsigned subtraction
    // would wrap.
    const U32 bpl = GetBytesPerLine();
    if (bpl == 0 || address < m_buffer.address) return -1;
    const U32 row = (address - m_buffer.address) / bpl;
    return row < GetVisibleRows() ? int(row) : -1;
}

int CMemoryWindow::GetRowAtY(int y)
{
    if (m_lineHeight <= 0 || y < 0) return -1;
    const int row = y / m_lineHeight;
    // The cut-off last row cannot be hit.
    return row < int(GetVisibleRows()) - 1 ? row : -1;
}

// The inverse of GetHexColumn and GetAsciiColumn. It also records in m_cursorInChars which part
// was hit, so a successful call decides how the next key is taken. A miss returns a value above
// kTop and leaves that member as it was.
U64 CMemoryWindow::GetAddressAt(int row, int column)
{
    constexpr U64 kNone = ~U64(0);
    const U32 bpl = GetBytesPerLine();
    const int length = GetLineLength();
    if (bpl == 0 || row < 0 || column < kAddressColumns || U32(row) >= GetVisibleRows() || column >= length)
        return kNone;
    const int s = int(m_bytesPerItem);
    const int width = 2 * s + 1;
    int r = (column - kAddressColumns) % width;
    // Mirrors the digit position for little-endian items. With 4-byte items column 24 is digit 5,
    // which becomes 8 - 5 - 1 = 2, hence byte 1 of the second item, offset 5. The space behind an
    // item gives -1, and -1 / 2 is 0, so it counts as that item's rightmost byte.
    if (!m_bigEndian) r = 2 * s - r - 1;
    const int byte = ((column - kAddressColumns) / width) * s + r / 2;
    const U64 lineAddress = U64(m_buffer.address) + U64(bpl) * U32(row);
    if (byte >= 0 && U32(byte) < bpl) {
        m_cursorInChars = 0;
        return lineAddress + U32(byte);
    }
    // Counted back from the line's end, where the characters stand. The gap before them gives a
    // negative index and hits nothing: with a length of 63 and 16 bytes per line, column 46 gives
    // -1 and column 47 gives 0.
    const int index = column - length + int(bpl);
    if (index < 0 || U32(index) >= bpl) return kNone;
    m_cursorInChars = 1;
    return lineAddress + U32(index);
}

U8 CMemoryWindow::GetNibbleAt(int column)
{
    const int bpl = int(GetBytesPerLine());
    // In the character part there are no digits to tell apart, so the nibble is 0 there, as it is
    // in the address and in the space behind an item.
    if (column < kAddressColumns || column >= GetLineLength() - bpl - 2) return 0;
    return U8(((column - kAddressColumns) % int(2 * m_bytesPerItem + 1)) % 2);
}

U32 CMemoryWindow::LoadItem(const U8* bytes) const
{
    // Reads as many bytes as an item has, so the caller must have checked that they lie inside its
    // data. The bytes 34 12 make 0x1234 in little-endian order and 0x3412 in big-endian order.
    switch (m_bytesPerItem) {
    case 2:
        return m_bigEndian ? U32(bytes[0]) * 256 + bytes[1] : U32(bytes[1]) * 256 + bytes[0];
    case 4:
        return UTIL_LoadU32(bytes, int(m_bigEndian != 0));
    default:
        return bytes[0];
    }
}

// The wider signed result lets -1 say that the item is not wholly inside the buffer, while
// 0xFFFFFFFF remains an ordinary item value.
I64 CMemoryWindow::GetItemValue(U32 address) const
{
    const U32 s = m_bytesPerItem;
    if (m_buffer.data.size() < m_buffer.size || address < m_buffer.address) return -1;
    const U64 offset = U64(address) - m_buffer.address;
    if (offset + s > m_buffer.size) return -1;
    return I64(LoadItem(m_buffer.data.data() + offset));
}

U32 CMemoryWindow::GetBufferEnd() const
{
    return SaturatedEnd(m_buffer.address, m_buffer.size);
}

// ---- Line text ----------------------------------------------------------------------------------------

int CMemoryWindow::MarkLevelOfItem(U32 address) const
{
    // The lowest mark is the newest change and decides for the whole item, so bytes marked 3 and 1
    // give 1. A result of 4 means that no byte has a mark with a colour.
    int level = 4;
    for (U32 i = 0; i < m_bytesPerItem; ++i) {
        const int mark = m_changeMarks.value(address + i, 0);
        if (mark > 0 && mark < level) level = mark;
    }
    return level;
}

// Appends the hex part at *length and moves *length behind it. Dots stand for items outside the
// buffer or not read yet, dashes for status 1, and the columns stay the same in each case. The
// first byte's status decides for the item.
void CMemoryWindow::ComposeHexItems(const U8* data, const U8* status, bool outOfBuffer, U32 offset, char* out,
                                    int* length, QList<Span>* spans) const
{
    static const char kHex[] = "0123456789ABCDEF";
    const U32 s = m_bytesPerItem;
    const int digits = int(2 * s);
    const U32 bpl = ComputeBytesPerLine(GetCanvasColumns(), s);
    int pos = *length;
    for (U32 i = 0; i < bpl / s; ++i) {
        const U32 at = offset + i * s;
        const bool inside = !outOfBuffer && data && at + s <= m_buffer.size;
        const U8 state = inside ? status[at] : CMemBuffer::STATE_NOT_READ;
        if (!inside || state == CMemBuffer::STATE_NOT_READ) {
            std::fill(out + pos, out + pos + digits, '.');
        } else if (state == 1) {
            std::fill(out + pos, out + pos + digits, '-');
        } else {
            // Digits are filled in from the right, taking the lowest four bits each time, which
            // also gives the leading zeros: 0x1F in a 2-byte item becomes 001F.
            U32 value = LoadItem(data + at);
            for (int d = digits - 1; d >= 0; --d, value >>= 4)
                out[pos + d] = kHex[value & 0xF];
            const int level = m_changeMarks.isEmpty() ? 0 : MarkLevelOfItem(m_buffer.address + at);
            if (spans && level >= 1 && level <= 3) spans->append(Span{pos, digits, level});
        }
        pos += digits;
        out[pos++] = ' ';
    }
    *length = pos;
}

QString CMemoryWindow::ComposeLine(int row, QList<Span>* spans)
{
    char line[kLineBufferSize];
    const int length = ComposeLineInto(row, line, spans);
    return QString::fromLatin1(line, length);
}

// Fills the caller's array, which must hold kLineBufferSize characters, and returns the length
// without adding a terminator. The spans tell OnPaint which columns to colour. A caller that needs
// just the text passes null.
int CMemoryWindow::ComposeLineInto(int row, char* line, QList<Span>* spans)
{
    if (spans) spans->clear();
    const U32 bpl = GetBytesPerLine();
    if (bpl == 0 || row < 0) return 0;
    const U32 offset = U32(row) * bpl;
    const U32 lineAddress = m_buffer.address + offset;
    const U32 end = GetBufferEnd();
    // The first test catches a line address that wrapped past the 32-bit end, the second a line
    // that runs beyond the buffer. Such a line keeps its address and shows dots.
    const bool outOfBuffer = lineAddress < m_buffer.address || U64(lineAddress) + bpl > end;
    const bool hasData = m_buffer.data.size() >= m_buffer.size && m_buffer.size > 0;
    const U8* data = hasData ? m_buffer.data.data() : nullptr;
    const U8* status = hasData ? m_buffer.status.data() : nullptr;

    int length = 0;
    CUtil::ToHex(line, lineAddress, 8);
    line[8] = ' ';
    line[9] = ' ';
    length = kAddressColumns;
    ComposeHexItems(data, status, outOfBuffer, offset, line, &length, spans);
    line[length++] = ' ';
    // The characters, cut at the buffer's end.
    for (U32 i = 0; i < bpl && length < kLineBufferSize - 1; ++i) {
        const U32 at = offset + i;
        // A line can thus be shorter than GetLineLength says, which is why OnPaint compares the
        // cursor and span columns with the length returned here.
        if (!outOfBuffer && at >= m_buffer.size) break;
        char c = '.';
        if (!outOfBuffer && data && status[at] == 0 && IsShownCharacter(data[at])) c = char(data[at]);
        if (!outOfBuffer && data && spans && !m_changeMarks.isEmpty()) {
            const int level = m_changeMarks.value(lineAddress + i, 0);
            if (level >= 1 && level <= 3) spans->append(Span{length, 1, level});
        }
        line[length++] = c;
    }
    return length;
}

// ---- Painting -----------------------------------------------------------------------------------------

void CMemoryWindow::MarkAllRowsDirty()
{
    const int rows = int(GetVisibleRows());
    for (int r = 0; r < rows; ++r)
        m_dirtyRows.insert(r, true);
}

void CMemoryWindow::UpdateCanvas()
{
    if (!ui->textEditor) return;
    QWidget* viewport = ui->textEditor->viewport();
    // With no dirty rows the whole viewport is updated, because OnPaint takes an empty set to mean
    // that everything is to be drawn.
    if (m_dirtyRows.isEmpty() || m_lineHeight <= 0) {
        viewport->update();
        return;
    }
    // Only the dirty rows and the cursor's row are painted; the rest keep their pixels.
    QRegion region;
    const int width = viewport->width();
    for (auto it = m_dirtyRows.cbegin(); it != m_dirtyRows.cend(); ++it)
        region += QRect(0, it.key() * m_lineHeight, width, m_lineHeight);
    const int cursorRow = GetRowOfAddress(m_cursorAddress);
    if (cursorRow >= 0) region += QRect(0, cursorRow * m_lineHeight, width, m_lineHeight);
    viewport->update(region);
}

void CMemoryWindow::Repaint()
{
    // Clearing the set requests a full paint: OnPaint finds it empty and marks the rows itself.
    m_dirtyRows.clear();
    if (ui->textEditor) ui->textEditor->viewport()->update();
}

bool CMemoryWindow::IsEmpty()
{
    return !Device()->IsConnected();
}

void CMemoryWindow::DrawCells(QPainter& painter, const char* line, int from, int to, int y0)
{
    // One glyph run per call, each glyph placed on its own cell: no text layout, and the columns
    // stay exact whatever the font's fractional advance.
    m_runGlyphs.clear();
    m_runPositions.clear();
    for (int c = from; c < to; ++c) {
        // The cast matters for characters above 127, which a signed char would turn into negative
        // indexes into the glyph table.
        const U8 ch = U8(line[c]);
        if (ch == ' ') continue;
        m_runGlyphs.push_back(m_glyphs.value(ch));
        m_runPositions.emplace_back(qreal(c * m_charWidth + m_margin), qreal(y0 + m_baseline));
    }
    if (m_runGlyphs.empty()) return;
    if (!m_rawFont.isValid()) {
        for (int c = from; c < to; ++c)
            if (line[c] != ' ')
                painter.drawText(QPoint(c * m_charWidth + m_margin, y0 + m_baseline),
                                 QString(QChar(U8(line[c]))));
        return;
    }
    // The glyph run keeps pointers to these arrays and does not copy them. They are members
    // refilled before each run, and must not change between this call and the drawing.
    m_glyphRun.setRawData(m_runGlyphs.data(), m_runPositions.data(), int(m_runGlyphs.size()));
    painter.drawGlyphRun(QPointF(0, 0), m_glyphRun);
}

// Paints the dirty rows in layers: background, change fills, plain text, coloured text and finally
// the cursor. Other widgets go to the base class.
void CMemoryWindow::OnPaint(QWidget* target)
{
    QWidget* viewport = ui->textEditor ? ui->textEditor->viewport() : nullptr;
    if (!viewport || target != viewport) {
        CWindow::OnPaint(target);
        return;
    }
    QPainter painter(viewport);
    painter.setFont(ui->textEditor->font());
    const QColor base = Gui::GetBaseColor();
    if (GetVisibleBytes() == 0 || IsEmpty() || m_buffer.size == 0) {
        painter.fillRect(viewport->rect(), base);
        m_dirtyRows.clear();
        return;
    }
    if (m_dirtyRows.isEmpty()) MarkAllRowsDirty();
    const U32 bpl = GetBytesPerLine();
    // The column methods take address % bpl as the position in the line, so a view starting
    // elsewhere would put the cursor into wrong cells. A start of 0x1008 at 16 bytes per line
    // moves back to 0x1000.
    if (m_buffer.address % bpl != 0) {
        // The line width changed: realign, which paints again.
        m_dirtyRows.clear();
        SetStartAddress(m_buffer.address - m_buffer.address % bpl, false);
        return;
    }
    const int cw = m_charWidth;
    const int lh = m_lineHeight;
    const QColor text = Gui::GetTextColor();
    const int width = viewport->width();
    char line[kLineBufferSize];
    const int rows = int(GetVisibleRows());
    for (auto it = m_dirtyRows.cbegin(); it != m_dirtyRows.cend(); ++it) {
        const int r = it.key();
        // The set may still hold rows from before the canvas became smaller, and these are passed
        // over.
        if (r < 0 || r >= rows) continue;
        const int y0 = r * lh;
        painter.fillRect(QRect(0, y0, width, lh), base);
        const int length = ComposeLineInto(r, line, &m_paintSpans);
        for (const Span& span : m_paintSpans) {
            const QColor fill = Gui::GetStateColor(span.level, false);
            // The fill stays two pixels away from the top and bottom of the line, so marks in
            // neighbouring rows remain separate.
            if (fill.alpha() != 0 && fill != base)
                painter.fillRect(QRect(span.column * cw + m_margin, y0 + 2, span.length * cw, lh - 4), fill);
        }
        painter.setPen(text);
        DrawCells(painter, line, 0, length, y0);
        for (const Span& span : m_paintSpans) {
            const QColor colour = Gui::GetStateColor(span.level, true);
            // Text in the ordinary colour has been drawn already, and a span beyond the composed
            // length has no characters in the line array.
            if (colour == text || span.column + span.length > length) continue;
            const QColor fill = Gui::GetStateColor(span.level, false);
            const QRect box(span.column * cw + m_margin, y0, span.length * cw, lh);
            // The plain glyphs go first so that the coloured ones are not blended with them.
            painter.fillRect(box, base);
            if (fill.alpha() != 0 && fill != base) painter.fillRect(box.adjusted(0, 2, 0, -2), fill);
            painter.setPen(colour);
            DrawCells(painter, line, span.column, span.column + span.length, y0);
        }
    }
    const int cursorRow = GetRowOfAddress(m_cursorAddress);
    if (HasFocus() && cursorRow >= 0 && cursorRow < rows) {
        // The array holds whichever row was painted last, so the cursor's row is composed again
        // before its two cells are drawn over the highlight, one in the hex part and one in the
        // characters.
        const int length = ComposeLineInto(cursorRow, line, nullptr);
        const QColor highlight = Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK);
        painter.setPen(Qt::white);
        for (int column :
             {GetHexColumn(m_cursorAddress, U8(m_cursorNibble)), GetAsciiColumn(m_cursorAddress)}) {
            if (column < 0 || column >= length) continue;
            painter.fillRect(QRect(column * cw + m_margin, cursorRow * lh, cw, lh), highlight);
            DrawCells(painter, line, column, column + 1, cursorRow * lh);
        }
    }
    // Marks are dropped after the rows are drawn. A mark that has just aged to 4 needs this one
    // paint without colour to remove its old fill from the screen.
    DropOldChangeMarks();
    m_dirtyRows.clear();
}

// ---- Cursor and jumps ---------------------------------------------------------------------------------

void CMemoryWindow::SetCursor(U32 address, U8 nibble)
{
    // The old row is looked up while the old address is still known, so that its highlight is
    // painted over. UpdateCanvas adds the new row.
    const int oldRow = GetRowOfAddress(m_cursorAddress);
    if (oldRow >= 0) m_dirtyRows.insert(oldRow, true);
    m_cursorAddress = address;
    // The selection follows the cursor because OnDeviceReadMemDone sets the cursor from
    // selectedAddress and editPosition. Left behind, they would throw the cursor back at the next
    // answer that changes a row.
    selectedAddress = address;
    m_cursorNibble = nibble ? 1 : 0;
    editPosition = int(m_cursorNibble);
    UpdateCanvas();
    UpdateWindowTitle();
}

void CMemoryWindow::HideEditOverlay()
{
    if (!m_editOverlay) return;
    m_editOverlay->Reset();
    m_editOverlay->hide();
}

void CMemoryWindow::ResizeBuffers(U32 size)
{
    m_buffer.Resize(size);
    // A snapshot size of 0 means that there is none, so an empty snapshot must not be given a size
    // here. One in use follows the size of the buffer.
    if (m_snapshot.size != 0)
        m_snapshot.Resize(size);
    else
        m_snapshot.Clear();
}

U32 CMemoryWindow::GetInterfaceSpeed() const
{
    if (Device()->GetConfigParam(DCP_SPEED) == 65535) return 65535;
    return Device()->GetTIFSpeedInUse();
}

// Moves the view to a new address and asks for its bytes. With select set, the cursor goes to the
// address asked for once the answer is merged; otherwise selectedAddress keeps what the caller put
// there.
void CMemoryWindow::SetStartAddress(U32 address, bool select)
{
    const U32 visible = GetVisibleBytes();
    if (!IsEnabled() || visible == 0) return;
    m_pendingScroll = 0;
    HideEditOverlay();
    // Keeps a full view below the top of the address space. With 0x100 bytes visible, 0xFFFFFFF0
    // becomes 0xFFFFFEFF, and the alignment to 16 bytes below makes it 0xFFFFFEF0.
    if (address > kTop - visible) address = kTop - visible;
    if (select) {
        // Taken before the start is aligned, so a jump to 0x1005 shows the line from 0x1000 with
        // the cursor on 0x1005.
        selectedAddress = address;
        editPosition = 0;
    }
    const U32 bpl = GetBytesPerLine();
    m_buffer.address = startAddress = address - address % bpl;
    const bool sameSize = m_buffer.size == visible;
    if (sameSize) {
        // The kept bytes belong to the former addresses. Marked as not read they show as dots
        // until the answer comes, and MarkChanges does not compare them with the new range.
        std::fill(m_buffer.status.begin(), m_buffer.status.end(), CMemBuffer::STATE_NOT_READ);
    } else {
        ResizeBuffers(visible);
    }
    UpdateCanvas();
    // After a change of size without a selection, the read is requested here only when the
    // interface speed is above 1000000. A view of unchanged size or a selected jump asks in any
    // case.
    if (sameSize || select || GetInterfaceSpeed() > 1000000)
        RequestMemoryRead(m_buffer.address, m_buffer.size, bpl);
    UpdateWindowTitle();
}

void CMemoryWindow::RequestMemoryRead(U32 address, U32 size, U32 chunk)
{
    // While the slider is still moving, reads wait for the delay timer. The pending scroll has to
    // be dropped with the read, as no answer will come to end it and it blocks further scrolling
    // and keys.
    if (!Device()->IsConnected() || size == 0 || m_scrollDelayTimer.isActive()) {
        m_pendingScroll = 0;
        return;
    }
    // Set ahead of the call, since an answer arriving inside it resets the flag. Set afterwards,
    // it would stay on and OnKeyOtherPressed would refuse typing.
    m_readPending = 1;
    // The answer may arrive inside this call when the cache holds the range.
    CDeviceDataProvider::GetInstance()->ReadMemEx(this, address, size, chunk, U8(m_accessWidth), ReadFlags());
}

U32 CMemoryWindow::ReadFlags()
{
    // Without background access a read halts a running target for the moment; a halted target
    // needs no halting.
    CDevice* device = Device();
    return device->CanAccessMemWhileRunning() || device->IsHalted() ? kReadFlags : kReadFlagsHalting;
}

void CMemoryWindow::Refresh()
{
    RequestMemoryRead(m_buffer.address, m_buffer.size, GetBytesPerLine());
}

// Negative counts go towards higher addresses, positive ones towards lower. The buffer stays in
// place until the lines coming into view have been read; OnDeviceReadMemDone then recognises the
// answer by m_pendingScroll and shifts it. One scroll is under way at a time.
void CMemoryWindow::ScrollLines(int lines)
{
    const U32 visible = GetVisibleBytes();
    if (m_pendingScroll != 0 || visible == 0) return;
    HideEditOverlay();
    const U32 bpl = GetBytesPerLine();
    const U32 end = GetBufferEnd();
    const U32 rows = GetVisibleRows();
    if (lines < 0) {
        // Limits the count to the whole lines left below the top address. With the end at
        // 0xFFFFFFD0 and 16 bytes per line, 0x2F / 16 leaves 2 lines, so a request for 3 becomes
        // 2. At the very end k is 0 and nothing is requested.
        const U32 k = std::min<U32>(U32(-I64(lines)), (kTop - end) / bpl);
        const U32 bytes = bpl * k;
        m_pendingScroll = -I32(k);
        // The selection moves by the same number of bytes as the view, so the cursor stays in its
        // row on the screen. It is set before the read, which may be answered at once.
        selectedAddress = m_cursorAddress + bytes;
        startAddress = m_buffer.address + bytes;
        if (k > rows)
            SetStartAddress(end, true);
        else if (bytes != 0)
            RequestMemoryRead(end, bytes, bpl);
    } else {
        // Going up is limited by the lines that exist below the buffer's start: at 0x20 with 16
        // bytes per line no more than 2 can come into view.
        const U32 k = std::min<U32>(U32(lines), m_buffer.address / bpl);
        const U32 bytes = bpl * k;
        m_pendingScroll = I32(k);
        selectedAddress = m_cursorAddress - bytes;
        startAddress = m_buffer.address - bytes;
        if (k > rows)
            SetStartAddress(startAddress, true);
        else if (bytes != 0)
            RequestMemoryRead(startAddress, bytes, bpl);
    }
}

// ---- Merging answers ----------------------------------------------------------------------------------

void CMemoryWindow::CollectChangedRows(U32 address, U32 size, const U8* data, const U8* status)
{
    // Compares an answer with the bytes held so far, so it has to run before they are overwritten.
    // Only the overlap of the two ranges is looked at, in 64 bits so that its end cannot wrap.
    const U32 bpl = GetBytesPerLine();
    const U64 from = std::max<U64>(address, m_buffer.address);
    const U64 to = std::min<U64>(U64(address) + size, U64(m_buffer.address) + m_buffer.size);
    const int rows = int(GetVisibleRows());
    for (U64 a = from; a < to; ++a) {
        const U32 at = U32(a - m_buffer.address);
        const U32 in = U32(a - address);
        const U8 old = m_buffer.status[at];
        if (old == CMemBuffer::STATE_NOT_READ || old == 1 || old != status[in] ||
            m_buffer.data[at] != data[in]) {
            // One differing byte is enough to repaint a row, so the loop jumps to the last byte of
            // it. At offset 0x25 with 16 bytes per line this is row 2, and the search goes on at
            // offset 0x30.
            const int row = int(at / bpl);
            if (row < rows) m_dirtyRows.insert(row, true);
            // The rest of this row is dirty already.
            a = m_buffer.address + U64(row + 1) * bpl - 1;
        }
    }
}

bool CMemoryWindow::ScrollPixels(int lines)
{
    // The rows that stay on screen move as pixels; only the rows that come into view are drawn.
    // Rows still waiting for a paint would land on the wrong lines: then everything is drawn.
    const int rows = int(GetVisibleRows());
    const int count = std::abs(lines);
    // With rows - 1 or more lines to move, no full row would remain on the screen, so there is
    // nothing to gain from moving pixels. False tells the caller to mark every row dirty instead.
    if (!m_dirtyRows.isEmpty() || count == 0 || count >= rows - 1 || m_lineHeight <= 0) return false;
    ui->textEditor->viewport()->scroll(0, lines * m_lineHeight);
    // Scrolling down also uncovers the part of the formerly cut-off row below the viewport.
    const int first = lines > 0 ? 0 : rows - 1 - count;
    // With 11 rows and -3 lines, rows 7 to 10 are drawn: three new ones and the cut-off one. With
    // 3 lines the new rows are 0 to 2.
    const int last = lines > 0 ? count - 1 : rows - 1;
    for (int r = first; r <= last; ++r)
        m_dirtyRows.insert(r, true);
    return true;
}

// Gives mark 1, the newest level, to bytes that differ between the two sets. Both sides must have
// status 0, so bytes that were unread before do not count as changed.
void CMemoryWindow::MarkChanges(const CMemBuffer& compare, U32 address, U32 size, const U8* data,
                                const U8* status)
{
    if (compare.data.size() < compare.size) return;
    const U64 from = std::max<U64>(address, compare.address);
    const U64 to = std::min<U64>(U64(address) + size, U64(compare.address) + compare.size);
    for (U64 a = from; a < to; ++a) {
        const U32 at = U32(a - compare.address);
        const U32 in = U32(a - address);
        if (status[in] == 0 && compare.status[at] == 0 && compare.data[at] != data[in])
            m_changeMarks.insert(U32(a), 1);
    }
}

// Receives both the view's reads and a save's read. For the view it sorts out scrolls, resizes or
// shifts the buffer, finds dirty rows and changes against the old bytes, and copies the new bytes
// in after that. Typed characters come through here too, as one-byte answers.
void CMemoryWindow::OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status)
{
    // A save is served before anything about the view is asked: a hidden window saves too.
    if (m_savePending && address == m_saveAddress && size == m_saveSize) {
        m_savePending = false;
        m_saveCheckTimer.stop();
        m_readPending = 0;
        // A save needs the whole range: one byte with another status makes it fail before any file
        // is written. A missing status array counts as valid throughout.
        const bool complete =
            data && (!status || std::all_of(status, status + size, [](U8 s) { return s == MCACHE_VALID; }));
        const QString range = QString::asprintf("memory at 0x%X (%u bytes)", address, size);
        if (!complete) {
            m_savePending = true;
            FailSave(range + QStringLiteral(" could not be read"));
        } else if (QString reason; TvFile::CFileWorker::GetInstance()->SaveFile(
                                       m_savePath, reinterpret_cast<const char*>(data), size, &reason) != 0) {
            m_savePending = true;
            FailSave(range + QStringLiteral(" could not be written to ") + m_savePath + QStringLiteral(": ") +
                     reason);
        }
        return;
    }
    if (!IsEnabled() || !Device()->IsConnected()) return;
    if (!data || !status || !IsVisible()) {
        m_readPending = 0;
        return;
    }
    const U32 bpl = GetBytesPerLine();
    const I32 pending = m_pendingScroll;
    // An answer belongs to the pending scroll only if it has the size asked for and touches the
    // buffer on the right side, its end for a scroll down and its start for a scroll up. Other
    // answers are merged without moving the view.
    const U64 scrollBytes = U64(bpl) * U32(std::abs(pending));
    const bool scrollDown = pending < 0 && address == GetBufferEnd() && size == scrollBytes;
    const bool scrollUp = pending > 0 && U64(address) + size == m_buffer.address && size == scrollBytes;
    const bool scroll = scrollDown || scrollUp;
    const U32 visible = GetVisibleBytes();
    if (visible == 0) {
        m_buffer.Clear();
        m_changeMarks.clear();
        m_readPending = 0;
        return;
    }
    if (m_buffer.size != visible) {
        ResizeBuffers(visible);
    } else if (!scroll) {
        // An answer lying wholly outside the buffer, such as one for a page already left, has
        // nothing to add to the view.
        if (U64(address) + size <= m_buffer.address || address >= GetBufferEnd()) {
            m_readPending = 0;
            return;
        }
    } else {
        // The buffer moves before the merge so that the new lines fall inside it. Three lines down
        // at 16 bytes per line means pending is -3 and the shift is 48.
        m_buffer.Shift(-int(I64(bpl) * pending));
    }
    // Answers come in memory order like the buffer, whatever the view's byte order.
    const bool snapshot = m_snapshot.size != 0 && m_snapshot.data.size() >= m_snapshot.size;
    // An ordinary answer repaints the rows that differ. With a snapshot every row is painted, and
    // a scroll tries to move pixels first; the order of the tests keeps ScrollPixels from running
    // for anything but a scroll.
    if (!scroll && !snapshot)
        CollectChangedRows(address, size, data, status);
    else if (!scroll || !ScrollPixels(pending))
        MarkAllRowsDirty();

    // During automatic refresh each answer is compared with the previous one. Otherwise the
    // snapshot taken at resume is used if there is one, so the marks show what changed over the
    // whole run.
    const bool live = m_targetRunning && m_autoUpdateTimer.isActive();
    const CMemBuffer& compare = live ? m_buffer : (m_snapshot.size != 0 ? m_snapshot : m_buffer);
    if (!m_suppressMarks) MarkChanges(compare, address, size, data, status);
    // Suppression lasts until an answer has covered the complete buffer; partial answers before
    // that add no marks and leave it on.
    if (address == m_buffer.address && size == m_buffer.size) m_suppressMarks = 0;
    // A snapshot serves one comparison. It is cleared after MarkChanges because compare may refer
    // to it.
    m_snapshot.Clear();

    // The copy comes after the comparisons above, which need the former bytes. Just the part of
    // the answer that overlaps the buffer is taken.
    const U64 from = std::max<U64>(address, m_buffer.address);
    const U64 to = std::min<U64>(U64(address) + size, U64(m_buffer.address) + m_buffer.size);
    if (to > from) {
        std::copy(data + (from - address), data + (to - address),
                  m_buffer.data.begin() + (from - m_buffer.address));
        std::copy(status + (from - address), status + (to - address),
                  m_buffer.status.begin() + (from - m_buffer.address));
    }
    // Here a jump or scroll gets its cursor, as both have left the target in selectedAddress. The
    // call also requests the paint of the dirty rows.
    if (!m_dirtyRows.isEmpty()) SetCursor(selectedAddress, U8(editPosition));
    // Spreads the unsigned addresses over the signed range of the scroll bar: 0 becomes
    // -2147483647 and 0x7FFFFFFF becomes 0. OnScrollActionDelayTimeout adds the same constant
    // back.
    const int value = int(I32(m_buffer.address - 0x7FFFFFFFu));
    if (ui->scrollBar && ui->scrollBar->value() != value) {
        const QSignalBlocker block(ui->scrollBar);
        ui->scrollBar->setValue(value);
    }
    if (scroll) m_pendingScroll = 0;
    m_readPending = 0;
}

void CMemoryWindow::OnDeviceReadMemFailed(U32 address, U32 size)
{
    // A failed read of the save's exact range ends the save with a message, even when the view has
    // no use for the range.
    if (m_savePending && address == m_saveAddress && size == m_saveSize)
        FailSave(QString::asprintf("memory at 0x%X (%u bytes) could not be read", address, size));
    m_readPending = 0;
    // A scroll whose lines cannot be read must not block every later scroll.
    m_pendingScroll = 0;
}

// ---- Change marks -------------------------------------------------------------------------------------

void CMemoryWindow::CollectMarkedRows()
{
    const U32 bpl = GetBytesPerLine();
    if (bpl == 0) return;
    const U32 rows = GetVisibleRows();
    for (auto it = m_changeMarks.cbegin(); it != m_changeMarks.cend(); ++it) {
        // Level 4 is included though it has no colour, because its row must be painted once more
        // to lose the colour of level 3.
        if (it.value() < 1 || it.value() > 4 || it.key() < m_buffer.address || it.key() >= GetBufferEnd())
            continue;
        const U32 row = (it.key() - m_buffer.address) / bpl;
        if (row < rows) m_dirtyRows.insert(int(row), true);
    }
}

void CMemoryWindow::UpdateChangedMarks()
{
    // Ages each mark by one step, at every automatic refresh and every single step. A change goes
    // from 1 to 3 in colour, is plain at 4, and stops counting at 5.
    for (auto it = m_changeMarks.begin(); it != m_changeMarks.end(); ++it)
        if (it.value() < 5) ++it.value();
    CollectMarkedRows();
    if (!m_dirtyRows.isEmpty()) UpdateCanvas();
}

void CMemoryWindow::DropOldChangeMarks()
{
    // The erase call returns the next entry, so the loop has no increment of its own; advancing as
    // well would skip an entry.
    for (auto it = m_changeMarks.begin(); it != m_changeMarks.end();)
        it = it.value() >= 4 ? m_changeMarks.erase(it) : std::next(it);
}

void CMemoryWindow::ClearChangeMarks()
{
    m_changeMarks.clear();
    Repaint();
}

// ---- View format --------------------------------------------------------------------------------------

void CMemoryWindow::SetBytesPerItem(U32 size)
{
    // LoadItem and the column arithmetic are made for 1, 2 and 4 bytes, so another size falls back
    // to single bytes.
    if (size != 1 && size != 2 && size != 4) size = 1;
    m_bytesPerItem = size;
    SyncFormatActions();
    OnItemFormatChanged(m_buffer.size);
}

void CMemoryWindow::OnItemFormatChanged(U32 oldSize)
{
    // The item size changes how many bytes fit. If the view grows from 0x100 to 0x200 bytes, just
    // the 0x100 added ones are read; if it shrinks or stays equal, the bytes are at hand and
    // painting is enough.
    const U32 visible = GetVisibleBytes();
    ResizeBuffers(visible);
    MarkAllRowsDirty();
    if (visible > oldSize)
        RequestMemoryRead(m_buffer.address + oldSize, visible - oldSize, GetBytesPerLine());
    else
        UpdateCanvas();
}

void CMemoryWindow::SetAccessWidth(U32 width)
{
    // An unknown width becomes automatic, so that the menu state and the reads and edits that use
    // this value agree.
    if (width != AW_AUTO && width != AW_BYTE && width != AW_HALF_WORD && width != AW_WORD) width = AW_AUTO;
    m_accessWidth = width;
    SyncFormatActions();
    // The next read goes to the target with the new width.
    if (m_buffer.size != 0) MCACHE_SetState(m_buffer.address, m_buffer.size, CMemBuffer::STATE_NOT_READ);
    Update(Device()->GetCurrentPC());
}

// ---- Title and window operations ----------------------------------------------------------------------

QString CMemoryWindow::GetName()
{
    // When the buffer's address is 0, startAddress is used, which holds the address the view was
    // last sent to.
    const U32 address = m_buffer.address ? m_buffer.address : startAddress;
    return QStringLiteral("Memory @ ") + QString::number(address, 16).toUpper();
}

void CMemoryWindow::UpdateWindowTitle()
{
    // The address box names the view's start as the title does, unless the user is typing in it.
    if (m_addressBox && m_addressBox->lineEdit() && !m_addressBox->lineEdit()->hasFocus()) {
        const U32 address = m_buffer.address ? m_buffer.address : startAddress;
        const QString text = QString::number(address, 16).toUpper();
        if (m_addressBox->currentText() != text) m_addressBox->setEditText(text);
    }
    QString title = GetName();
    // The rate as the refresh box shows it.
    if (m_autoUpdateTimer.isActive() && m_refreshBox)
        title += QStringLiteral(", ") + m_refreshBox->currentText().trimmed() + QStringLiteral(" refresh");
    SetWindowTitle(title);
}

void CMemoryWindow::Clear()
{
    m_buffer.Clear();
    m_snapshot.Clear();
    emit ContentChanged();
    UpdateWindowTitle();
}

void CMemoryWindow::Update(U32)
{
    CDevice* device = Device();
    // The argument is not used: the view stays where it is and does not follow the program
    // counter. Without a visible window, a connection and a started program nothing is read.
    if (!IsVisible() || !device->IsConnected() || !device->IsProgramStarted()) return;
    if (!IsEnabled()) {
        UpdateCanvas();
        return;
    }
    // If the selected byte is in the buffer, the range is read again in place. If not, or if the
    // buffer is empty after a reset, the view is set up anew from startAddress.
    if (m_buffer.size != 0 && selectedAddress >= m_buffer.address && selectedAddress < GetBufferEnd())
        Refresh();
    else
        SetStartAddress(startAddress, true);
}

void CMemoryWindow::SetFont(int id, QFont& font)
{
    // A form built later takes the fonts of its time.
    if (id != Gui::FONT_APP_MONO || !IsFormBuilt()) return;
    Q_UNUSED(font);
    // The canvas takes the value font with its cell spacing.
    ApplyFontMetrics();
    ApplyToolbarHeight();
    m_editOverlay->setFont(Gui::GetFont(Gui::FONT_APP));
    Update(Device()->GetCurrentPC());
}

void CMemoryWindow::OnSizeChanged(int, int)
{
    if (m_editOverlay && m_editOverlay->isVisible()) HideEditOverlay();
    // Resizing sends many events, and each one restarts the delay, so the buffers are resized and
    // read once the size has settled.
    if (m_buffer.size != 0) m_updateTimer.start();
}

void CMemoryWindow::OnUpdateTimerTimeout()
{
    ResizeBuffers(GetVisibleBytes());
    Update(Device()->GetCurrentPC());
}

void CMemoryWindow::OnActivationChanged(bool)
{
    UpdateWindowTitle();
}

void CMemoryWindow::SetContentVisible(bool visible)
{
    if (QWidget* content = centralWidget()) content->setVisible(visible);
    // The toolbar comes and goes with the content, when it is switched on.
    const bool bar = visible && ui->actionMemoryShowToolbar->isChecked();
    // The boxes are made on demand and must exist before the bar is shown.
    if (bar) EnsureToolBar();
    if (ui->toolBar) ui->toolBar->setVisible(bar);
}

void CMemoryWindow::OnAutoUpdateTimerTimeout()
{
    if (!IsVisible() || !m_targetRunning) return;
    // The old marks age before the read is requested. As the answer may come within the request,
    // the other order would age fresh changes from 1 to 2 at once.
    UpdateChangedMarks();
    Refresh();
}

// ---- Target state -------------------------------------------------------------------------------------

void CMemoryWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    m_targetRunning = 0;
    m_autoUpdateTimer.stop();
    // The byte order is taken from the device before the update below, because it decides how
    // items are composed and where the cursor stands.
    m_bigEndian = U32(Device()->GetDataEndianess() != 0);
    UpdateWindowTitle();
    CWindow::OnDeviceConnectDone(mode);
    Update(Device()->GetCurrentPC());
    UpdateCanvas();
    emit ContentChanged();
}

void CMemoryWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    m_targetRunning = 1;
    if (IsVisible() && !IsEmpty()) {
        if (m_autoUpdateTimer.interval() > 0) m_autoUpdateTimer.start();
        // Keeps the bytes as they were when the target started, so that a read after the halt can
        // mark what the run changed.
        m_snapshot = m_buffer;
        if (int(mode) == 0) ClearChangeMarks();
    }
    UpdateWindowTitle();
}

void CMemoryWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    // With the flag down and the timer stopped, answers from here on no longer count as live
    // refreshes and are compared with the snapshot from the resume.
    m_targetRunning = 0;
    m_autoUpdateTimer.stop();
    UpdateWindowTitle();
    CWindow::OnDeviceHaltDone(pc, reason);
    emit ContentChanged();
}

void CMemoryWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    m_targetRunning = 0;
    m_autoUpdateTimer.stop();
    UpdateWindowTitle();
    if (IsVisible() && !IsEmpty()) {
        // Bytes from before the reset must not be compared with those after it, so buffer,
        // snapshot and marks go together. With the buffer empty, the next Update sets the view up
        // from startAddress.
        m_buffer.Clear();
        m_snapshot.Clear();
        ClearChangeMarks();
    }
    emit ContentChanged();
    CWindow::OnDeviceResetDone(pc, mode);
}

void CMemoryWindow::OnDeviceRunToSymbolDone(U32)
{
    // Answers after such a run add no change marks until one of them has covered the whole buffer.
    m_suppressMarks = 1;
}

void CMemoryWindow::OnDeviceStepped(U32 pc)
{
    if (IsVisible()) {
        m_targetRunning = 0;
        m_autoUpdateTimer.stop();
        if (IsVisible() && !IsEmpty()) {
            // Without a snapshot the next answer is compared with the buffer, thus with the state
            // before this step. Ageing the marks here gives earlier steps a fainter level than the
            // new changes.
            m_snapshot.Clear();
            UpdateChangedMarks();
        }
    }
    CWindow::OnDeviceStepped(pc);
}

void CMemoryWindow::OnDeviceWriteMemDone(U32 address, U32 size, U8*)
{
    // Bytes inside the buffer are marked when their new value is merged.
    if (size == 0 || size > 33 || size == 32) return;
    // Bytes outside the buffer have no old value here to compare with, so they are marked
    // directly. The colour shows if the view reaches them before the mark has aged away.
    for (U32 i = 0; i < size; ++i) {
        const U32 at = address + i;
        if (at < m_buffer.address || at >= GetBufferEnd()) m_changeMarks.insert(at, 1);
    }
}

void CMemoryWindow::OnDeviceWriteLocDone(const ELF_SYM_LOC& loc, U32 size, U64)
{
    if (size != 1 && size != 2 && size != 4 && size != 8) return;
    if (!IsVisible() || !IsEnabled() || IsEmpty()) return;
    // A location that is not plain memory is evaluated against call frame 0. If it turns out to be
    // in memory, it is treated like a memory write, otherwise there is nothing to mark.
    ELF_SYM_LOC where = loc;
    if (loc.kind != ELF_LOC_MEM) {
        const CCallFrame* frame = CCallStack::GetFrame(0);
        if (!frame) return;
        where = CCallStack::EvalDataLocation(*frame, loc);
    }
    if (where.kind == ELF_LOC_MEM) OnDeviceWriteMemDone(where.address, size, nullptr);
}

void CMemoryWindow::OnDeviceConfigParamChanged(int id, int value)
{
    if (id != DCP_ENDIAN) return;
    // The buffer holds bytes in memory order, so another byte order changes only their arrangement
    // on the screen and needs no read.
    m_bigEndian = U32(value);
    MarkAllRowsDirty();
    UpdateCanvas();
}

void CMemoryWindow::OnDeviceWriteAccess()
{
    if (IsOpen()) Refresh();
}

// ---- Save and block writes ----------------------------------------------------------------------------

int CMemoryWindow::SaveMemory(const QString& path, U32 address, U32 size)
{
    // Returns 0 once the read has been requested, which does not yet mean that the file is
    // written. Later failures are reported through FailSave.
    if (path.isEmpty() || !Device()->IsConnected()) return -1;
    if (size == 0) {
        FailSave(QStringLiteral("the size is 0"));
        return -1;
    }
    // Refused before any read: a range past the end of the address space, or one larger than a
    // read job carries.
    const QString range = QString::asprintf("memory at 0x%X (%u bytes)", address, size);
    // A range ending exactly at the top is allowed: 0xFFFFFF00 plus 0x100 is 2^32 and passes, one
    // byte more is refused.
    if (U64(address) + size > (U64(1) << 32)) {
        FailSave(range + QStringLiteral(" runs past the end of the address space"));
        return -1;
    }
    if (size > JOB_MAX_BUFFER_SIZE) {
        FailSave(range + QString::asprintf(" is larger than %u bytes", JOB_MAX_BUFFER_SIZE));
        return -1;
    }
    m_savePending = true;
    m_savePath = path;
    m_saveAddress = address;
    m_saveSize = size;
    RequestSaveRead();
    // A cached range is answered inside the request, and the save is then over. The check timer
    // starts only if it is still waiting.
    if (m_savePending) m_saveCheckTimer.start();
    return 0;
}

void CMemoryWindow::OnSaveCheckTimerTimeout()
{
    if (!m_savePending) {
        m_saveCheckTimer.stop();
        return;
    }
    if (!Device()->IsConnected()) {
        FailSave(QStringLiteral("not connected"));
        return;
    }
    // A halt, a resume, a write or a cancel empties the provider's waiting list unanswered: the
    // save's read is asked for again then, so that it is served or fails, never lost.
    if (!CDeviceDataProvider::GetInstance()->IsMemRequestPending(this, m_saveAddress, m_saveSize))
        RequestSaveRead();
}

void CMemoryWindow::RequestSaveRead()
{
    // A range in the cache is answered before the call returns.
    CDeviceDataProvider::GetInstance()->ReadMemEx(this, m_saveAddress, m_saveSize, GetBytesPerLine(),
                                                  U8(m_accessWidth), ReadFlags());
}

void CMemoryWindow::FailSave(const QString& reason)
{
    // Both early refusals and late failures end here, so the flag and timer are reset even if no
    // read was under way.
    m_savePending = false;
    m_saveCheckTimer.stop();
    // A script's call that waits for the save reads the failure from the command's result.
    Action::SetResult(Action::CMD_TargetSaveMemory, -1);
    CConsoleWindow::Print(QStringLiteral("Target.SaveMemory: ") + reason + QStringLiteral("; nothing saved"));
}

int CMemoryWindow::WriteMemBlocks(const QMemBlocks& blocks, U32 chunkSize, U32 flags)
{
    return ScheduleBlocks(blocks, chunkSize, AW_AUTO, flags);
}

// ---- Input --------------------------------------------------------------------------------------------

void CMemoryWindow::ScheduleToolBarBoxes()
{
    QWidget* top = window();
    // While the top window is hidden, its first paint is awaited through the event filter, which
    // calls this method again. If another window was awaited before, its filter is removed first
    // so that one remains.
    if (!top->isVisible() && m_paintAwaited != top) {
        if (m_paintAwaited) m_paintAwaited->removeEventFilter(this);
        m_paintAwaited = top;
        top->installEventFilter(this);
        return;
    }
    // The zero timer runs after the current event is done. The switch is tested again at that
    // point because the toolbar may have been turned off meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (ui->actionMemoryShowToolbar->isChecked()) EnsureToolBar();
    });
}

bool CMemoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_paintAwaited && event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        m_paintAwaited = nullptr;
        ScheduleToolBarBoxes();
        return false;
    }
    QTextEdit* canvas = ui ? ui->textEditor : nullptr;
    QWidget* viewport = canvas ? canvas->viewport() : nullptr;
    if (m_addressBox && watched == m_addressBox->lineEdit()) {
        // Addresses and symbol names dropped on the address box replace its text.
        if (event->type() == QEvent::DragEnter) {
            OnDragEnter(static_cast<QDragEnterEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::Drop) {
            // The box is emptied first, and returning false then passes the drop on to the line
            // edit itself.
            m_addressBox->lineEdit()->clear();
            OnDragDrop(static_cast<QDropEvent*>(event));
            return false;
        }
    }
    if (viewport && (watched == viewport || watched == canvas)) {
        // Addresses dropped on the canvas are the window's.
        if (event->type() == QEvent::DragEnter) {
            OnDragEnter(static_cast<QDragEnterEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::Drop) {
            OnDragDrop(static_cast<QDropEvent*>(event));
            return true;
        }
    }
    if (viewport && watched == viewport) {
        switch (event->type()) {
        case QEvent::Paint: {
            // Besides the dirty rows, every row the exposed region touches is drawn again.
            if (m_lineHeight > 0 && !m_dirtyRows.isEmpty()) {
                // Qt clips painting to the exposed region and does not erase it, so rows touched
                // there but not dirty would keep stale pixels. With lines of 20 pixels, a box from
                // 30 to 75 adds rows 1 to 3.
                const int rows = int(GetVisibleRows());
                for (const QRect& box : static_cast<QPaintEvent*>(event)->region()) {
                    const int last = std::min(box.bottom() / m_lineHeight, rows - 1);
                    for (int r = std::max(0, box.top() / m_lineHeight); r <= last; ++r)
                        m_dirtyRows.insert(r, true);
                }
            }
            OnPaint(viewport);
            // The event ends here, otherwise the text editor would paint its own empty document
            // over the rows.
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            OnMouseEvent(static_cast<QMouseEvent*>(event));
            return false;
        case QEvent::Wheel:
            wheelEvent(static_cast<QWheelEvent*>(event));
            // Taken from the editor as well, which must not scroll on its own: the rows shown
            // depend on the buffer's address alone.
            return true;
        default:
            break;
        }
    } else if (canvas && watched == canvas) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            OnKeyEvent(static_cast<QKeyEvent*>(event));
            return false;
        default:
            break;
        }
    }
    return CWindow::eventFilter(watched, event);
}

void CMemoryWindow::OnMouseEvent(QMouseEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || event->button() != Qt::LeftButton) return;
    if (!IsEnabled() || IsEmpty() || m_charWidth <= 0) return;
    const QPoint at = event->position().toPoint();
    if (at.x() - m_margin < 0) return;
    const int column = (at.x() - m_margin) / m_charWidth;
    const int row = GetRowAtY(at.y());
    // This call also switches between the hex and character parts. A click that hits no byte
    // returns more than kTop, and the cursor stays where it was.
    const U64 address = GetAddressAt(row, column);
    if (address <= kTop) SetCursor(U32(address), GetNibbleAt(column));
}

void CMemoryWindow::wheelEvent(QWheelEvent* event)
{
    // High-resolution wheels and touchpads send fractions of a notch; they add up to one.
    m_wheelDelta += event->angleDelta().y();
    event->accept();
    if (std::abs(m_wheelDelta) < kWheelNotch) return;
    // One notch makes three lines, and the remainder is kept with its sign. A sum of 250 gives 250
    // / 8 = 31, 31 / 15 = 2, so 6 lines, and 10 stays for the next event.
    const int lines = ((m_wheelDelta / 8) / 15) * 3;
    m_wheelDelta %= kWheelNotch;
    ScrollLines(lines);
}

bool CMemoryWindow::IsAtEnd() const
{
    const U32 end = GetBufferEnd();
    // A pending scroll counts as the end too, so the right key does not move the cursor on while
    // the lines below are still being read.
    return U64(m_buffer.address) + m_buffer.size > kTop || end == kTop || m_pendingScroll != 0;
}

void CMemoryWindow::OnKeyEvent(QKeyEvent* event)
{
    if (event->type() == QEvent::KeyRelease) {
        // A held key sends releases between its repeats. Reacting to the real one alone lets the
        // page be requested once when the key comes up.
        if (event->isAutoRepeat()) return;
        if (event->key() == Qt::Key_PageDown)
            OnKeyPageDownReleased();
        else if (event->key() == Qt::Key_PageUp)
            OnKeyPageUpReleased();
        return;
    }
    // Keys are dropped while a scroll waits for its answer, because that answer sets the cursor
    // from the selection prepared for it.
    if (event->type() != QEvent::KeyPress || m_pendingScroll != 0) return;
    m_lastKey = U32(event->key());
    switch (event->key()) {
    case Qt::Key_Up:
        OnKeyUpPressed();
        break;
    case Qt::Key_Down:
        OnKeyDownPressed();
        break;
    case Qt::Key_Right:
        OnKeyRightPressed();
        break;
    case Qt::Key_Left:
        OnKeyLeftPressed();
        break;
    case Qt::Key_PageDown:
        OnKeyPageDownPressed();
        break;
    case Qt::Key_PageUp:
        OnKeyPageUpPressed();
        break;
    case Qt::Key_V:
        if (event->modifiers() & Qt::ControlModifier) {
            OnKeyCopyPastePressed();
            break;
        }
        OnKeyOtherPressed(event);
        break;
    default:
        OnKeyOtherPressed(event);
        break;
    }
}

void CMemoryWindow::OnKeyUpPressed()
{
    if (GetRowOfAddress(m_cursorAddress) > 0)
        SetCursor(m_cursorAddress - GetBytesPerLine(), U8(m_cursorNibble));
    else
        ScrollLines(1);
}

void CMemoryWindow::OnKeyDownPressed()
{
    // With 11 rows the full ones are 0 to 9, so from row 9, which is rows - 2, the view scrolls
    // and the cursor does not enter the cut-off row.
    if (GetRowOfAddress(m_cursorAddress) < int(GetVisibleRows()) - 2)
        SetCursor(m_cursorAddress + GetBytesPerLine(), U8(m_cursorNibble));
    else
        ScrollLines(-1);
}

void CMemoryWindow::OnKeyRightPressed()
{
    const U32 bpl = GetBytesPerLine();
    if (bpl == 0) return;
    const U32 end = GetBufferEnd();
    const U32 s = m_bytesPerItem;
    if (m_cursorInChars) {
        // True when the next byte would lie in the cut-off last row, which begins at end - bpl.
        if (U64(m_cursorAddress) + bpl + 1 >= end) {
            if (IsAtEnd()) return;
            // The scroll adds one line to the cursor, so it is first put at the start of the last
            // full row. With the end at 0x1100 and 16 bytes per line, 0x10EF goes to 0x10E0 and
            // the scroll selects 0x10F0, the following byte.
            SetCursor(end - 2 * bpl, U8(m_cursorNibble));
            ScrollLines(-1);
            return;
        }
        SetCursor(m_cursorAddress + 1, U8(m_cursorNibble));
        return;
    }
    if (m_cursorNibble == 0) {
        SetCursor(m_cursorAddress, 1);
        return;
    }
    // Follows the printed order, not the address order. In little-endian items the byte to the
    // right has the next lower address, and from the lowest one the cursor goes to the highest of
    // the next item: 0x1000 to 0x1007 with 4-byte items.
    U32 next;
    if (m_bigEndian)
        next = m_cursorAddress + 1;
    else if (m_cursorAddress % s == 0)
        next = m_cursorAddress + 2 * s - 1;
    else
        next = m_cursorAddress - 1;
    // Scrolls first and sets the cursor below, so that the exact next byte replaces the selection
    // ScrollLines derived from the old cursor.
    if (U64(next) + bpl >= end) {
        if (IsAtEnd()) return;
        ScrollLines(-1);
    }
    SetCursor(next, 0);
}

void CMemoryWindow::OnKeyLeftPressed()
{
    const U32 bpl = GetBytesPerLine();
    if (bpl == 0) return;
    const U32 s = m_bytesPerItem;
    if (m_cursorInChars) {
        if (m_cursorAddress > m_buffer.address) {
            SetCursor(m_cursorAddress - 1, U8(m_cursorNibble));
        } else if (m_buffer.address != 0 && m_pendingScroll == 0) {
            // The scroll up takes one line off the cursor, so it starts from the end of the first
            // row: with the buffer at 0x1000, 0x100F becomes 0x0FFF, the byte before the view.
            SetCursor(m_buffer.address + bpl - 1, U8(m_cursorNibble));
            ScrollLines(1);
        }
        return;
    }
    if (m_cursorNibble != 0) {
        SetCursor(m_cursorAddress, 0);
        return;
    }
    // The mirror of the step to the right: in little-endian 4-byte items 0x1007 leads to 0x1000,
    // the rightmost byte of the item before.
    U32 previous;
    if (m_bigEndian)
        previous = m_cursorAddress - 1;
    else if (m_cursorAddress % s == s - 1)
        previous = m_cursorAddress - 2 * s + 1;
    else
        previous = m_cursorAddress + 1;
    if (m_cursorAddress == 0 && (m_bigEndian || s == 1)) return;
    if (previous < m_buffer.address) {
        if (m_buffer.address == 0 || m_pendingScroll != 0) return;
        ScrollLines(1);
    }
    SetCursor(previous, 1);
}

void CMemoryWindow::OnKeyPageDownPressed()
{
    if (!IsVisible() || !IsEnabled()) return;
    const U32 visible = GetVisibleBytes();
    const U32 bpl = GetBytesPerLine();
    // The new page starts right behind the current one, whose size includes the cut-off row.
    // Eleven rows of 16 bytes take 0x1000 to 0x10B0, and the selection moves equally far so that
    // the cursor keeps its row.
    const U32 start = SaturatedEnd(m_buffer.address, visible);
    if (start == m_buffer.address) return;
    U32 selected = SaturatedEnd(selectedAddress, visible);
    if (bpl && selected > kTop - 2 * bpl) selected = kTop - 2 * bpl;
    selectedAddress = selected;
    if (selectedAddress == m_cursorAddress) return;
    CancelPageReads();
    SetStartAddress(start, false);
}

void CMemoryWindow::OnKeyPageUpPressed()
{
    if (!IsVisible() || !IsEnabled()) return;
    const U32 visible = GetVisibleBytes();
    // Near the start the page stops at 0 instead of wrapping below it, and the selection is
    // limited in the same way.
    const U32 start = m_buffer.address > visible ? m_buffer.address - visible : 0;
    if (start == m_buffer.address) return;
    selectedAddress = selectedAddress > visible ? selectedAddress - visible : 0;
    CancelPageReads();
    SetStartAddress(start, false);
}

void CMemoryWindow::CancelPageReads()
{
    // The old page's reads are of no use any more; a save that is waiting asks again.
    CDeviceDataProvider* provider = CDeviceDataProvider::GetInstance();
    provider->CancelMemRequests();
    // Cancelled reads bring no answer that would reset this flag, and a flag left on would block
    // typing.
    m_readPending = 0;
    if (m_savePending) RequestSaveRead();
}

void CMemoryWindow::OnKeyPageUpReleased()
{
    // Repeated page keys cancel each other's reads, so the release asks for the whole page at
    // which they stopped.
    const U32 bpl = GetBytesPerLine();
    RequestMemoryRead(m_buffer.address, bpl * GetVisibleRows(), bpl);
}

void CMemoryWindow::OnKeyPageDownReleased()
{
    OnKeyPageUpReleased();
}

void CMemoryWindow::OnScrollbarActionTriggered(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        ScrollLines(-1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        ScrollLines(1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderMove:
        // Dragging or holding the page area asks once, after the movement pauses.
        m_pendingSliderAction = U32(action);
        // Each further movement restarts the delay, and RequestMemoryRead turns reads away while
        // it runs. By the time of the timeout the timer is no longer active and the final position
        // can be read.
        m_scrollDelayTimer.start();
        break;
    default:
        break;
    }
}

void CMemoryWindow::OnScrollActionDelayTimeout()
{
    const int rows = int(GetVisibleRows());
    switch (m_pendingSliderAction) {
    case QAbstractSlider::SliderPageStepSub:
        ScrollLines(rows);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        ScrollLines(-rows);
        break;
    case QAbstractSlider::SliderMove: {
        const U32 bpl = GetBytesPerLine();
        // Undoes the mapping used for the bar's value, with unsigned wrapping: position 0 is
        // address 0x7FFFFFFF and -2147483647 is address 0.
        const U32 address = U32(ui->scrollBar->sliderPosition()) + 0x7FFFFFFFu;
        if (bpl) SetStartAddress(address - address % bpl, true);
        break;
    }
    default:
        break;
    }
    m_pendingSliderAction = 0;
}

// ---- Editing ------------------------------------------------------------------------------------------

void CMemoryWindow::OnKeyOtherPressed(QKeyEvent* event)
{
    // Typing waits for an outstanding read, whose answer could otherwise put the old byte back
    // over the typed one on the screen.
    if (m_readPending || !IsVisible() || !IsEnabled() || !Device()->IsConnected()) return;
    const bool backspace = event->key() == Qt::Key_Backspace;
    const QString text = event->text();
    if (m_cursorInChars) {
        // In the character part a key writes its Latin-1 code and backspace writes 0. The byte is
        // queued for the target and shown at once.
        U8 byte = 0;
        if (!backspace) {
            if (text.isEmpty()) return;
            const QChar c = text.at(0);
            if (c.unicode() > 0xFF || !c.isPrint()) return;
            byte = U8(c.unicode());
        }
        m_pendingEdits.append(CMemBlock(m_cursorAddress, 1, QByteArray(1, char(byte))));
        // The typed byte is passed on as if the device had answered with it, status 0 meaning
        // valid. That gives it its change mark and repaint through the usual path, before the
        // write has taken place.
        U8 state = 0;
        OnDeviceReadMemDone(m_cursorAddress, 1, &byte, &state);
        if (m_lastKey == U32(Qt::Key_Backspace))
            OnKeyLeftPressed();
        else
            OnKeyRightPressed();
        m_editTimer.start(kEditDelayMs);
        return;
    }
    if (backspace) {
        OpenEditOverlay(m_cursorAddress, U8(m_cursorNibble), QString());
        return;
    }
    // In the hex part just a single hexadecimal digit opens the editor, and it becomes the first
    // digit typed there.
    bool hex = false;
    text.toUInt(&hex, 16);
    if (hex && text.size() == 1) OpenEditOverlay(m_cursorAddress, U8(m_cursorNibble), text);
}

void CMemoryWindow::OpenEditOverlay(U32 address, U8 nibble, const QString& text)
{
    const U32 s = m_bytesPerItem;
    const U32 item = address - address % s;
    // The digit's place in the item's text. Address 0x1005 with nibble 1 in little-endian 4-byte
    // items gives 1 + 2 * 2 = 5.
    const int position = int(nibble ? 1 : 0) + 2 * GetByteIndexInItem(address);
    const int width = (m_charWidth * int(s) + m_editOverlay->textMargins().left() + 2) * 2 + 1;
    const int height = m_lineHeight + 4;
    // Adding the byte index finds the byte printed leftmost, item + 3 for a little-endian 4-byte
    // item and the item itself in big-endian order, so the editor covers the item from its first
    // digit.
    const int x = m_charWidth * GetHexColumn(item + U32(GetByteIndexInItem(item)), 0);
    const int y = m_lineHeight * GetRowOfAddress(item);
    const I64 value = GetItemValue(item);
    QString shown = text;
    // Starts from the present value and replaces the one digit: A typed at position 5 turns
    // 12345678 into 12345A78. If the item is outside the buffer, the typed text stands alone.
    if (value >= 0) {
        shown = QStringLiteral("%1").arg(U32(value), int(2 * s), 16, QLatin1Char('0')).toUpper();
        if (position < shown.size() && !text.isEmpty()) shown[position] = text.at(0).toUpper();
    }
    m_editOverlay->setFixedSize(width, height);
    m_editOverlay->SetDigitCount(int(2 * s));
    {
        // Opening is no typing: the cursor placed after the typed digit completes nothing.
        const QSignalBlocker block(m_editOverlay);
        m_editOverlay->setText(shown);
        m_editOverlay->setCursorPosition(position + 1);
    }
    m_editOverlay->setFocus();
    m_editOverlay->SetCarriedText(QString());
    m_editOverlay->SetItemAddress(item);
    m_editOverlay->show();
    m_editOverlay->move(x, y);
}

void CMemoryWindow::OnItemEditingFinished()
{
    if (m_lineHeight <= 0 || m_charWidth <= 0) return;
    CEditOverlay* overlay = m_editOverlay;
    // Turns the editor's pixel position back into a row and column, from which the item and the
    // new cursor place are found.
    const int row = overlay->y() / m_lineHeight;
    const int first = overlay->x() / m_charWidth;
    const int cursorColumn = first + overlay->cursorPosition();
    const U64 hit = GetAddressAt(row, first);
    const U32 s = m_bytesPerItem;
    // The address stored at opening is the fallback when the position no longer hits a byte.
    const U32 item = hit <= kTop ? U32(hit) - U32(hit) % s : overlay->GetItemAddress();
    // The byte printed leftmost in the following item, where typing goes on: for a little-endian
    // 4-byte item at 0x1000 that is 0x1004 + 3 = 0x1007.
    const U32 next = item + s + U32(GetByteIndexInItem(item + s));
    const bool flowOn = overlay->IsComplete() && !overlay->GetCarriedText().isEmpty();
    if (flowOn) {
        SetCursor(next, 0);
    } else {
        const U64 at = GetAddressAt(row, cursorColumn);
        if (at <= kTop) SetCursor(U32(at), GetNibbleAt(cursorColumn));
    }
    MarkAllRowsDirty();
    if (HasFocus() || overlay->hasFocus()) ui->textEditor->viewport()->setFocus();
    UpdateCanvas();
    // An edit that was neither accepted nor completed writes nothing, though the cursor has moved.
    if (overlay->IsAccepted() || overlay->IsComplete()) {
        bool ok = false;
        const U32 value = overlay->text().toUInt(&ok, 16);
        if (ok) {
            QByteArray bytes(int(s), '\0');
            for (U32 i = 0; i < s; ++i) {
                // Splits the value into memory order. For 0x12345678 the first byte is 0x78 in
                // little-endian order and 0x12 in big-endian order.
                const U32 shift = 8 * (m_bigEndian ? s - 1 - i : i);
                bytes[int(i)] = char((value >> shift) & 0xFF);
            }
            m_pendingEdits.append(CMemBlock(item, s, bytes));
            m_editTimer.start(kEditDelayMs);
        }
    }
    // Comes last because opening replaces the editor's text, address and carried digit, which the
    // steps above still needed.
    if (flowOn) OpenEditOverlay(next, 0, overlay->GetCarriedText().right(1));
}

void CMemoryWindow::OnEditUpdateTimerTimeout()
{
    QMemBlocks blocks;
    // Takes the collected edits in one go and leaves an empty list, so later typing starts a new
    // batch.
    blocks.swap(m_pendingEdits);
    CUtil::NormalizeMemBlocks(blocks);
    if (blocks.isEmpty()) return;
    const U32 flags = Device()->CanAccessMemWhileRunning() ? kEditFlags : kEditFlagsHalting;
    ScheduleBlocks(blocks, 0, U8(m_accessWidth), flags);
}

void CMemoryWindow::OnKeyCopyPastePressed()
{
    // The text is written as the character bytes themselves and not read as hex digits: pasting 12
    // writes 0x31 and 0x32. The write is scheduled directly and does not pass through the pending
    // edits.
    const QByteArray bytes = QGuiApplication::clipboard()->text().toLatin1();
    if (bytes.isEmpty()) return;
    const U32 count = U32(bytes.size());
    // The device refuses these; nothing is written and nothing wraps.
    if (count > JOB_MAX_BUFFER_SIZE || U64(m_cursorAddress) + count >= U64(kTop)) {
        CConsoleWindow::Print(QStringLiteral("WriteMem: outside address range"));
        return;
    }
    Device()->ScheduleWriteMem(m_cursorAddress, count, reinterpret_cast<const U8*>(bytes.constData()),
                               GetBytesPerLine(), U8(m_accessWidth), kPasteFlags);
}
