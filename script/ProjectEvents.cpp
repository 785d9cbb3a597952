/*
 * Builds the text of a new project file, in which each event function appears as a banner comment
 * followed by a body that is either live or commented out. kRows is the single source:
 * CommentBlock and TemplateBody turn a row into banner and body, and GetEventTable does this once
 * for all rows and keeps the result. BuildProjectFileText walks that table in id order and writes
 * the caller's command lines into the load function. Ids follow from the row order, so moving a
 * row renumbers events.
 */
#include "script/TvScript.h"

#include <array>

// The event functions of a project and the texts a new project file carries for each.
namespace {

// Widths that lines are filled up to with trailing blanks. They shape the generated text, so
// changing one changes the bytes of new project files.
constexpr int kCommentWidth = 70;
constexpr int kTemplateWidth = 72;

// Pads with blanks, then adds the newline, so a short line takes width + 1 characters. Text longer
// than width is kept whole, not cut.
QString Line(const QString& text, int width)
{
    return text.leftJustified(width, QLatin1Char(' ')) + QLatin1Char('\n');
}

// The rows hold only literals, so the table can be constexpr; the QStrings are made from them
// later, in GetEventTable.
struct EVENT_ROW
{
    const char* function;
    // Blanks between the star and the function name in the banner.
    int indent;
    const char* description;
    // Plain gives a live empty function, the two Commented kinds the same function commented out
    // at that width, and the two examples a commented-out sample body plus a Notes section in the
    // banner.
    enum Kind
    {
        Plain,
        Commented72,
        Commented70,
        ResetExample,
        DownloadExample
    } kind;
};

// The position gives the id: OnProjectLoad at index 0 is id 1, TargetReset is id 2. A missing row
// would still compile and leave a null name, because kEventCount fixes the size.
constexpr EVENT_ROW kRows[TvScript::kEventCount] = {
    {"OnProjectLoad", 7, "Project load routine. Required.", EVENT_ROW::Plain},
    {"TargetReset", 6, "Replaces the default target device reset routine. Optional.",
     EVENT_ROW::ResetExample},
    {"BeforeTargetReset", 7, "Event handler routine. Optional.", EVENT_ROW::Commented72},
    {"AfterTargetReset", 7, "Event handler routine. Optional.", EVENT_ROW::Commented72},
    {"DebugStart", 7, "Replaces the default debug session startup routine. Optional.",
     EVENT_ROW::Commented70},
    {"TargetConnect", 7, "Replaces the default target IF connection routine. Optional.",
     EVENT_ROW::Commented72},
    {"BeforeTargetConnect", 7, "Event handler routine. Optional.", EVENT_ROW::Commented72},
    {"AfterTargetConnect", 7, "Event handler routine. Optional.", EVENT_ROW::Commented72},
    {"TargetDownload", 7, "Replaces the default program download routine. Optional.", EVENT_ROW::Commented72},
    {"BeforeTargetDownload", 7, "Event handler routine. Optional.", EVENT_ROW::Commented72},
    {"AfterTargetDownload", 6, "Event handler routine.", EVENT_ROW::DownloadExample},
    {"BeforeTargetDisconnect", 7, "Event handler routine. Optional.", EVENT_ROW::Commented72},
    {"AfterTargetDisconnect", 7, "Event handler routine. Optional.", EVENT_ROW::Commented72},
    {"AfterTargetHalt", 7, "Event handler routine. Optional.", EVENT_ROW::Commented72},
    {"BeforeTargetResume", 7, "Event handler routine. Optional.", EVENT_ROW::Commented72},
};

const char* const kResetNotes[] = {"This example demonstrates the usage when",
                                   "debugging a RAM program on a Cortex-M target device"};
const char* const kDownloadNotes[] = {"This sample implementation demonstrates the application",
                                      "initialization on a Cortex-M target.",
                                      "If no initialization can be done, Target.Reset() may be called."};

// The example body after its first line; the download example leaves out the reset call.
QStringList ExampleLines(const EVENT_ROW& row)
{
    const bool reset = row.kind == EVENT_ROW::ResetExample;
    // The lines carry no comment mark yet; TemplateBody puts one before each, the blank ones
    // included.
    QStringList lines = {QStringLiteral("void %1 (void) {").arg(QLatin1String(row.function)),
                         QString(),
                         QStringLiteral("  unsigned int SP;"),
                         QStringLiteral("  unsigned int PC;"),
                         QStringLiteral("  unsigned int VectorTableAddr;"),
                         QString()};
    if (reset) lines << QStringLiteral("  Exec.Reset();") << QString();
    // The sample reads SP and PC only when the base address is not 0xFFFFFFFF. They are the first
    // two words of a Cortex-M vector table, at offsets 0 and 4.
    lines << QStringLiteral("  VectorTableAddr = Elf.GetBaseAddr();") << QString()
          << QStringLiteral("  if (VectorTableAddr != 0xFFFFFFFF) {") << QString()
          << (reset ? QStringLiteral("    Util.Log(\"Resetting Program.\");")
                    : QStringLiteral("    Util.Log(\"Initializing PC and SP.\");"))
          << QString() << QStringLiteral("    SP = Target.ReadU32(VectorTableAddr);")
          << QStringLiteral("    Target.SetReg(\"SP\", SP);") << QString()
          << QStringLiteral("    PC = Target.ReadU32(VectorTableAddr + 4);")
          << QStringLiteral("    Target.SetReg(\"PC\", PC);") << QStringLiteral("  }") << QStringLiteral("}");
    return lines;
}

QString CommentBlock(const EVENT_ROW& row)
{
    const QString star = QStringLiteral("*");
    // One slash and 69 stars make 70 columns. The comment opened here ends only at the last line
    // of the block, since the full row of stars before it has no slash.
    QString text = Line(QStringLiteral("/") + QString(kCommentWidth - 1, QLatin1Char('*')), kCommentWidth);
    text += Line(star, kCommentWidth);
    text += Line(star + QString(row.indent, QLatin1Char(' ')) + QLatin1String(row.function), kCommentWidth);
    text += Line(star, kCommentWidth);
    text += Line(QStringLiteral("* Function description"), kCommentWidth);
    text += Line(QStringLiteral("*   ") + QLatin1String(row.description), kCommentWidth);
    // Stays empty for rows without an example, and the Notes section is then left out.
    std::span<const char* const> notes;
    if (row.kind == EVENT_ROW::ResetExample) notes = kResetNotes;
    if (row.kind == EVENT_ROW::DownloadExample) notes = kDownloadNotes;
    if (!notes.empty()) {
        text += Line(star, kCommentWidth);
        text += Line(QStringLiteral("* Notes"), kCommentWidth);
        for (const char* note : notes)
            text += Line(QStringLiteral("*   ") + QLatin1String(note), kCommentWidth);
    }
    text += Line(star, kCommentWidth);
    text += Line(QString(kCommentWidth, QLatin1Char('*')), kCommentWidth);
    text += Line(QStringLiteral("*/"), kCommentWidth);
    return text;
}

QString TemplateBody(const EVENT_ROW& row)
{
    const QString header = QStringLiteral("void %1 (void) {").arg(QLatin1String(row.function));
    switch (row.kind) {
    case EVENT_ROW::Plain:
        return Line(header, kCommentWidth) + Line(QStringLiteral("}"), kCommentWidth);
    case EVENT_ROW::Commented72:
    case EVENT_ROW::Commented70: {
        // The two kinds differ only in trailing blanks.
        const int width = row.kind == EVENT_ROW::Commented70 ? kCommentWidth : kTemplateWidth;
        return Line(QStringLiteral("//") + header, width) + Line(QStringLiteral("//}"), width);
    }
    case EVENT_ROW::ResetExample:
    case EVENT_ROW::DownloadExample:
        break;
    }
    QString text;
    // Lines with a double quote are padded to 70 columns, the others to 72, so a blank line
    // becomes two slashes and 70 blanks.
    for (const QString& line : ExampleLines(row))
        text += Line(QStringLiteral("//") + line,
                     line.contains(QLatin1Char('"')) ? kCommentWidth : kTemplateWidth);
    return text;
}

} // namespace

namespace TvScript {

// Built on the first call and kept until the program ends, so the span and the pointers
// GetEventInfo hands out stay valid.
std::span<const PROJ_EVENT_INFO> GetEventTable()
{
    static const std::array<PROJ_EVENT_INFO, kEventCount> table = [] {
        std::array<PROJ_EVENT_INFO, kEventCount> rows;
        for (int i = 0; i < kEventCount; ++i) {
            const EVENT_ROW& row = kRows[i];
            rows[i] = {i + 1, QStringLiteral("void %1 (void);").arg(QLatin1String(row.function)),
                       CommentBlock(row), TemplateBody(row)};
        }
        return rows;
    }();
    return table;
}

// Null for an id outside 1 to kEventCount.
const PROJ_EVENT_INFO* GetEventInfo(int id)
{
    if (id < 1 || id > kEventCount) return nullptr;
    return &GetEventTable()[id - 1];
}

// The command lines are written as given, so any quoting must be done before the call.
QString BuildProjectFileText(const QStringList& commandLines)
{
    QString text = QStringLiteral("\n");
    for (const PROJ_EVENT_INFO& info : GetEventTable()) {
        text += info.comment;
        if (info.id == kOnProjectLoad) {
            // Keeps whatever stands before the function header; a Plain body starts with "void",
            // which makes this prefix empty.
            text += info.body.left(info.body.indexOf(QStringLiteral("void")));
            text += QStringLiteral("void OnProjectLoad (void) {\n\n");
            for (const QString& line : commandLines)
                text += QStringLiteral("  ") + line + QLatin1Char('\n');
            text += QStringLiteral("}\n");
        } else {
            text += info.body;
        }
        // A blank line separates two events; none follows the last.
        if (info.id != kEventCount) text += QLatin1Char('\n');
    }
    return text;
}

} // namespace TvScript
