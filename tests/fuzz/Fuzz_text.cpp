// The application's readers of numbers and texts that users, projects and settings hand it:
// integer texts in every base, sizes, times, booleans and values typed for a basic type, quoted
// texts, expression paths and the words of a line. The input is one UTF-8 text, read by each.
#include "FuzzSupport.h"
#include "app/ExprScan.h"
#include "app/NumberText.h"
#include "app/SourceText.h"
#include "app/TextUtil.h"
#include "app/TypeNames.h"
#include "app/ValueText.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Init();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int base : {0, 2, 8, 10, 16}) {
        U64 u = 0;
        I64 i = 0;
        Util::ReadUnsigned(text, 0xFFFFFFFFull, &u, base);
        Util::ReadSigned(text, -128, 127, &i, base);
        Util::TextToInteger<U64>(text, nullptr, base);
        Util::TextToInteger<I16>(text, nullptr, base);
    }
    Util::TextToUInt(text);
    Util::TextToInt64(text);
    Util::TextToFloat(text);
    Util::TextToBool(text);
    Util::IsNumber(text);
    Util::TextToTime(text);
    for (int type : {BT_BOOL, BT_INT, BT_UINT, BT_LONGLONG, BT_ULONGLONG, BT_DOUBLE, BT_TEXT, BT_POINTER,
                     BT_UINT64, BT_SHORT, BT_CHAR, BT_USHORT, BT_UCHAR, BT_FLOAT})
        Util::TextToBytes(text, type);
    CUtil::ParseTypeName(text);
    CUtil::NormalizeTypeName(text);
    Util::Unquote(text);
    Util::QuoteIfNeeded(text);
    Util::SplitExpressionPath(text);
    Util::RemoveDelimited(text, QStringLiteral("()"));
    Util::GetFirstWord(text);
    Util::ExpandTabs(text, 4);
    CUtil::SplitWords(text);
    CUtil::WrapText(text, 20);
    Util::IsIdentifier(text);
    Util::IsSymbolPath(text);
    Util::SplitExpression(text);
    for (int position : {0, int(text.size() / 2), int(text.size())}) {
        int start = 0, length = 0;
        Util::GetIdentifierAt(text, position, start, length);
        Util::GetExpressionAt(text, position, start, length);
        FindMatchingBrace(text, U32(position));
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CUtil::UnescapeQuot(bytes.data());
    return 0;
}
