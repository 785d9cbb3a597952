#pragma once

#include "app/Types.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>

// A block of target memory with its bytes; copies share the byte arrays until one is written.
class CMemBlock
{
public:
    CMemBlock() = default;
    CMemBlock(U32 address, U32 size, const QByteArray& data, const QByteArray& data2 = QByteArray())
        : address(address), size(size), virtAddress(address), data(data), data2(data2)
    {
    }

    U32 address = 0;     // load address of the first byte
    U32 size = 0;        // byte count; equals data.size() in every block the file readers make
    U32 virtAddress = 0; // run address (a program segment's virtual address)
    QByteArray data;
    QByteArray data2; // second byte array, empty in blocks read from files
};

typedef QList<CMemBlock> QMemBlocks;

Q_DECLARE_METATYPE(CMemBlock)
