/*
 * Formats printf-style text into caller-supplied buffers, with a bounded string copy and a 32-bit
 * load beside it. UTIL_snprintf and UTIL_sprintf only collect their arguments for UTIL_vsnprintf,
 * which walks the format once and sends its characters through an Output that drops what does not
 * fit. Numbers pass through PutNumber, while conversions outside the subset go to
 * SkipStandardArgument, which keeps the argument list in step with the format.
 */
#include "app/UTIL.h"

#include "app/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {

const char kDigits[] = "0123456789ABCDEF";

// Bounded sink over the caller's buffer. Put keeps the last place free, so with m_size 4 the
// fourth and later characters are dropped and the zero still fits at index 3. Finish has to come
// last, since Put writes no terminator.
class Output
{
public:
    Output(char* buffer, U32 size) : m_buffer(buffer), m_size(size) {}
    void Put(char c)
    {
        if (m_count + 1 < m_size) m_buffer[m_count++] = c;
    }
    void Finish()
    {
        if (m_size > 0) m_buffer[m_count] = 0;
    }

private:
    char* m_buffer;
    U32 m_size;
    U32 m_count = 0;
};

// Emits value in base with at least minDigits digits. Counts larger than the 64-bit range can
// hold (20 decimal or 16 hexadecimal digits) are clamped to it.
void PutNumber(Output& out, U64 value, U32 base, U32 minDigits)
{
    char digits[24];
    int n = 0;
    // Digits come out lowest first, and the body runs once even for 0. For 255 in base 16 with
    // minDigits 4 it stores F and F; two zeros go out first, then the stored digits backwards,
    // giving 00FF.
    do {
        digits[n++] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    const U32 maxDigits = base == 16 ? 16 : 20;
    if (minDigits > maxDigits) minDigits = maxDigits;
    for (U32 i = static_cast<U32>(n); i < minDigits; ++i)
        out.Put('0');
    while (n > 0)
        out.Put(digits[--n]);
}

// A conversion the formatter does not print still takes its argument by the C rules, so the
// conversions after it read the arguments they were meant for. 'pos' points at the character
// that ended the supported syntax; the standard syntax is followed to its conversion letter.
void SkipStandardArgument(const char* pos, int lCount, va_list& args)
{
    int longs = lCount;
    bool longDouble = false;
    for (const char* p = pos; *p; ++p) {
        const char c = *p;
        // The loop condition has already excluded the zero byte, which strchr would otherwise find
        // as the end of its set.
        if (std::strchr("-+ #0123456789.'", c)) continue;
        if (c == '*') {
            (void)va_arg(args, int);
            continue;
        }
        if (c == 'h') continue;
        if (c == 'l' || c == 'q') {
            ++longs;
            continue;
        }
        if (c == 'j' || c == 'z' || c == 't') {
            longs = 2;
            continue;
        }
        if (c == 'L') {
            longDouble = true;
            continue;
        }
        switch (c) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'c':
            if (longs >= 1)
                (void)va_arg(args, long long);
            else
                (void)va_arg(args, int);
            return;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (longDouble)
                (void)va_arg(args, long double);
            else
                (void)va_arg(args, double);
            return;
        case 's':
        case 'p':
        case 'n':
            (void)va_arg(args, void*);
            return;
        default:
            return; // not a conversion: nothing to take
        }
    }
}

// Results of two calls on one thread share this storage, so a returned text must not be an
// argument of the next call.
thread_local char t_sprintfBuffer[4096];

} // namespace

void UTIL_vsnprintf(char* buffer, U32 size, const char* format, va_list argsIn)
{
    if (buffer == nullptr || size == 0) return;
    Output out(buffer, size);
    if (format == nullptr) {
        out.Finish();
        return;
    }
    va_list args;
    // Working on a copy leaves the caller's list where it was and gives SkipStandardArgument a
    // real va_list to bind its reference to.
    va_copy(args, argsIn);
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        if (*p == 0) break;
        if (*p == '%') {
            out.Put('%');
            ++p;
            continue;
        }
        if (*p == '.') ++p;
        U32 minDigits = 0;
        while (*p >= '0' && *p <= '9') {
            // Growth stops once the count reaches 1000, so it ends at 9999 at most and cannot
            // overflow; further digits are still stepped over.
            if (minDigits < 1000) minDigits = minDigits * 10 + static_cast<U32>(*p - '0');
            ++p;
        }
        int lCount = 0;
        while (*p == 'l') {
            ++lCount;
            ++p;
        }
        const bool wide = lCount >= 2;
        const char conv = *p;
        if (conv == 0) break;
        switch (conv) {
        case 'd':
        case 'i': {
            const long long v = wide ? va_arg(args, long long) : static_cast<long long>(va_arg(args, int));
            U64 magnitude = static_cast<U64>(v);
            if (v < 0) {
                out.Put('-');
                // Negating in unsigned arithmetic also covers the lowest 64-bit value, whose
                // magnitude 2^63 has no signed form. The sign is not counted in minDigits: -5 with
                // three digits gives -005.
                magnitude = 0 - magnitude;
            }
            PutNumber(out, magnitude, 10, minDigits);
            break;
        }
        case 'u':
            PutNumber(out, wide ? va_arg(args, unsigned long long) : va_arg(args, unsigned int), 10,
                      minDigits);
            break;
        case 'x':
        case 'X':
            PutNumber(out, wide ? va_arg(args, unsigned long long) : va_arg(args, unsigned int), 16,
                      minDigits);
            break;
        case 'p': {
            const auto v = reinterpret_cast<unsigned long long>(va_arg(args, void*));
            PutNumber(out, v & 0xFFFFFFFFull, 16, 8);
            break;
        }
        case 'c':
            out.Put(static_cast<char>(va_arg(args, int)));
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            if (s)
                while (*s)
                    out.Put(*s++);
            break;
        }
        default:
            // Unsupported conversion: print nothing for it, copy what follows as text.
            SkipStandardArgument(p, lCount, args);
            // The skip did not move p, so only the character it stands on is dropped: %5.2f takes
            // its double, prints no number and then copies 2f.
            ++p;
            continue;
        }
        ++p;
    }
    va_end(args);
    out.Finish();
}

void UTIL_snprintf(char* buffer, U32 size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    UTIL_vsnprintf(buffer, size, format, args);
    va_end(args);
}

const char* UTIL_sprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    UTIL_vsnprintf(t_sprintfBuffer, sizeof(t_sprintfBuffer), format, args);
    va_end(args);
    return t_sprintfBuffer;
}

U32 UTIL_LoadU32(const U8* b, int bigEndian)
{
    return U32(ByteOrderLoad(b, 4, bigEndian != 0));
}

void UTIL_strncpy(char* destination, const char* source, U32 size)
{
    if (source == nullptr || size == 0 || destination == nullptr) return;
    // size counts the terminator: ABCDEF into size 4 becomes ABC. Unlike C's strncpy, the rest of
    // the destination is not filled with zeros.
    const size_t n = std::min<size_t>(std::strlen(source), size - 1);
    std::memcpy(destination, source, n);
    destination[n] = 0;
}
