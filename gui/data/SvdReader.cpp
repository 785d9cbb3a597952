/*
 * Turns elements of a parsed register description tree into the members of RegItem, RegField and
 * RegWriteConstraint. The readers find a direct child with SvdChild, take its text as a QString
 * through SvdText or as a short-lived view through CTextView, and hand it to a number or word
 * parser. An absent child mostly leaves its target alone, so a caller can preset inherited values;
 * the bit range and the write constraint are cleared first instead. The one piece of shared state
 * is a per-thread pointer to the innermost living CSvdTextShare, which SvdText asks for its
 * strings.
 */
#include "gui/data/SvdReader.h"

#include "app/NumberText.h"

#include <QVarLengthArray>
#include <QtGlobal>

#include <cstring>

namespace {

bool SvdNameIs(const rapidxml::xml_node<>* node, const char* name, size_t length, bool exactCase)
{
    // Only elements have a name to match, so comments and text nodes drop out here. Equal lengths
    // also keep the comparisons below inside both buffers, without needing a terminating zero.
    if (node->type() != rapidxml::node_element || node->name_size() != length) return false;
    return exactCase ? memcmp(node->name(), name, length) == 0 : qstrnicmp(node->name(), name, length) == 0;
}

// A C-form number of 32 bits.
bool SvdReadU32(QStringView text, U64* value, int base = 0)
{
    return Util::ReadUnsigned(text, 0xFFFFFFFFu, value, base);
}

// An element's text as a view: widened in place when it is short and ASCII (numbers and words
// almost always are), decoded into a string of its own otherwise. skipPlus drops every "+".
class CTextView
{
public:
    CTextView(CXmlNode node, bool skipPlus = false)
    {
        const char* text = node->value();
        const size_t size = node->value_size();
        // The limit counts bytes, and an ASCII byte becomes one character, so m_short never
        // outgrows its inline storage.
        if (size <= size_t(kShort)) {
            bool ascii = true;
            for (size_t i = 0; i < size && ascii; i++) {
                const char c = text[i];
                // A byte from 0x80 on is part of a longer UTF-8 sequence and cannot be widened
                // alone: the loop ends and the whole text is decoded below. What m_short holds by
                // then is not used.
                ascii = U8(c) < 0x80;
                if (ascii && !(skipPlus && c == '+')) m_short.append(char16_t(c));
            }
            if (ascii) {
                m_view = QStringView(m_short.constData(), m_short.size());
                return;
            }
        }
        m_long = QString::fromUtf8(text, qsizetype(size));
        if (skipPlus) m_long.remove(QLatin1Char('+'));
        m_view = m_long;
    }
    // The view points into this object's own buffers, so it must not be kept longer than the
    // object.
    QStringView Get() const { return m_view; }

private:
    static constexpr int kShort = 64;
    QVarLengthArray<char16_t, kShort> m_short;
    QString m_long;
    QStringView m_view;
};

// The innermost living share of this thread, or null when texts are decoded one by one.
thread_local CSvdTextShare* t_textShare = nullptr;

} // namespace

// Shares nest: the new one remembers the one it covers and takes its place.
CSvdTextShare::CSvdTextShare() : m_outer(t_textShare)
{
    t_textShare = this;
}

// Puts the covered share back, so shares have to end in reverse order and on the thread that made
// them, as local objects do.
CSvdTextShare::~CSvdTextShare()
{
    t_textShare = m_outer;
}

QString CSvdTextShare::Get(const char* text, size_t size)
{
    if (size > kShortText) return QString::fromUtf8(text, qsizetype(size));
    // The lookup key only borrows the caller's bytes, so a hit costs no copy.
    const QByteArray key = QByteArray::fromRawData(text, qsizetype(size));
    const auto found = m_texts.constFind(key);
    if (found != m_texts.constEnd()) return *found;
    QString string = QString::fromUtf8(text, qsizetype(size));
    // The stored key is a deep copy, since the table may outlive the text it was read from. Once
    // the table is full, new texts are still decoded and returned but no longer shared.
    if (m_texts.size() < kMaxTexts) m_texts.insert(QByteArray(text, qsizetype(size)), string);
    return string;
}

CXmlNode SvdChild(CXmlNode node, const char* name, bool exactCase)
{
    // A null node gives a null child, so lookups can be chained and tested once at the end.
    if (node.IsNull()) return CXmlNode();
    const size_t length = strlen(name);
    for (auto* child = node->first_node(); child; child = child->next_sibling()) {
        if (SvdNameIs(child, name, length, exactCase)) return CXmlNode(child);
    }
    return CXmlNode();
}

QString SvdText(CXmlNode node)
{
    if (node.IsNull()) return QString();
    if (t_textShare) return t_textShare->Get(node->value(), node->value_size());
    return QString::fromUtf8(node->value(), qsizetype(node->value_size()));
}

bool SvdReadText(QString* target, CXmlNode node, const char* name)
{
    const CXmlNode child = SvdChild(node, name);
    if (child.IsNull()) return false;
    *target = SvdText(child);
    return true;
}

bool SvdParseNumber(U64* target, CXmlNode node, const char* name, bool exactCase)
{
    const CXmlNode child = SvdChild(node, name, exactCase);
    if (child.IsNull()) return false;
    const CTextView text(child, true);
    QStringView digits = text.Get();
    // A text of nothing but "+" counts as empty too, as the view has already dropped them.
    if (digits.isEmpty()) return false;
    U64 multiplier = 1;
    // None of the suffix letters is a hexadecimal digit, so "0x1F" keeps all its digits, while
    // "4k" becomes 4 times 1000.
    switch (digits.back().toLower().unicode()) {
    case 'k':
        multiplier = 1000;
        break;
    case 'm':
        multiplier = 1000000;
        break;
    case 'g':
        multiplier = 1000000000;
        break;
    case 't':
        multiplier = 1000000000000;
        break;
    default:
        break;
    }
    if (multiplier != 1) digits.chop(1);
    U64 value = 0;
    bool ok = false;
    if (digits.startsWith(QLatin1Char('#'))) {
        // "#101" gives 5. When the digits are not binary, they are tried again below as a C-form
        // number, so "#12" gives 12.
        digits = digits.mid(1);
        ok = SvdReadU32(digits, &value, 2);
    }
    // The 32-bit limit holds for the digits alone: "8G" passes as 8 and yields 8000000000, which
    // needs the 64-bit target.
    if (!ok) ok = SvdReadU32(digits, &value);
    *target = ok ? value * multiplier : 0;
    return ok;
}

bool SvdReadFlag(CXmlNode node, const char* name)
{
    const CXmlNode child = SvdChild(node, name);
    U64 value = 0;
    return !child.IsNull() && SvdReadU32(CTextView(child).Get(), &value) && value != 0;
}

U32 SvdAccessOf(QStringView word, U32 current)
{
    static const struct
    {
        const char* word;
        U32 access;
    } words[] = {{"read-write", AT_READ_WRITE}, {"rw", AT_READ_WRITE},         {"read-only", AT_READ_ONLY},
                 {"ro", AT_READ_ONLY},          {"write-only", AT_WRITE_ONLY}, {"wo", AT_WRITE_ONLY}};
    for (const auto& w : words) {
        if (word.compare(QLatin1String(w.word), Qt::CaseInsensitive) == 0) return w.access;
    }
    return current;
}

U32 SvdReadActionOf(QStringView word)
{
    // Indexed by the RA_ codes, so the order must follow them; the first entry only fills the
    // place before RA_SET.
    static const char* const words[] = {"", "set", "clear", "modify", "modifyExternal"};
    for (U32 code = RA_SET; code <= RA_MODIFY_EXTERNAL; code++) {
        if (word.compare(QLatin1String(words[code]), Qt::CaseInsensitive) == 0) return code;
    }
    // Unlike the access and write rule words, an unknown read action does not keep an earlier
    // value.
    return RA_NONE;
}

U32 SvdWriteValuesOf(QStringView word, U32 current)
{
    // Indexed by the MWV_ codes from MWV_MODIFY to MWV_SET: a code added between them needs its
    // word at the same place.
    static const char* const words[] = {"modify",    "oneToClear",   "oneToSet", "oneToToggle", "zeroToClear",
                                        "zeroToSet", "zeroToToggle", "clear",    "set"};
    // An empty element means the plain rule, while an unknown word keeps the current one.
    if (word.isEmpty()) return MWV_MODIFY;
    for (U32 code = MWV_MODIFY; code <= MWV_SET; code++) {
        if (word.compare(QLatin1String(words[code]), Qt::CaseInsensitive) == 0) return code;
    }
    return current;
}

void SvdReadItemCommon(RegItem* item, CXmlNode node)
{
    SvdReadText(&item->name, node, "name");
    SvdReadText(&item->description, node, "description");
    const CXmlNode access = SvdChild(node, "access");
    if (!access.IsNull()) item->access = SvdAccessOf(CTextView(access).Get(), item->access);
    // Our own basic type ids: they are what the rest of the program shows values by.
    QString text;
    if (SvdReadText(&text, node, "type")) item->type = CUtil::ParseTypeName(text);
}

// Starts from the default constraint, so nothing set earlier in the target survives, even when the
// element is absent.
void SvdReadWriteConstraint(RegWriteConstraint* constraint, CXmlNode node)
{
    *constraint = RegWriteConstraint();
    const CXmlNode element = SvdChild(node, "writeConstraint");
    if (element.IsNull()) return;
    constraint->writeAsRead = SvdReadFlag(element, "writeAsRead");
    constraint->useEnumeratedValues = SvdReadFlag(element, "useEnumeratedValues");
    const CXmlNode range = SvdChild(element, "range", true);
    // Without a range the default minimum and maximum stay, and the register write check compares
    // against those.
    if (range.IsNull()) return;
    SvdParseNumber(&constraint->minimum, range, "minimum");
    SvdParseNumber(&constraint->maximum, range, "maximum");
}

void SvdReadSideEffects(U32* readAction, U32* modifiedWriteValues, CXmlNode node)
{
    const CXmlNode action = SvdChild(node, "readAction");
    if (!action.IsNull()) *readAction = SvdReadActionOf(CTextView(action).Get());
    const CXmlNode writes = SvdChild(node, "modifiedWriteValues");
    if (!writes.IsNull())
        *modifiedWriteValues = SvdWriteValuesOf(CTextView(writes).Get(), *modifiedWriteValues);
}

// Width 4 from lsb 4 gives 0xF0. A field reaching past bit 31 loses its upper part: width 8 from
// lsb 28 gives 0xF0000000.
U32 SvdFieldMask(U64 width, U64 lsb)
{
    // In 64 bits: a shift by 32 is undefined in 32.
    if (width == 0 || width > 32 || lsb >= 32) return 0;
    return U32((((U64(1) << width) - 1) << lsb) & 0xFFFFFFFFu);
}

void SvdReadBitRange(RegField* field, CXmlNode node)
{
    // Cleared first, so that every early return leaves a field without bits, not one with an
    // earlier mask.
    field->mask = 0;
    field->width = 0;
    U64 lsb = 0, msb = 0, bitOffset = 0, bitWidth = 0;
    const bool hasLsb = SvdParseNumber(&lsb, node, "lsb");
    const bool hasMsb = SvdParseNumber(&msb, node, "msb");
    const bool hasOffset = SvdParseNumber(&bitOffset, node, "bitOffset");
    const bool hasWidth = SvdParseNumber(&bitWidth, node, "bitWidth");
    QString range;
    SvdReadText(&range, node, "bitRange");

    U64 low = 0, width = 0;
    // The first complete description wins: offset with width, then lsb with msb, then the range
    // text. Half a pair is ignored.
    if (hasOffset && hasWidth) {
        low = bitOffset;
        width = bitWidth;
    } else if (hasLsb && hasMsb) {
        // msb below lsb wraps to a width far above 32.
        low = lsb;
        width = msb - lsb + 1;
    } else if (!range.isEmpty()) {
        // "[7:4]" splits into 7 and 4, giving low 4, width 4 and mask 0xF0.
        range.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        const QStringList parts = range.split(QLatin1Char(':'));
        U64 high = 0;
        if (parts.size() > 1 && !Util::ReadUnsigned(parts[1], 0xFFFFFFFFu, &low, 10)) low = 0;
        if (!Util::ReadUnsigned(parts[0], 0xFFFFFFFFu, &high, 10)) high = 0;
        // Reversed bounds wrap here as well: "4:7" gives a huge width, which the check below turns
        // away.
        width = high - low + 1;
    } else {
        return;
    }
    if (width > 32 || low > 32) {
        qWarning("64 bit field masks are not supported");
        return;
    }
    // The check above keeps both numbers at 32 or less, so the narrowing loses nothing. An lsb of
    // exactly 32 gets through but ends with mask 0.
    field->lsb = U8(low);
    field->width = U8(width);
    field->mask = SvdFieldMask(width, low);
}

void SvdReadEnumeratedValues(RegField* field, CXmlNode node)
{
    // Just the first enumeratedValues group is read.
    const CXmlNode values = SvdChild(node, "enumeratedValues");
    if (values.IsNull()) return;
    static const char name[] = "enumeratedValue";
    for (auto* child = values->first_node(); child; child = child->next_sibling()) {
        if (!SvdNameIs(child, name, sizeof(name) - 1, false)) continue;
        RegEnumValue value;
        SvdReadText(&value.name, child, "name");
        SvdReadText(&value.description, child, "description");
        SvdParseNumber(&value.value, child, "value");
        // Keyed by the number, because the write check asks whether an entered value is among the
        // keys.
        field->enumValues.insert(value.value, value);
    }
}

void SvdReadField(RegField* field, CXmlNode node)
{
    SvdReadItemCommon(field, node);
    SvdReadBitRange(field, node);
    SvdReadEnumeratedValues(field, node);
    SvdReadWriteConstraint(&field->writeConstraint, node);
    SvdReadSideEffects(&field->readAction, &field->modifiedWriteValues, node);
}

QStringList SvdReadDimIndex(const QString& text, int limit)
{
    // A dash anywhere makes the text a range: "0-3" gives 0, 1, 2, 3. Bounds that are no numbers,
    // equal or reversed give an empty list.
    QStringList list;
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        U64 first = 0, last = 0;
        if (Util::ReadUnsigned(text.left(dash).trimmed(), 0xFFFFFFFFu, &first, 10) &&
            Util::ReadUnsigned(text.mid(dash + 1).trimmed(), 0xFFFFFFFFu, &last, 10) && first < last) {
            // The limit also stops a range such as 0-4294967295 from filling memory.
            for (U64 i = first; i <= last && list.size() < limit; i++)
                list.append(QString::number(i));
        }
        return list;
    }
    // The texts are taken as they are, spaces included. An empty text gives one empty entry, not
    // an empty list.
    list = text.split(QLatin1Char(','));
    if (list.size() > limit) list.erase(list.begin() + limit, list.end());
    return list;
}
