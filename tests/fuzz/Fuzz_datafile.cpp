// A data file read as Intel HEX, as S-records, as raw binary and, when it starts like one, as the
// loadable segments of an ELF image in memory.
#include "FuzzSupport.h"
#include "files/FileWorker.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Init();
    using TvFile::CFileWorker;
    QMemBlocks blocks;
    int invalidLine = 0;
    CFileWorker::ReadTextDataFile(Fuzz::WriteInput("input.hex", data, size), blocks, &invalidLine);
    blocks.clear();
    CFileWorker::ReadTextDataFile(Fuzz::WriteInput("input.srec", data, size), blocks, &invalidLine);
    blocks.clear();
    CFileWorker::ReadRawBinary(Fuzz::WriteInput("input.bin", data, size), blocks);
    if (size >= 4 && memcmp(data,
                            "\x7F"
                            "ELF",
                            4) == 0) {
        blocks.clear();
        const QByteArray image(reinterpret_cast<const char*>(data), qsizetype(size));
        CFileWorker::ParseElfImage(QStringLiteral("input.elf"), image, blocks);
    }
    return 0;
}
