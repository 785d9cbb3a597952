/*
 * Turns a server's XML into a register table and a list of memory regions, two results that are
 * parsed independently. For registers, AddFeature walks the elements and AddInclude calls it again
 * for each included document, so all of them append to one list and share one running number.
 * Layout then assigns the offsets, which are therefore valid only after ParseTarget has returned
 * 0. Pointers from the Find methods last until the next parse of their list.
 */
#include "probe/gdb/GdbTargetDesc.h"

#include "app/NumberText.h"
#include "app/XmlDoc.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Also ends a chain of documents that include each other.
constexpr int MAX_INCLUDE_DEPTH = 4;
constexpr size_t MAX_REGS = 1024;

using Node = rapidxml::xml_node<>;

const char* Attr(Node* pNode, const char* sName)
{
    rapidxml::xml_attribute<>* a = pNode->first_attribute(sName);
    return a ? a->value() : nullptr;
}

// Takes a null string as a failure, so a missing attribute can be passed straight in.
bool ParseNumber(const char* s, U64* pValue)
{
    return s != nullptr &&
           Util::ReadUnsigned(QString::fromLatin1(s), std::numeric_limits<U64>::max(), pValue);
}

std::string Lower(const char* s)
{
    std::string t = s ? s : "";
    for (char& c : t)
        c = char(tolower(U8(c)));
    return t;
}

} // namespace

int CGdbTargetDesc::ParseTarget(const std::string& text, const Fetch& fetch)
{
    m_aReg.clear();
    m_nextRegnum = 0;
    m_included.clear();
    m_includeCount = 0;
    CXmlDoc doc;
    doc.LoadData(text.data(), U32(text.size()));
    CXmlNode root = doc.GetRoot();
    int r = root.IsNull() || strcmp(root->name(), "target") != 0 ? -1 : AddFeature(root.GetNode(), fetch, 0);
    m_included.clear();
    if (r < 0) return -1;
    // Has to wait for the whole tree, since a later register may carry a lower number.
    Layout();
    return 0;
}

// Walks a <target> or <feature> element: registers in document order, includes where they
// stand. Register numbers run on from the last one unless a register gives its own.
int CGdbTargetDesc::AddFeature(void* pElement, const Fetch& fetch, int depth)
{
    for (Node* p = static_cast<Node*>(pElement)->first_node(); p; p = p->next_sibling()) {
        if (p->type() != rapidxml::node_element) continue;
        const char* sName = p->name();
        if (strcmp(sName, "feature") == 0) {
            // Nesting inside one document keeps the depth; only includes raise it.
            if (AddFeature(p, fetch, depth) < 0) return -1;
        } else if (strcmp(sName, "xi:include") == 0) {
            if (AddInclude(Attr(p, "href"), fetch, depth) < 0) return -1;
        } else if (strcmp(sName, "reg") == 0) {
            // Without a regnum the running number holds: after a register with regnum 25, the next
            // one gets 26.
            U64 bits = 0, regnum = m_nextRegnum;
            const char* sRegName = Attr(p, "name");
            // Layout counts in whole bytes, so a size such as 12 bits is refused.
            if (!sRegName || !ParseNumber(Attr(p, "bitsize"), &bits) || bits == 0 || bits > 512 || bits % 8)
                return -1;
            if (Attr(p, "regnum") && (!ParseNumber(Attr(p, "regnum"), &regnum) || regnum > 0xFFFF)) return -1;
            if (m_aReg.size() >= MAX_REGS) return -1;
            m_aReg.push_back({Lower(sRegName), U32(regnum), U32(bits), 0});
            m_nextRegnum = U32(regnum) + 1;
        }
    }
    return 0;
}

// An included document where it stands. A name included again is parsed again from the text
// fetched the first time; every include counts against the limit.
int CGdbTargetDesc::AddInclude(const char* sHref, const Fetch& fetch, int depth)
{
    // The count runs over the whole description, repeated names included, so the 33rd include
    // fails.
    if (!sHref || depth >= MAX_INCLUDE_DEPTH || !fetch || ++m_includeCount > MAX_INCLUDES) return -1;
    auto it = m_included.find(sHref);
    if (it == m_included.end()) {
        std::string text;
        if (!fetch(sHref, &text)) return -1;
        it = m_included.emplace(sHref, std::move(text)).first;
    }
    CXmlDoc doc;
    doc.LoadData(it->second.data(), U32(it->second.size()));
    CXmlNode root = doc.GetRoot();
    if (root.IsNull()) return -1;
    // A document with another root adds no registers but is no error.
    if (strcmp(root->name(), "feature") != 0 && strcmp(root->name(), "target") != 0) return 0;
    return AddFeature(root.GetNode(), fetch, depth + 1);
}

// The 'g' block holds every described register in number order.
void CGdbTargetDesc::Layout()
{
    // Sorting pointers leaves m_aReg in document order; registers with equal numbers keep that
    // order too.
    std::vector<REG*> aSorted;
    for (REG& r : m_aReg)
        aSorted.push_back(&r);
    std::stable_sort(aSorted.begin(), aSorted.end(),
                     [](const REG* a, const REG* b) { return a->regnum < b->regnum; });
    m_gSize = 0;
    // Gaps in the numbers take no room: 32-bit registers 0, 1 and 25 get offsets 0, 4 and 8, and
    // the block is 12 bytes.
    for (REG* r : aSorted) {
        r->gOffset = m_gSize;
        m_gSize += r->bitSize / 8;
    }
}

const CGdbTargetDesc::REG* CGdbTargetDesc::FindRegister(const char* sName) const
{
    for (const REG& r : m_aReg)
        if (strcasecmp(r.name.c_str(), sName) == 0) return &r;
    return nullptr;
}

int CGdbTargetDesc::ParseMemoryMap(const std::string& text)
{
    m_aMemory.clear();
    CXmlDoc doc;
    doc.LoadData(text.data(), U32(text.size()));
    CXmlNode root = doc.GetRoot();
    if (root.IsNull() || strcmp(root->name(), "memory-map") != 0) return -1;
    for (Node* p = root->first_node("memory"); p; p = p->next_sibling("memory")) {
        U64 start = 0, length = 0;
        const char* sType = Attr(p, "type");
        // The start must fit in 32 bits, while the length stays 64-bit so that one region can span
        // the full 4 GB.
        if (!sType || !ParseNumber(Attr(p, "start"), &start) || !ParseNumber(Attr(p, "length"), &length) ||
            start > 0xFFFFFFFFull || length == 0)
            return -1;
        MEMORY m = {U32(start), length, strcmp(sType, "flash") == 0, 0};
        for (Node* q = p->first_node("property"); q; q = q->next_sibling("property")) {
            U64 v = 0;
            const char* sProp = Attr(q, "name");
            // An unreadable or too large block size is passed over, leaving 0 or an earlier valid
            // value.
            if (sProp && strcmp(sProp, "blocksize") == 0 && ParseNumber(q->value(), &v) && v <= 0x10000000)
                m.blockSize = U32(v);
        }
        m_aMemory.push_back(m);
    }
    return 0;
}

// Returns the first region in document order that holds addr. Comparing the distance from the
// start avoids an overflowing end address: with start 0x08000000 and size 0x10000, 0x0800FFFF is
// inside and 0x08010000 is not.
const CGdbTargetDesc::MEMORY* CGdbTargetDesc::FindMemory(U32 addr) const
{
    for (const MEMORY& m : m_aMemory)
        if (addr >= m.start && U64(addr) - m.start < m.size) return &m;
    return nullptr;
}
