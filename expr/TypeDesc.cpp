#include "expr/TypeDesc.h"

#include "app/ExprScan.h"
#include "app/TypeNames.h"
#include "expr/Expression.h"
#include "expr/OperatorNode.h"

#include <QHash>

#include <algorithm>
#include <iterator>

namespace {

// The basic type ids that name C base types; the first twelve are the integer ones.
constexpr int kBaseTypes[] = {BT_BOOL, BT_CHAR,  BT_UCHAR,    BT_SHORT,     BT_USHORT,   BT_INT,   BT_UINT,
                              BT_LONG, BT_ULONG, BT_LONGLONG, BT_ULONGLONG, BT_VOIDSTAR, BT_FLOAT, BT_DOUBLE};
constexpr int kIntegerTypes = 12;

bool IsBaseType(int metaType, int count = int(std::size(kBaseTypes)))
{
    return std::find(kBaseTypes, kBaseTypes + count, metaType) != kBaseTypes + count;
}

bool IsUnsignedType(int metaType)
{
    // BT_NONE stands where void is: no value, no sign.
    static constexpr int kUnsigned[] = {BT_UCHAR,     BT_USHORT, BT_UINT,    BT_ULONG,
                                        BT_ULONGLONG, BT_NONE,   BT_VOIDSTAR};
    return std::find(std::begin(kUnsigned), std::end(kUnsigned), metaType) != std::end(kUnsigned);
}

// A word of a declaration: a name or a number (brackets, "->" and "." aside).
bool IsNameWord(const QString& token)
{
    return Util::IsSymbolPath(token);
}

} // namespace

CTypeDesc::CTypeDesc(const QString& text)
{
    *this = *Shared(text);
}

std::shared_ptr<const CTypeDesc> CTypeDesc::Shared(const QString& text)
{
    // Parsing compiles the text, and the same few type texts come again and again (element
    // sizes, the items of the symbol windows and the evaluator). Per thread, so no lock; emptied
    // when it grows large, so hostile texts cannot fill memory.
    constexpr qsizetype kMaxCached = 4096;
    thread_local QHash<QString, std::shared_ptr<const CTypeDesc>> parsed;
    const auto found = parsed.constFind(text);
    if (found != parsed.cend()) return *found;
    auto made = std::make_shared<CTypeDesc>();
    made->Parse(text);
    if (parsed.size() >= kMaxCached) parsed.clear();
    parsed.insert(text, made);
    return made;
}

std::shared_ptr<const CTypeDesc> CTypeDesc::Shared(int metaType)
{
    thread_local QHash<int, std::shared_ptr<const CTypeDesc>> made;
    const auto found = made.constFind(metaType);
    if (found != made.cend()) return *found;
    auto type = std::make_shared<const CTypeDesc>(metaType);
    // Basic type ids are a short fixed list; anything else is not kept.
    if (made.size() < 256) made.insert(metaType, type);
    return type;
}

CTypeDesc::CTypeDesc(int metaType) : m_metaType(metaType)
{
    m_typeName = m_baseName = NormalizedTypeName(metaType);
    m_size = CUtil::GetTypeSize(metaType);
}

QString CTypeDesc::NormalizedTypeName(int metaType)
{
    thread_local QHash<int, QString> names;
    const auto found = names.constFind(metaType);
    if (found != names.cend()) return *found;
    const QString name = CUtil::NormalizeTypeName(QLatin1StringView(CUtil::GetTypeName(metaType)));
    // Basic type ids are a short fixed list; anything else is not kept.
    if (names.size() < 256) names.insert(metaType, name);
    return name;
}

bool CTypeDesc::IsQualifier(const QString& word)
{
    static const QStringList kQualifiers = {"const",    "restrict", "volatile", "static",
                                            "register", "extern",   "typedef",  "auto"};
    return kQualifiers.contains(word);
}

int CTypeDesc::Parse(const QString& text)
{
    m_typeName = text;
    m_typeName.replace(u'*', OperatorText(OP_DEREF).at(0));
    // A class template's argument lists ("array<short int, 4>") belong to its name: the
    // declaration is read with each one masked by a name word, put back in the base name.
    QStringList arguments;
    QString masked;
    int depth = 0;
    for (const QChar c : text) {
        if (c == u'<' && depth++ == 0) arguments.append(QString());
        if (depth > 0)
            arguments.last() += c;
        else
            masked += c == u'*' ? OperatorText(OP_DEREF).at(0) : c;
        if (c == u'>' && depth > 0 && --depth == 0)
            masked += QStringLiteral("__targs%1_").arg(arguments.size() - 1);
    }
    if (depth != 0) {
        masked = m_typeName;
        arguments.clear();
    }
    // The compiler splits the declaration; a text it stops reading early leaves the tokens
    // read before the fault.
    const QStringList tokens = CExpression(masked).GetTokens();
    ParseModifiers(tokens);
    m_baseName = ParseBaseName(tokens);
    for (qsizetype i = 0; i < arguments.size(); ++i)
        m_baseName.replace(QStringLiteral("__targs%1_").arg(i), arguments[i]);
    ParseDeclarators(tokens);
    ParseMetaType(tokens);
    m_arraySize = 0;
    if (m_typeName.contains(u'[')) ParseArraySize();
    m_size = ComputeSize();
    return 0;
}

void CTypeDesc::ParseModifiers(const QStringList& tokens)
{
    m_modifiers.clear();
    for (const QString& token : tokens) {
        if (!IsQualifier(token)) break;
        m_modifiers.append(token);
    }
}

QString CTypeDesc::ParseBaseName(const QStringList& tokens)
{
    QString name;
    for (const QString& token : tokens) {
        if (IsNameWord(token) && !IsQualifier(token)) {
            if (!name.isEmpty()) name += u' ';
            name += token;
        } else if (!name.isEmpty()) {
            break;
        }
    }
    return name;
}

void CTypeDesc::ParseDeclarators(const QStringList& tokens)
{
    m_declarators.clear();
    for (auto it = tokens.crbegin(); it != tokens.crend(); ++it) {
        // "[]" arrives as one token when nothing stands between the brackets.
        if (*it == OperatorText(OP_INDEX_OPEN) || *it == OperatorText(OP_INDEX)) {
            m_declarators.append(OperatorText(OP_INDEX).toString());
        } else if (*it == OperatorText(OP_DEREF)) {
            m_declarators.append(*it);
        }
    }
}

void CTypeDesc::ParseMetaType(const QStringList& tokens)
{
    // Short forms and whole words: "unsigned int" is a uint, "struct point" is no int.
    const int type = CUtil::ParseTypeName(ParseBaseName(tokens));
    if (type != BT_NONE) m_metaType = type;
}

void CTypeDesc::ParseArraySize()
{
    // Each number of a bracket pair is one dimension: "[2][3]" and "[2,3]" both give 6. The walk
    // ends at the first pair that holds anything else.
    U32 product = 0;
    bool first = true;
    qsizetype position = 0;
    for (;;) {
        const qsizetype open = m_typeName.indexOf(u'[', position);
        if (open < 0) break;
        const qsizetype close = m_typeName.indexOf(u']', open + 1);
        if (close < 0) break;
        const QStringList dimensions = m_typeName.mid(open + 1, close - open - 1).split(u',');
        for (const QString& dimension : dimensions) {
            bool ok = false;
            const U32 count = dimension.toUInt(&ok, 10);
            if (!ok) {
                m_arraySize = product;
                return;
            }
            product = first ? count : product * count;
            first = false;
        }
        position = close + 1;
    }
    m_arraySize = product;
}

int CTypeDesc::ComputeSize() const
{
    if (m_typeName.isEmpty()) return 0;
    if (IsPointer()) return 4;
    if (IsArray()) {
        const U32 size = U32(GetElementSize()) * m_arraySize;
        return size == 0 ? 4 : int(size);
    }
    return m_metaType != -1 ? GetMetaTypeSize(m_metaType) : 0;
}

bool CTypeDesc::IsPointer() const
{
    return !m_declarators.isEmpty() && m_declarators.last() == OperatorText(OP_DEREF);
}

bool CTypeDesc::IsArray() const
{
    return !m_declarators.isEmpty() && m_declarators.last() == OperatorText(OP_INDEX);
}

bool CTypeDesc::IsSigned() const
{
    if (!m_declarators.isEmpty()) return false;
    return m_metaType != -1 && !IsUnsignedType(m_metaType);
}

bool CTypeDesc::IsInteger() const
{
    if (IsPointer()) return true;
    if (!m_declarators.isEmpty()) return false;
    return IsBaseType(m_metaType, kIntegerTypes);
}

int CTypeDesc::GetElementSize() const
{
    return CTypeDesc(m_baseName).GetSize();
}

int CTypeDesc::GetMetaTypeSize(int metaType)
{
    return IsBaseType(metaType) ? CUtil::GetTypeSize(metaType) : 0;
}
