#pragma once

#include "app/AddrRange.h"
#include "device/RingBuffer.h"

class CExpression;

// The result of an expression evaluated on one sample, as the evaluator reports its result symbol.
struct HSS_EVAL_RESULT
{
    int basicType = 0; // 6 double, 135 float
    bool isSigned = false;
    int pointerLevel = 0;
    U32 valueSize = 0; // value bytes the result holds
    U8 value[8] = {};  // the first of them
    I64 asI64 = 0;     // the symbol's signed conversion, valid when i64Ok
    bool i64Ok = false;
    U64 asU64 = 0; // the symbol's unsigned conversion, valid when u64Ok
    bool u64Ok = false;
    U64 address = 0; // the symbol's address
};

// What the sample ring needs of the expression evaluator, which sits in a library above this one
// and installs these calls at start-up. Until it has (or with null calls) values read as 0.0.
struct HSS_EXPRESSION_CALLS
{
    // Makes the record the expression's sample source and evaluates it: 0, or an error code.
    int (*evaluate)(CExpression* expr, const QAddrRanges& items, const U8* values, U32 recordSize);
    // The result symbol's fields; false when there is no result symbol.
    bool (*getResult)(CExpression* expr, HSS_EVAL_RESULT* out);
};

// A ring of high-speed sampling records: a 64-bit time stamp followed by the value bytes of every
// sampled item in list order. Record indexes count from the oldest stored record. Beside the
// records it keeps a read side (read position and unread bytes) for a consumer that takes records
// in arrival order. GUI thread only.
class CHSSBuffer : public CRingBuffer
{
public:
    static constexpr U64 kSize = 16000000;
    // A sampling read that widens to this many bytes or more is dropped.
    static constexpr U32 kMaxStaging = 1000000;

    struct LAYOUT
    {
        U32 recordSize;
        QAddrRanges items;
    };
    struct RECORD
    {
        QAddrRanges items;
        const U8* values = nullptr;
        U32 recordSize = 0;
    };

    CHSSBuffer();

    // Whole records when the record size is known.
    U64 GetCapacity() const override;

    void SetSymbols(const QAddrRanges& items);
    // Gives the ring an area of size bytes, cut to whole records of the layout, and empties it (the
    // records and the read side are forgotten): 0, or -1 with nothing changed when not even one
    // record fits. A small ring wraps after few records.
    int Resize(U64 size);
    LAYOUT GetLayout() const { return {recordSize, items}; }
    // data holds probe records (U32 stamp, value bytes); the bytes stored, 0 when none were.
    U64 AddData(const U8* data, U32 size);

    U64 GetCount() const;
    // Whether as many records were written as fit: from then on each new one overwrites the oldest.
    bool HasWrapped() const { return recordSize != 0 && GetRecordsWritten() >= GetSlotCount(); }
    U64 GetFirstIndex() const;
    // The index of the oldest record not yet taken by the read side (GetCount() when none is).
    U64 GetFirstUnreadIndex() const;
    U64 GetLastIndex() const;
    U64 GetTimestamp(U64 index) const;
    RECORD GetRecord(U64 index) const;
    // The expression's value in record index.
    double GetValue(U64 index, CExpression* expr) const;
    // The first record whose stamp is not below *time (its stamp written to *time); GetCount() with
    // stamp 0 when every record is older.
    U64 FindSampleByTime(U64* time) const;

    // The read side.
    U64 GetUnreadBytes() const { return unreadBytes; }
    U64 GetReadPosition() const { return readPosition; }
    // Takes up to n unread records; the number taken.
    U64 ConsumeRecords(U64 n);
    // Zero-fills the data and forgets the records and the read side; the layout stays.
    void Empty();

    static void SetExpressionCalls(const HSS_EXPRESSION_CALLS* calls);

    U32 recordSize = 0;
    QAddrRanges items;
    U64 unreadBytes = 0;
    U64 readPosition = 0;

private:
    U64 GetSlotCount() const;
    U64 GetRecordsWritten() const { return recordSize ? totalWritten / recordSize : 0; }
    // The slot of record 0: the first slot until the ring has wrapped, then the one written next.
    U64 GetOldestSlot() const;
    // The byte offset of record index, or -1 when it is not stored.
    I64 GetRecordOffset(U64 index) const;
};
