/*
 * Loads program and data files into lists of memory blocks and saves raw memory to disk. LoadFile
 * passes a path that names a file to ReadDataFile, which picks one reader: raw bytes, ELF program
 * segments or text records of hex digits. A reader that refuses its input logs the reason and
 * returns -1, on which ReadDataFile empties the list. The ELF parser gets its bytes through
 * CElfSource, so the same code serves a file on disk and an image in memory. SaveFile writes
 * through WriteRawBinary and emits the result.
 */
#include "files/FileWorker.h"

#include "app/ByteOrder.h"
#include "app/Log.h"
#include "app/MemUtil.h"
#include "app/Progress.h"
#include "app/UTIL.h"
#include "files/Elf32.h"
#include "files/ElfSegment.h"
#include "files/FilePatterns.h"
#include "files/FileWriter.h"
#include "files/TvFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <climits>

namespace {

// Only the file name goes into the message, not its directory, and the text is built in a buffer
// of the log's longest line.
void LogFileError(const QString& path, const char* reason)
{
    char line[App::kLogLineMax + 1];
    UTIL_snprintf(line, sizeof(line), "could not open file \"%s\": %s",
                  TvFile::GetFileName(path).toUtf8().constData(), reason);
    App::LogMessage(line, MSG_ERROR | MSG_TO_ALL);
}

// Progress values are int, while a file may hold up to 4 GB. Totals and positions go through the
// same clamp, so for a 3 GB file the bar is full at 2 GB and stays there.
int ProgressPosition(qint64 position)
{
    return int(qMin<qint64>(position, INT_MAX));
}

// Starts the status bar's progress and ends it on every way out.
class CProgressScope
{
public:
    CProgressScope(const char* message, qint64 total) : m_total(total)
    {
        App::ProgressMessage(QString::fromLatin1(message));
        App::ProgressStart(0, ProgressPosition(total));
    }
    ~CProgressScope() { App::ProgressEnd(); }
    // Moves the bar to its full length before the scope ends. The error returns that leave a
    // reader early skip this, and the destructor still ends the progress.
    void Finish() { App::ProgressValue(ProgressPosition(m_total)); }

private:
    qint64 m_total;
};

// ---------------------------------------------------------------------------------------------
// Text records

// Reads count bytes written as hex digit pairs; false at the first character that is not one.
bool HexBytes(const char* text, int count, U8* bytes)
{
    // Reads 2 * count characters without a bounds check, so the caller must know that the line
    // holds them. "3F" gives 3 << 4 | 15 = 0x3F. After a false return the first bytes may already
    // be written.
    for (int i = 0; i < count; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = U8(high << 4 | low);
    }
    return true;
}

int DecimalOrZero(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

// The longest record line: a byte count of 255 written out as digits.
constexpr int kMaxRecordBytes = 1 + 255;

// Checks one S-record and appends its data, if it has any. "S1051000ABCD72" has 14 characters and
// a count of 5, matching the 10 digits after the count. The bytes 05 10 00 AB CD add up to 0x18D,
// and the inverted low byte is 0x72, the checksum. That leaves 5 - 2 - 1 = 2 data bytes, AB CD, at
// address 0x1000.
bool ParseSRecord(const char* line, int length, QMemBlocks& blocks)
{
    // Ten characters are the shortest record: the S, the type, two count digits, four address
    // digits and two checksum digits.
    if (length < 10 || line[0] != 'S' || length % 2 != 0) return false;
    const int type = DecimalOrZero(line[1]);
    U8 bytes[kMaxRecordBytes];
    // The count is decoded alone and compared with the line length first. Only then is it known
    // that the next call stays inside both the line and the buffer.
    if (!HexBytes(line + 2, 1, bytes) || bytes[0] * 2 != length - 4) return false;
    const int byteCount = 1 + bytes[0]; // count byte, address, data, checksum
    if (!HexBytes(line + 2, byteCount, bytes)) return false;
    int addressBytes = 0;
    switch (type) {
    case 0:
    case 1:
    case 5:
    case 9:
        addressBytes = 2;
        break;
    case 2:
    case 8:
        addressBytes = 3;
        break;
    case 3:
    case 7:
        addressBytes = 4;
        break;
    default:
        return false;
    }
    // The count must cover the address and the checksum; otherwise dataBytes below would be
    // negative.
    if (bytes[0] < addressBytes + 1) return false;
    U32 sum = 0;
    for (int i = 0; i < byteCount - 1; ++i)
        sum += bytes[i];
    if (U8(~sum) != bytes[byteCount - 1]) return false;
    const int dataBytes = bytes[0] - addressBytes - 1;
    // Types 0, 5, 7, 8 and 9 are checked like the others but add no block, so a start address in
    // the file is not passed on.
    if (type >= 1 && type <= 3 && dataBytes > 0) {
        const U32 address = U32(ByteOrderLoad(bytes + 1, U32(addressBytes), true));
        const QByteArray data(reinterpret_cast<const char*>(bytes + 1 + addressBytes), dataBytes);
        blocks.append(CMemBlock(address, U32(dataBytes), data));
    }
    return true;
}

// Checks one Intel HEX record. Data records append a block at base + offset; types 2 and 4 change
// base, which the caller keeps from line to line because it applies to the data records that
// follow. ":020000040800F2" sets base to 0x0800 << 16 = 0x08000000, so a data record with offset
// 0x0100 then lands at 0x08000100.
bool ParseHexRecord(const char* line, int length, U32& base, QMemBlocks& blocks)
{
    // Eleven characters are a record without data: the colon, then two digits of count, four of
    // offset, two of type and two of checksum.
    if (length < 11 || line[0] != ':' || line[7] != '0' || (length - 1) % 2 != 0) return false;
    U8 bytes[kMaxRecordBytes + 4];
    if (!HexBytes(line + 1, 1, bytes) || bytes[0] * 2 != length - 11) return false;
    const int byteCount = 5 + bytes[0]; // count, offset (2), type, data, checksum
    if (!HexBytes(line + 1, byteCount, bytes)) return false;
    U32 sum = 0;
    for (int i = 0; i < byteCount; ++i)
        sum += bytes[i];
    // The checksum byte is part of the sum, so a valid record adds up to a multiple of 256. In the
    // example above, 02 + 04 + 08 + F2 = 0x100.
    if ((sum & 0xFF) != 0) return false;
    const U32 offset = U32(ByteOrderLoad(bytes + 1, 2, true));
    const int dataBytes = bytes[0];
    const U8* data = bytes + 4;
    switch (DecimalOrZero(line[8])) {
    case 0:
        if (dataBytes > 0)
            blocks.append(CMemBlock(base + offset, U32(dataBytes),
                                    QByteArray(reinterpret_cast<const char*>(data), dataBytes)));
        return true;
    case 1:
        // An end record must carry no data. It does not stop the caller's loop, which checks the
        // lines after it too.
        return length == 11;
    case 2:
        if (length != 15 || offset != 0) return false;
        // The segment form counts in units of 16 bytes: 0x1234 gives a base of 0x12340.
        base = U32(ByteOrderLoad(data, 2, true)) * 16;
        return true;
    case 4:
        if (length != 15 || offset != 0) return false;
        base = U32(ByteOrderLoad(data, 2, true)) << 16;
        return true;
    case 3:
    case 5:
        // Start address records must hold exactly four data bytes; their content is not used.
        return length == 19 && offset == 0;
    default:
        return false;
    }
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// ---------------------------------------------------------------------------------------------
// ELF program segments

// Where the parser takes the file's bytes from: the whole file already in memory, or the file
// itself, of which only the headers and the loaded segments are read.
class CElfSource
{
public:
    virtual ~CElfSource() = default;
    virtual U64 Size() const = 0;
    // The length bytes at offset, which the caller has checked lie inside the file; false when
    // they could not all be read.
    virtual bool Read(U64 offset, U64 length, QByteArray& out) = 0;
};

// Keeps a reference to the image, so the image must outlive this object. Read makes a deep copy,
// so blocks built from it do not depend on the image afterwards.
class CMemoryElfSource : public CElfSource
{
public:
    explicit CMemoryElfSource(const QByteArray& bytes) : m_bytes(bytes) {}
    U64 Size() const override { return U64(m_bytes.size()); }
    bool Read(U64 offset, U64 length, QByteArray& out) override
    {
        out = QByteArray(m_bytes.constData() + offset, qsizetype(length));
        return true;
    }

private:
    const QByteArray& m_bytes;
};

// Needs a file that is already open and outlives this object. The size is taken once, so that all
// range checks of a parse use the same value.
class CFileElfSource : public CElfSource
{
public:
    explicit CFileElfSource(QFile& file) : m_file(file), m_size(U64(file.size())) {}
    U64 Size() const override { return m_size; }
    bool Read(U64 offset, U64 length, QByteArray& out) override
    {
        if (!m_file.seek(qint64(offset))) return false;
        out = m_file.read(qint64(length));
        // A short read counts as a failure, since the parser goes on to index the full length it
        // asked for.
        return U64(out.size()) == length;
    }

private:
    QFile& m_file;
    U64 m_size;
};

// Words of a piece of the file in its byte order.
struct CElfBytes
{
    const U8* data = nullptr;
    bool bigEndian = false;

    CElfBytes(const QByteArray& bytes, bool big)
        : data(reinterpret_cast<const U8*>(bytes.constData())), bigEndian(big)
    {
    }
    // Neither Word nor Half checks the offset, and data points into the QByteArray given to the
    // constructor. The array must stay alive and unchanged, and the caller must have made sure
    // that the entry lies inside it.
    U32 Word(U64 offset) const { return UTIL_LoadU32(data + offset, bigEndian); }
    U16 Half(U64 offset) const
    {
        const U8* p = data + offset;
        return bigEndian ? U16(p[0] << 8 | p[1]) : U16(p[1] << 8 | p[0]);
    }
};

// Compares without adding offset and length, because the sum of two large values could wrap around
// and look small. The subtraction cannot underflow, as offset <= size is tested first.
bool Holds(U64 size, U64 offset, U64 length)
{
    return offset <= size && length <= size - offset;
}

ELF32_PROG_HEADER ProgHeaderAt(const CElfBytes& table, U64 offset)
{
    ELF32_PROG_HEADER h;
    h.p_type = table.Word(offset);
    h.p_offset = table.Word(offset + 4);
    h.p_vaddr = table.Word(offset + 8);
    h.p_paddr = table.Word(offset + 12);
    h.p_filesz = table.Word(offset + 16);
    h.p_memsz = table.Word(offset + 20);
    h.p_flags = table.Word(offset + 24);
    h.p_align = table.Word(offset + 28);
    return h;
}

constexpr const char* kReadFailed = "file could not be read.";

// Returns null on success, else the reason as a constant string. The blocks may already hold some
// segments when it fails, so the caller must not use them then.
const char* ParseElfSegments(CElfSource& source, QMemBlocks& blocks)
{
    const U64 fileSize = source.Size();
    QByteArray header;
    if (fileSize < sizeof(ELF32_HEADER)) return "not an ELF file.";
    if (!source.Read(0, sizeof(ELF32_HEADER), header)) return kReadFailed;
    const U8* ident = reinterpret_cast<const U8*>(header.constData());
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the E of ELF would become part of \x7F.
    if (memcmp(ident,
               "\x7F"
               "ELF",
               4) != 0)
        return "not an ELF file.";
    if (ident[4] != ELF_CLASS32) return "not a 32-bit ELF file.";
    if (ident[5] != 1 && ident[5] != 2) return "unknown ELF data encoding.";
    const bool bigEndian = ident[5] == 2;
    const CElfBytes head(header, bigEndian);

    const U32 phoff = head.Word(28);
    const U32 shoff = head.Word(32);
    const U16 phentsize = head.Half(42);
    const U16 phnum = head.Half(44);
    const U16 shentsize = head.Half(46);
    const U16 shnum = head.Half(48);
    // Entries may be larger than the structure, so the table is walked in steps of phentsize. The
    // product is formed in 64 bits because two 16-bit values can exceed an int.
    if (phnum > 0 &&
        (phentsize < sizeof(ELF32_PROG_HEADER) || !Holds(fileSize, phoff, U64(phnum) * phentsize)))
        return "segment headers lie outside the file.";

    // Address and size of each non-empty section that takes up memory in the program;
    // ElfSegmentSkip uses them below. A file without section headers leaves the list empty and is
    // still accepted.
    std::vector<ELF_ALLOC_SECTION> sections;
    if (shoff != 0 && shnum > 0) {
        if (shentsize < sizeof(ELF32_SECTION_HEADER) || !Holds(fileSize, shoff, U64(shnum) * shentsize))
            return "section headers lie outside the file.";
        QByteArray sectionTable;
        if (!source.Read(shoff, U64(shnum) * shentsize, sectionTable)) return kReadFailed;
        const CElfBytes table(sectionTable, bigEndian);
        for (U32 i = 0; i < shnum; ++i) {
            const U64 at = U64(i) * shentsize;
            const U32 flags = table.Word(at + 8);
            const U32 size = table.Word(at + 20);
            if ((flags & ELF_SHF_ALLOC) && size != 0) sections.push_back({table.Word(at + 12), size});
        }
    }

    QByteArray programTable;
    if (phnum > 0 && !source.Read(phoff, U64(phnum) * phentsize, programTable)) return kReadFailed;
    const CElfBytes table(programTable, bigEndian);
    for (U32 i = 0; i < phnum; ++i) {
        const ELF32_PROG_HEADER h = ProgHeaderAt(table, U64(i) * phentsize);
        // Segments with no bytes in the file, such as zero-initialised memory, give no block. A
        // segment that reaches past the end of the file is passed over and does not fail the whole
        // file.
        if (h.p_type != ELF_PT_LOAD || h.p_filesz == 0 || !Holds(fileSize, h.p_offset, h.p_filesz)) continue;
        U32 physical = h.p_paddr;
        U32 virt = h.p_vaddr;
        // The size in the file, not the size in memory: a zero-filled tail of the segment is not
        // part of the block.
        U32 size = h.p_filesz;
        U64 offset = h.p_offset;
        if (virt != physical) {
            const U32 difference = virt > physical ? virt - physical : physical - virt;
            qDebug().noquote() << "Virtual segment address differs from physical address by "
                               << QString::number(difference, 16) << " bytes";
        }
        // Looked up by virtual address, because section headers hold virtual addresses too.
        const U32 skip = ElfSegmentSkip(h.p_vaddr, h.p_filesz, sections);
        // Offset, both addresses and size must move together, or the data would land at the wrong
        // place. With a skip of 0x100, a segment of 0x1000 bytes at 0x08000000 becomes 0xF00 bytes
        // at 0x08000100. A skip equal to the size leaves nothing, and the segment is dropped
        // below.
        if (skip <= size) {
            offset += skip;
            physical += skip;
            virt += skip;
            size -= skip;
        }
        if (size == 0) continue;
        QByteArray data;
        if (!source.Read(offset, size, data)) return kReadFailed;
        // The block is placed at the physical address, where the data is loaded; the address the
        // program runs at is kept in virtAddress.
        CMemBlock block(physical, size, data);
        block.virtAddress = virt;
        blocks.append(block);
    }
    return nullptr;
}

// Logs why a file was refused; 0 when its segments are in blocks, -1 otherwise.
int ParseElf(const QString& path, CElfSource& source, QMemBlocks& blocks)
{
    // Collected apart from the caller's list, so that a read failing at a later segment leaves
    // that list untouched.
    QMemBlocks segments;
    if (const char* error = ParseElfSegments(source, segments)) {
        LogFileError(path, error);
        return -1;
    }
    blocks.append(segments);
    return 0;
}

} // namespace

namespace TvFile {

CFileWorker* CFileWorker::GetInstance()
{
    // Created on the first call, once even when several threads arrive together. Being held by a
    // plain pointer, it is not destroyed with the program's static objects.
    static CFileWorker* worker = new CFileWorker();
    return worker;
}

QMemBlocks CFileWorker::LoadFile(const QString& path, I64 address, bool notify, const QByteArray* elfImage)
{
    QMemBlocks blocks;
    if (!IsFile(path))
        LogFileError(path, "file not found.");
    else
        blocks = ReadDataFile(path, elfImage);
    if (blocks.size() == 1 && address != -1) {
        CMemBlock& only = blocks.first();
        if (only.address == 0xFFFFFFFF || (only.address == 0 && only.size == 0)) {
            only.address = U32(address);
            only.virtAddress = U32(address);
        }
    }
    // Emitted for a failed load as well, with an empty list, and with the address as the caller
    // gave it.
    if (notify) emit FileLoaded(path, address, blocks);
    return blocks;
}

QMemBlocks CFileWorker::ReadDataFile(const QString& path, const QByteArray* elfImage)
{
    QMemBlocks blocks;
    // The whole extension of the file name, in either letter case; a name without one is an ELF
    // file by its header or nothing.
    const QString name = GetFileName(path);
    int result = 0;
    // The order decides: a name that counts as binary is read raw even if the content is ELF, and
    // the ELF test comes before the text formats. A file that matches none gives an empty list
    // without a message from here. The image, if given, is used for ELF files only.
    if (IsBinFile(name))
        result = ReadRawBinary(path, blocks);
    else if (IsElfFile(path))
        result = elfImage ? ParseElfImage(path, *elfImage, blocks) : ReadElfSegments(path, blocks);
    else if (IsTextDataFile(name))
        result = ReadTextDataFile(path, blocks);
    if (result != 0) blocks.clear();
    return blocks;
}

int CFileWorker::SaveFile(const QString& path, const char* data, U32 size, QString* reason)
{
    const int result = WriteRawBinary(path, data, size, reason);
    // Emitted after a failure too, so receivers must look at the result: 0 for success, -1
    // otherwise.
    emit FileSaved(path, size, result);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Readers

int CFileWorker::ReadRawBinary(const QString& path, QMemBlocks& blocks)
{
    QFile file(path);
    if (!IsFile(path)) {
        LogFileError(path, "file not found.");
        return -1;
    }
    // Block sizes are 32 bits wide, so a larger file is refused instead of having its size cut
    // off.
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(0xFFFFFFFF)) {
        LogFileError(path, "file could not be read.");
        return -1;
    }
    const qint64 total = file.size();
    CProgressScope progress("Reading File...", total);
    QByteArray data;
    for (qint64 offset = 0;; offset += kChunkSize) {
        if (!file.seek(offset)) break;
        const QByteArray chunk = file.read(kChunkSize);
        // An empty read is an error only before the end. When the size is an exact multiple of the
        // chunk size, one more pass reads nothing at offset == total and ends the loop normally.
        // An empty file takes the same way and yields one block of size 0.
        if (chunk.isEmpty() && offset < total) {
            LogFileError(path, "file could not be read.");
            return -1;
        }
        data.append(chunk);
        App::ProgressValue(ProgressPosition(data.size()));
        if (chunk.size() < kChunkSize) break;
    }
    blocks.append(CMemBlock(0, U32(data.size()), data));
    progress.Finish();
    return 0;
}

int CFileWorker::ReadTextDataFile(const QString& path, QMemBlocks& blocks, int* invalidLine)
{
    // Set before any return, so a caller can tell a corrupt record from a file that could not be
    // opened or read: both return -1, but only the corrupt record sets a line here.
    if (invalidLine) *invalidLine = -1;
    const QString extension = GetExtension(path).toLower();
    const bool sRecords = extension == QLatin1String("mot") || extension == QLatin1String("srec");
    if (!sRecords && extension != QLatin1String("hex")) return 0;
    if (!IsFile(path)) {
        LogFileError(path, "file not found.");
        return -1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LogFileError(path, "file could not be read.");
        return -1;
    }
    const qint64 total = file.size();
    CProgressScope progress("Reading File...", total);

    QMemBlocks records;
    // Lives outside the chunk loop because a base record applies across chunk borders. Until the
    // first one, offsets are used as addresses.
    U32 base = 0;
    // Counts records from 0; blank lines are skipped without being counted. invalid holds such an
    // index, or -1 for none.
    int line = 0;
    int invalid = -1;
    qint64 offset = 0;
    while (offset < total && invalid < 0) {
        if (!file.seek(offset)) break;
        // No more than is left: a small file must not cost a buffer of a whole chunk.
        const QByteArray chunk = file.read(qMin<qint64>(kChunkSize, total - offset));
        if (chunk.isEmpty()) {
            LogFileError(path, "file could not be read.");
            return -1;
        }
        // At the end of the file the last line is complete even without a line break. In any other
        // chunk, a line that reaches the end of the buffer may be cut off.
        const bool lastChunk = chunk.size() < kChunkSize || offset + chunk.size() >= total;
        const char* text = chunk.constData();
        const qsizetype size = chunk.size();
        qsizetype pos = 0;
        while (pos < size) {
            while (pos < size && IsBlank(text[pos]))
                ++pos;
            if (pos >= size) break;
            qsizetype end = pos;
            // Only a line break ends a record. A trailing space stays part of it and fails the
            // length check; the \n of a \r\n pair is skipped as a blank on the next pass.
            while (end < size && text[end] != '\r' && text[end] != '\n')
                ++end;
            if (end == size && !lastChunk) {
                // A line that fills a whole chunk is no record; reading on would never end.
                if (pos == 0) invalid = line;
                break;
            }
            const int length = int(qMin<qsizetype>(end - pos, INT_MAX));
            const bool valid = sRecords ? ParseSRecord(text + pos, length, records)
                                        : ParseHexRecord(text + pos, length, base, records);
            if (!valid) {
                if (sRecords) qWarning("Discarded invalid record in s-record file");
                invalid = line;
                break;
            }
            ++line;
            pos = end;
            App::ProgressValue(ProgressPosition(offset + end));
        }
        // Goes on at the first character not yet consumed, so a line cut off by the chunk is read
        // again from its start. If 1000 bytes were read and the last line starts at 980, the next
        // chunk begins 980 bytes further on.
        offset += pos;
    }
    progress.Finish();
    if (invalidLine) *invalidLine = invalid;
    if (invalid >= 0) {
        char reason[96];
        UTIL_snprintf(reason, sizeof(reason), "file contains corrupt data record at line %d.", invalid);
        LogFileError(path, reason);
        return -1;
    }
    if (records.size() > 1) CUtil::NormalizeMemBlocks(records);
    // Makes each size agree with the data its block holds once the blocks have been normalized.
    for (CMemBlock& block : records)
        block.size = U32(block.data.size());
    blocks.append(records);
    return 0;
}

int CFileWorker::ReadElfSegments(const QString& path, QMemBlocks& blocks)
{
    if (!IsFile(path)) {
        LogFileError(path, "file not found.");
        return -1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(0xFFFFFFFF)) {
        LogFileError(path, "file could not be read.");
        return -1;
    }
    // Only the headers and the loaded segments are read: the debug information, most of a
    // program file, stays on disk.
    CFileElfSource source(file);
    return ParseElf(path, source, blocks);
}

int CFileWorker::ParseElfImage(const QString& path, const QByteArray& data, QMemBlocks& blocks)
{
    // The path serves only for the error message; the bytes come from data, which must hold the
    // file from its first byte, as offsets in the headers count from there.
    CMemoryElfSource source(data);
    return ParseElf(path, source, blocks);
}

// ---------------------------------------------------------------------------------------------
// Writer

int CFileWorker::WriteRawBinary(const QString& path, const char* data, U32 size, QString* reason)
{
    // Written beside the target and renamed over it only when every byte is in: a failure leaves
    // an earlier file as it was and no temporary file behind. The caller tells the user; the log
    // keeps the reason too.
    CFileWriter file;
    const auto fail = [&](const QString& why) {
        App::LogMessage(UTIL_sprintf("could not write file \"%s\": %s.", path.toUtf8().constData(),
                                     why.toUtf8().constData()),
                        MSG_ERROR | MSG_TO_LOGFILE);
        if (reason != nullptr) *reason = why;
        return -1;
    };
    // Null data is accepted with size 0, which writes an empty file.
    if (size > 0 && !data) return fail(QStringLiteral("no data"));
    if (!file.Open(path)) return fail(file.ErrorString());
    CProgressScope progress("Saving File...", size);
    bool written = true;
    if (size > 0) {
        // The last piece takes the rest, so it may be up to twice the piece size.
        const U32 pieces = qMax<U32>(1, U32(size / kChunkSize));
        // With a piece size of 1000, 2500 bytes make two pieces, of 1000 and 1500; 900 bytes make
        // one. The first failed write ends the loop.
        for (U32 i = 0; i < pieces && written; ++i) {
            const qint64 offset = qint64(i) * kChunkSize;
            const qint64 length = i + 1 < pieces ? kChunkSize : qint64(size) - offset;
            written = file.Write(data + offset, length);
            App::ProgressValue(ProgressPosition(offset));
        }
    }
    // Commit is not reached after a failed write, so an incomplete file never replaces the target.
    if (!written || !file.Commit()) return fail(file.ErrorString());
    return 0;
}

} // namespace TvFile
