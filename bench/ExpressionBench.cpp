// One compiled expression evaluated 100,000 times against a memory image of the fixture
// program's initialised data, beside the same value decoded straight from the image's bytes.
#include "ElfImage.h"
#include "elf/ElfWrap.h"
#include "expr/Expression.h"

#include <QCoreApplication>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>

namespace {

bool Connected()
{
    return true;
}

// The bytes at address in the image, or null.
const U8* At(const CMemImage& image, U32 address, U32 count)
{
    U32 offset = 0;
    for (const CAddrRange& range : image.ranges) {
        if (address >= range.start && U64(address) + count <= U64(range.start) + range.size)
            return image.data + offset + (address - range.start);
        offset += range.size;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString path = QStringLiteral(ZELVO_FIRMWARE_DIR "/cm4_o0_dw4.elf");
    SetTargetConnectedQuery(&Connected);
    if (ElfWrap::Open(path) != 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    CMemImage image;
    QByteArray bytes = LoadElfImage(path, image);
    AttachElfImage(bytes, image);

    constexpr int kRuns = 100000;
    CExpression expression(QStringLiteral("g_matrix[2][3] + g_flags.level * 2"));
    expression.SetMemImage(image);
    I64 evaluated = 0;
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        if (expression.Evaluate() != 8) {
            std::fprintf(stderr, "evaluation failed: %s\n", qPrintable(expression.GetErrorText()));
            return 1;
        }
        evaluated += expression.GetResultSymbol().GetValueAsI64();
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Processor time as well: on a loaded machine the wall clock counts the waits for a processor.
    const double oursCpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;

    // The same value decoded by hand: g_matrix[2][3] is word 11, level bits 4..15 of g_flags.
    const U32 matrix = U32(ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(QStringLiteral("g_matrix"), true, false, false, false)));
    const U32 flags = U32(ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(QStringLiteral("g_flags"), true, false, false, false)));
    I64 decoded = 0;
    const auto start2 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        I32 element;
        U32 word;
        // Read through volatile addresses, so that the loop is not folded into one computation.
        const volatile U32 matrixAddress = matrix;
        const volatile U32 flagsAddress = flags;
        std::memcpy(&element, At(image, matrixAddress + 11 * 4, 4), 4);
        std::memcpy(&word, At(image, flagsAddress, 4), 4);
        decoded += element + I64((word >> 4) & 0xFFF) * 2;
    }
    const double direct = std::chrono::duration<double>(std::chrono::steady_clock::now() - start2).count();
    if (decoded != evaluated) {
        std::fprintf(stderr, "values differ: %lld against %lld\n", (long long)evaluated, (long long)decoded);
        return 1;
    }
    std::printf("expression: %.0f evaluations/s (%.0f per processor second); direct decoding: %.0f/s; ratio "
                "%.1f\n",
                kRuns / ours, oursCpu > 0 ? kRuns / oursCpu : 0.0, kRuns / direct, ours / direct);
    ElfWrap::Close();
    return 0;
}
