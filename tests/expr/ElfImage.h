#pragma once

// A memory image of a 32-bit little-endian ELF program's allocated, initialised sections at
// their run addresses, read straight from the file.
#include "app/MemImage.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The image's bytes; image points into them. Empty when the file cannot be read.
inline QByteArray LoadElfImage(const QString& path, CMemImage& image)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray elf = file.readAll();
    auto word = [&](qsizetype at, int size) {
        U32 v = 0;
        if (at < 0 || at + size > elf.size()) return v;
        for (int i = size - 1; i >= 0; --i) v = (v << 8) | U8(elf.at(at + i));
        return v;
    };
    QByteArray bytes;
    image = CMemImage();
    const U32 sections = word(0x20, 4);
    const U32 count = word(0x30, 2);
    for (U32 i = 0; i < count; ++i) {
        const qsizetype header = qsizetype(sections) + qsizetype(i) * 40;
        const U32 type = word(header + 4, 4);
        const U32 flags = word(header + 8, 4);
        const U32 address = word(header + 12, 4);
        const U32 offset = word(header + 16, 4);
        const U32 size = word(header + 20, 4);
        // Program bits, allocated, with an address of their own.
        if (type != 1 || !(flags & 2) || address == 0 || size == 0) continue;
        image.ranges.append(CAddrRange(address, size));
        bytes.append(elf.mid(offset, size));
    }
    return bytes;
}

// Points the image at the bytes LoadElfImage returned.
inline void AttachElfImage(QByteArray& bytes, CMemImage& image)
{
    image.data = reinterpret_cast<U8*>(bytes.data());
    image.size = U32(bytes.size());
}
