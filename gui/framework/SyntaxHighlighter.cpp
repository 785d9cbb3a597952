/*
 * Finds the coloured parts of code text and paints disassembly lines. Scan walks a text once as a
 * state machine and reports ranges with their categories; Highlight collects them in two lists
 * that match by index, and takes and returns the state, so a block comment or string can run on
 * into the next text. Disassembly is matched with regular expressions instead. DrawDisassembly
 * runs Highlight, has FillGaps cover the text left over, and draws the ranges in turn.
 * GetCommentRanges and EraseComments use the same scan in plain mode and keep only the comments.
 */
#include "gui/framework/SyntaxHighlighter.h"

#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"

#include <QPainter>
#include <QRect>
#include <QRegularExpression>
#include <QStringView>

#include <algorithm>
#include <iterator>

// The category is the position in the table, so a new category needs its entry at the matching
// place. Values outside the table and entries of -1 get the text colour.
QColor CSyntaxHighlighter::GetColor(int category)
{
    // Colour id by category; -1 where the palette's text colour is used.
    static constexpr int kColorIds[] = {-1,
                                        Gui::COLOR_SYNTAX_COMMENT,
                                        Gui::COLOR_SYNTAX_STRING,
                                        Gui::COLOR_SYNTAX_KEYWORD,
                                        Gui::COLOR_SYNTAX_DIRECTIVE,
                                        -1,
                                        Gui::COLOR_SYNTAX_MNEMONIC,
                                        Gui::COLOR_SYNTAX_LABEL,
                                        Gui::COLOR_SYNTAX_INTEGER,
                                        Gui::COLOR_SYNTAX_IMMEDIATE,
                                        Gui::COLOR_SYNTAX_REGNAME};
    if (category < 0 || category >= int(std::size(kColorIds)) || kColorIds[category] < 0)
        return Gui::GetTextColor();
    return Gui::GetColor(kColorIds[category]);
}

// Scan uses these characters in two ways: past the start of a text a word opens only after one,
// and before its end a keyword counts only when one follows.
bool CSyntaxHighlighter::IsDelimiter(char c)
{
    switch (c) {
    case '(':
    case ')':
    case ',':
    case ' ':
    case '*':
    case '[':
    case ']':
    case '\t':
    case ';':
    case ':':
    case '}':
    case '{':
    case '>':
    case '<':
        return true;
    default:
        return false;
    }
}

const QSet<QByteArray>& CSyntaxHighlighter::GetKeywords()
{
    static const QSet<QByteArray> keywords = {
        "alignas",   "alignof",  "and",      "and_eq",    "asm",          "bitor",         "auto",
        "char",      "bitand",   "bool",     "break",     "case",         "catch",         "char16_t",
        "char32_t",  "class",    "compl",    "const",     "constexpr",    "const_cast",    "continue",
        "decltype",  "default",  "delete",   "do",        "double",       "dynamic_cast",  "else",
        "enum",      "explicit", "export",   "extern",    "false",        "float",         "for",
        "friend",    "goto",     "if",       "inline",    "int",          "long",          "mutable",
        "namespace", "new",      "noexcept", "not",       "not_eq",       "nullptr",       "operator",
        "or",        "or_eq",    "private",  "protected", "public",       "register",      "reinterpret_cast",
        "return",    "short",    "signed",   "sizeof",    "static",       "static_assert", "static_cast",
        "struct",    "switch",   "template", "this",      "thread_local", "throw",         "true",
        "try",       "typedef",  "typeid",   "typename",  "union",        "unsigned",      "using",
        "uchar",     "uint",     "ulong",    "ushort",    "virtual",      "void",          "volatile",
        "wchar_t",   "while",    "xor",      "xor_eq",    "override",     "final",         "null"};
    return keywords;
}

const QList<QByteArray>& CSyntaxHighlighter::GetDirectives()
{
    static const QList<QByteArray> directives = {"#include", "#define",     "#undef",       "#if",   "#ifdef",
                                                 "#ifndef",  "#error",      "#pragma",      "#else", "#elif",
                                                 "#endif",   "#if defined", "#elif defined"};
    return directives;
}

namespace {

bool IsWordStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsWordChar(char c)
{
    return IsWordStart(c) || (c >= '0' && c <= '9');
}

// Words longer than any list entry are in neither list.
constexpr int kMaxWord = 32;

bool IsKeyword(const char* word, int length)
{
    // The length test must stay first: for a longer word CLatin1Text::Word returns its buffer
    // unfilled. fromRawData does not copy, so the bytes must last for the lookup.
    return length < kMaxWord &&
           CSyntaxHighlighter::GetKeywords().contains(QByteArray::fromRawData(word, length));
}

bool IsDirective(const char* word, int length)
{
    return length < kMaxWord &&
           CSyntaxHighlighter::GetDirectives().contains(QByteArray::fromRawData(word, length));
}

// The text as 8-bit characters, one per UTF-16 unit: units beyond Latin-1 read as '?'. Only the
// words looked up in the lists are copied.
class CLatin1Text
{
public:
    // Keeps only a pointer into the text, which must outlive this object.
    explicit CLatin1Text(QStringView text) : m_data(text.utf16()), m_size(int(text.size())) {}
    int Size() const { return m_size; }
    // One character per unit keeps positions equal to those in the QString: U+00E9 stays one
    // character, U+4E2D becomes one '?'.
    char operator[](int i) const { return m_data[i] < 256 ? char(m_data[i]) : '?'; }
    // The characters [start, start + length) in a buffer; not copied when too long for any list.
    const char* Word(int start, int length)
    {
        // There is one buffer and no end mark: the next call overwrites the word, and callers pass
        // the length along themselves.
        if (length >= kMaxWord) return m_word;
        for (int i = 0; i < length; ++i)
            m_word[i] = (*this)[start + i];
        return m_word;
    }

private:
    const char16_t* m_data;
    int m_size;
    char m_word[kMaxWord] = {};
};

// One pass over a text in modes 0 to 3; add(start, length, category) receives the ranges in the
// order they close. Returns the end state.
template <class Emit> int Scan(int mode, QStringView text, int state, Emit&& add)
{
    using H = CSyntaxHighlighter;
    CLatin1Text b(text);
    const int n = b.Size();
    const bool keywords = mode == H::MODE_C || mode == H::MODE_CPP;
    if (state < H::STATE_NEUTRAL || state > H::STATE_DIRECTIVE) state = H::STATE_NEUTRAL;
    // A token carried in by state has its start at 0, so its range covers only the part in this
    // text.
    int s = 0;     // start of the open token
    int t = state; // kind of the token closed last
    for (int i = 0; i < n; ++i) {
        const char c = b[i];
        switch (state) {
        case H::STATE_BLOCK_COMMENT:
            if (c == '*' && i + 1 < n && b[i + 1] == '/') {
                add(s, i - s + 2, H::CAT_COMMENT);
                state = H::STATE_NEUTRAL;
                t = H::STATE_BLOCK_COMMENT;
                ++i; // the '/' belongs to the comment
            }
            break;
        case H::STATE_LINE_COMMENT:
        case H::STATE_ASM_COMMENT:
            if (c == '\n') {
                // The newline belongs to the range: //x and its newline give length 4.
                add(s, i - s + 1, H::CAT_COMMENT);
                t = state;
                state = H::STATE_NEUTRAL;
            }
            break;
        case H::STATE_STRING:
            // A quote after a backslash does not close the string; i == 0 is tested first so that
            // nothing before the text is read.
            if (c == '"' && (i == 0 || b[i - 1] != '\\')) {
                add(s, i - s + 1, H::CAT_STRING);
                state = H::STATE_NEUTRAL;
                t = H::STATE_STRING;
            }
            break;
        case H::STATE_HEADER_NAME:
            if (c == '>') {
                add(s, i - s + 1, H::CAT_STRING);
                state = H::STATE_NEUTRAL;
                t = H::STATE_HEADER_NAME;
            }
            break;
        case H::STATE_IDENTIFIER:
            if (!IsWordChar(c)) {
                state = H::STATE_NEUTRAL;
                // A word becomes a keyword only in the C and C++ modes, with a delimiter after it,
                // and up to 13 characters, the length of static_assert. Other words that end here
                // are reported as identifiers, whatever the mode.
                if (keywords && H::IsDelimiter(c) && i - s < 14 && IsKeyword(b.Word(s, i - s), i - s)) {
                    add(s, i - s, H::CAT_KEYWORD);
                    t = H::STATE_IDENTIFIER;
                } else {
                    add(s, i - s, H::CAT_IDENTIFIER);
                    t = H::STATE_NEUTRAL;
                }
            }
            break;
        case H::STATE_DIRECTIVE:
            if (!IsWordStart(c)) {
                state = H::STATE_NEUTRAL;
                t = H::STATE_NEUTRAL;
                // Directives are looked up in every mode given to Scan. After a match t stays
                // STATE_DIRECTIVE over spaces, which lets a following '<' open a header name: in
                // #include <a.h> the '<' at 9 and the '>' at 13 give a string range of 5
                // characters.
                if (i - s < 10 && IsDirective(b.Word(s, i - s), i - s)) {
                    add(s, i - s, H::CAT_DIRECTIVE);
                    t = H::STATE_DIRECTIVE;
                }
            }
            break;
        default: {
            const char next = i + 1 < n ? b[i + 1] : '\0';
            if (c == '/' && next == '/') {
                state = H::STATE_LINE_COMMENT;
            } else if (c == '/' && next == '*') {
                state = H::STATE_BLOCK_COMMENT;
                s = i++; // the '*' cannot also close the comment
                // Goes round s = i below, which would move the start from the '/' to the '*'.
                continue;
            } else if (c == ';' && mode == H::MODE_ASM) {
                state = H::STATE_ASM_COMMENT;
            } else if (c == '"') {
                state = H::STATE_STRING;
            } else if (c == '<' && t == H::STATE_DIRECTIVE) {
                state = H::STATE_HEADER_NAME;
            } else if (c == '#') {
                state = H::STATE_DIRECTIVE;
            } else if (IsWordStart(c) && (i == 0 || H::IsDelimiter(b[i - 1]))) {
                // The x in 0x1F opens no word, as the 0 before it is no delimiter.
                state = H::STATE_IDENTIFIER;
            } else {
                break;
            }
            s = i;
            break;
        }
        }
    }
    switch (state) {
    case H::STATE_BLOCK_COMMENT:
        // The state stays as it is, so the next text goes on inside the comment. An empty text in
        // an open comment gives a range of length 0.
        add(s, n - s, H::CAT_COMMENT);
        break;
    case H::STATE_LINE_COMMENT:
    case H::STATE_ASM_COMMENT:
        add(s, n - s, H::CAT_COMMENT);
        // A line comment ends with its text even without a newline.
        state = H::STATE_NEUTRAL;
        break;
    case H::STATE_STRING:
    case H::STATE_HEADER_NAME:
        // An unclosed string or header name is carried on into the next text too.
        add(s, n - s, H::CAT_STRING);
        break;
    case H::STATE_IDENTIFIER:
        state = H::STATE_NEUTRAL;
        // The end of the text stands in for the delimiter. A word that is no keyword gets no range
        // here, unlike one that ends inside the text.
        if (keywords && IsKeyword(b.Word(s, n - s), n - s)) add(s, n - s, H::CAT_KEYWORD);
        break;
    case H::STATE_DIRECTIVE:
        state = H::STATE_NEUTRAL;
        if (IsDirective(b.Word(s, n - s), n - s)) add(s, n - s, H::CAT_DIRECTIVE);
        break;
    default:
        break;
    }
    return state;
}

} // namespace

void CSyntaxHighlighter::Highlight(int mode, QStringView text, QList<Range>& ranges, QList<int>& categories,
                                   int& state)
{
    if (mode == MODE_DISASSEMBLY) {
        // This path appends to the lists without clearing them and leaves state as it was, so the
        // caller must pass empty lists.
        HighlightDisassembly(text.toString(), ranges, categories);
        return;
    }
    ranges.clear();
    categories.clear();
    state = Scan(mode, text, state, [&](int start, int length, int category) {
        ranges.append({start, length});
        categories.append(category);
    });
}

void CSyntaxHighlighter::HighlightDisassembly(const QString& text, QList<Range>& ranges,
                                              QList<int>& categories)
{
    if (text.isEmpty()) return;
    static const QRegularExpression mnemonic(R"(\b([A-Z]+)([0-9]*)\b|\?\?\?)");
    // The match is greedy: a label runs from the first '<' to the last '>' of the line.
    static const QRegularExpression label("<.*>");
    static const QRegularExpression signedImmediate(R"(\#[+-]+(0x)?[0-9,A-F]+)");
    static const QRegularExpression immediate(R"(\#(0x)?[0-9,A-F]+)");

    const int semicolon = int(text.indexOf(';'));
    for (auto it = mnemonic.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int start = int(m.capturedStart());
        int category = CAT_MNEMONIC;
        // The column tells the two apart: a match at 0 to 5 is a mnemonic, one from 6 on a
        // register name.
        if (start > 5) {
            // Upper-case words in the trailing comment stay plain.
            if (semicolon >= 0 && semicolon <= start) continue;
            category = CAT_REGNAME;
        }
        ranges.append({start, int(m.capturedLength())});
        categories.append(category);
    }
    // signedImmediate requires a sign and immediate allows none, so #-4 is an integer and #0x10 an
    // immediate. These ranges are appended after the mnemonics and registers, so the list need not
    // be in text order and ranges may overlap.
    const std::pair<const QRegularExpression*, int> others[] = {
        {&label, CAT_LABEL}, {&signedImmediate, CAT_INTEGER}, {&immediate, CAT_IMMEDIATE}};
    for (const auto& [pattern, category] : others) {
        for (auto it = pattern->globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            ranges.append({int(m.capturedStart()), int(m.capturedLength())});
            categories.append(category);
        }
    }
}

// Adds plain ranges around the given ones. With length 10 and one range at 2 of length 3, the
// result is a plain range at 0 of length 2, the range itself, and a plain one at 5 of length 5.
// Given ranges keep their order, also when they overlap or go back in the text.
void CSyntaxHighlighter::FillGaps(QList<Range>& ranges, QList<int>& categories, int length)
{
    if (ranges.isEmpty()) {
        ranges.append({0, length});
        categories.append(CAT_PLAIN);
        return;
    }
    // Built in lists kept per thread and swapped in, so that colouring row after row does not
    // allocate once the lists have grown.
    static thread_local QList<Range> filledRanges;
    static thread_local QList<int> filledCategories;
    filledRanges.clear();
    filledCategories.clear();
    // A range brings at most one gap before it, and one more may follow at the end: 2n + 1 entries
    // for n ranges.
    filledRanges.reserve(ranges.size() * 2 + 1);
    filledCategories.reserve(ranges.size() * 2 + 1);
    auto add = [&](Range range, int category) {
        filledRanges.append(range);
        filledCategories.append(category);
    };
    if (ranges.first().start > 0) add({0, ranges.first().start}, CAT_PLAIN);
    int maxEnd = 0;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        if (i > 0 && ranges[i].start > ranges[i - 1].End())
            add({ranges[i - 1].End(), ranges[i].start - ranges[i - 1].End()}, CAT_PLAIN);
        add(ranges[i], i < categories.size() ? categories[i] : CAT_PLAIN);
        // The last range need not reach furthest, so the tail is measured from the largest end.
        maxEnd = std::max(maxEnd, ranges[i].End());
    }
    if (maxEnd < length) add({maxEnd, length - maxEnd}, CAT_PLAIN);
    ranges.swap(filledRanges);
    categories.swap(filledCategories);
}

QList<CSyntaxHighlighter::Range>& CSyntaxHighlighter::GetCommentRanges(QStringView text, QList<Range>& ranges)
{
    ranges.clear();
    // Strings are still tracked, so // within quotes is no comment. In plain mode ';' opens none
    // either.
    Scan(MODE_PLAIN, text, STATE_NEUTRAL, [&](int start, int length, int category) {
        if (category == CAT_COMMENT) ranges.append({start, length});
    });
    return ranges;
}

void CSyntaxHighlighter::EraseComments(QString& text, QChar fill)
{
    QList<Range> ranges;
    GetCommentRanges(text, ranges);
    // Returning before data() spares a shared string its own copy when there is nothing to erase.
    if (ranges.isEmpty()) return;
    QChar* data = text.data();
    const int n = int(text.size());
    for (const Range& range : ranges) {
        const int end = std::min(range.End(), n);
        for (int i = std::max(range.start, 0); i < end; ++i)
            if (data[i] != QChar('\n') && data[i] != QChar('\r')) data[i] = fill;
    }
}

void CSyntaxHighlighter::DrawDisassembly(QPainter& painter, const QString& text, const QRect& rect,
                                         int charWidth, int flags)
{
    QList<Range> ranges;
    QList<int> categories;
    int state = STATE_NEUTRAL;
    Highlight(MODE_DISASSEMBLY, text, ranges, categories, state);
    // Text that no pattern matched, such as brackets, would not be painted without the plain
    // ranges.
    FillGaps(ranges, categories, int(text.size()));
    for (int i = 0; i < ranges.size(); ++i) {
        const Range& range = ranges[i];
        // Needs a font whose characters are all charWidth wide. With left 10 and charWidth 8, a
        // range at 6 of length 2 is drawn at 10 + 48 = 58, 16 wide.
        const QRect box(rect.left() + charWidth * range.start, rect.top(), charWidth * range.length,
                        rect.height());
        // Where ranges overlap, the later one is drawn over the earlier. The painter is left with
        // the last pen set here.
        painter.setPen(GetColor(categories[i]));
        painter.drawText(box, flags, text.mid(range.start, range.length));
    }
}
