/*
 * Turns command text into names, numbers and words for the probe facade. The parsing helpers trim
 * their input first, so callers can pass raw pieces of a line. Nothing here keeps state.
 */
#include "probe/ProbeText.h"

#include "app/ByteOrder.h"
#include "probe/DeviceDatabase.h"
#include "probe/Probe.h"

#include <cstring>

namespace {

// FuncName indexes this with ETarvoFunc values, so both must have the same order.
const char* const s_asFuncNames[] = {
#define TARVO_FUNC_NAME(name) #name,
    TARVO_FAILABLE_FUNCS(TARVO_FUNC_NAME)
#undef TARVO_FUNC_NAME
};

} // namespace

namespace ProbeText {

const char* FuncName(int index)
{
    return index >= 0 && index < int(ETarvoFunc::Count) ? s_asFuncNames[index] : "";
}

std::string Trim(const std::string& text)
{
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

std::string Unquote(const std::string& text)
{
    std::string t = Trim(text);
    // The length check keeps a lone quote from counting as both ends.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    return t;
}

int DeviceIndexOf(const char* name)
{
    if (!name) return -1;
    if (name[strspn(name, " \t\"")] == 0) return CDeviceDatabase::DefaultIndex();
    return CDeviceDatabase::FindIndex(name);
}

bool ParseU32(const std::string& text, U32* value)
{
    std::string t = Trim(text);
    if (t.empty()) return false;
    int base = 10;
    size_t i = 0;
    // "0x" alone fails, since "x" is no decimal digit; "010" is decimal 10.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        i = 2;
    }
    U64 v = 0;
    for (; i < t.size(); i++) {
        const int d = HexDigitValue(t[i]);
        if (d < 0 || d >= base) return false;
        v = v * U64(base) + U64(d);
        // Checked after each digit, so v never grows large enough to overflow 64 bits.
        // "4294967296" fails on its last digit, and *value stays untouched.
        if (v > 0xFFFFFFFFull) return false;
    }
    *value = U32(v);
    return true;
}

std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            i++;
        size_t b = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            i++;
        // False after trailing blanks, so no empty word is added.
        if (i > b) words.push_back(text.substr(b, i - b));
    }
    return words;
}

} // namespace ProbeText
