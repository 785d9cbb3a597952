// An expression compiled and evaluated over the symbols of a fixture program, with its initialised
// data as the only memory. The target is not connected, so a read outside the image fails.
#include "FuzzSupport.h"
#include "elf/ElfWrap.h"
#include "expr/Expression.h"

#include "tests/expr/ElfImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CMemImage image;
    static QByteArray bytes;
    if (bytes.isEmpty()) {
        Fuzz::Init();
        const QString path = QStringLiteral(ZELVO_FIRMWARE_DIR "/cm4_o0_dw5.elf");
        if (ElfWrap::Open(path) != 0) abort();
        bytes = LoadElfImage(path, image);
        AttachElfImage(bytes, image);
    }
    CExpression expression(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    expression.SetMemImage(image);
    if (expression.Evaluate() >= 0) {
        expression.GetResultSymbol().GetValueTextInRadix(16, true);
        expression.GetTypeText();
    }
    return 0;
}
