// The names of many symbols at once from the load's name records and the symbol table, for the
// indexes by name.

#include "elf/ELF_Internal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

constexpr U32 kNoText = 0xFFFFFFFF;
constexpr U32 kNotAsked = kNoText - 1;

// The bytes of a recorded name that ELF_GetSymName gives.
U32 _RecordedNameLength(const char* name)
{
    return name ? (U32)strnlen(name, ELF_NAME_BUF_SIZE - 1) : 0;
}

// The text numbers of the names inherited through one DIE, by the offset of that DIE: the inlined
// instances of a function all take their name through it. Open addressing over a power of two of
// slots, sized for the symbols asked about and grown at half full.
class _InheritedTexts
{
public:
    explicit _InheritedTexts(size_t symbols) { Resize(std::bit_ceil(std::max<size_t>(symbols, 1024))); }

    // The number under the offset (not 0), kNotAsked until the caller sets it.
    U32& At(U32 offset)
    {
        if (m_used * 2 >= m_slots.size()) Resize(m_slots.size() * 2);
        Slot* slot = Probe(offset);
        if (slot->offset == 0) {
            slot->offset = offset;
            slot->text = kNotAsked;
            m_used++;
        }
        return slot->text;
    }

private:
    struct Slot
    {
        U32 offset; // 0 for a free slot: no DIE starts at offset 0
        U32 text;
    };

    Slot* Probe(U32 offset)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = ((offset * 0x9E3779B1u) >> m_shift) & mask;
        while (m_slots[i].offset != offset && m_slots[i].offset != 0)
            i = (i + 1) & mask;
        return &m_slots[i];
    }

    __attribute__((noinline)) void Resize(size_t size)
    {
        std::vector<Slot> old(size, Slot{0, 0});
        old.swap(m_slots);
        m_shift = 32 - std::countr_zero(size);
        for (const Slot& slot : old) {
            if (slot.offset != 0) *Probe(slot.offset) = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
    int m_shift = 0;
};

// The record of the DIE with the id: a few places on from the one found last, where the ids come
// in rising order as the lists give them, else by search.
const ELF_KEPT_NAME* _NextKeptName(const ELF_FILE* file, U32 id, size_t* cursor)
{
    const ELF_VECTOR<ELF_KEPT_NAME>& names = file->keptNames;
    constexpr size_t kMaxSteps = 16;
    for (size_t i = *cursor, end = std::min(names.size(), *cursor + kMaxSteps); i < end; i++) {
        if (names[i].id < id) continue;
        if (names[i].id > id) break;
        *cursor = i + 1;
        return &names[i];
    }
    const ELF_KEPT_NAME* entry = _FindKeptName(file, id);
    if (entry >= names.data() && entry < names.data() + names.size())
        *cursor = (size_t)(entry - names.data()) + 1;
    return entry;
}

} // namespace

U32 ELF_GetSymNameTexts(const ELF_SYM_HANDLE* handles, size_t count, U32* textOf, const char** texts,
                        U32* lengths)
{
    U32 textCount = 0;
    const auto addText = [&](const char* text, U32 length) {
        texts[textCount] = text;
        lengths[textCount] = length;
        return textCount++;
    };
    // The file of the handles' slot, looked up again where the slot changes.
    U32 slot = 0xFFFFFFFF;
    ELF_FILE* file = nullptr;
    bool loaded = false;
    size_t cursor = 0;
    _InheritedTexts inherited(count);
    for (size_t i = 0; i < count; i++) {
        const ELF_SYM_HANDLE h = handles[i];
        textOf[i] = kNoText;
        if ((h >> 32) != ELF_HANDLE_TAG) continue;
        if ((U32)((h >> 26) & 7) != slot) {
            slot = (U32)((h >> 26) & 7);
            loaded = _GetFile(h, &file) && _IsFileLoaded(file);
            cursor = 0;
        }
        if (!loaded) continue;
        const U32 kind = (U32)((h >> 29) & 7);
        const U32 id = (U32)(h & ELF_HANDLE_ID_MASK);
        if (kind == ELF_SYM_KIND_ELF) {
            // As ELF_GetSymName gives a symbol-table entry's name.
            const char* name = id < file->symCnt ? ELF_GetSymStrName(file, id) : nullptr;
            if (name) textOf[i] = addText(name, (U32)strlen(name));
            continue;
        }
        if (kind != ELF_SYM_KIND_DWARF) continue;
        // As ELF_GetRecordedSymName: the DIE's own name, else that of the DIE it is named after.
        const ELF_KEPT_NAME* entry = _NextKeptName(file, id, &cursor);
        if (!entry || entry->name == 0) continue;
        if (entry->name > 1) {
            const char* name = &file->keptNameText[entry->name - 2];
            textOf[i] = addText(name, _RecordedNameLength(name));
            continue;
        }
        const U32 next = entry->hasOrigin ? entry->originRef : entry->hasSpec ? entry->specRef : 0;
        const U32 nextId = next + ELF_DIE_ID_INFO_BIAS;
        if (!next || nextId == id) continue;
        U32& text = inherited.At(next);
        if (text == kNotAsked) {
            const char* name = nullptr;
            const bool known = _GetKnownDieName(file, nextId, 1, &name) && name;
            text = known ? addText(name, _RecordedNameLength(name)) : kNoText;
        }
        textOf[i] = text;
    }
    return textCount;
}
