#include "app/XmlDoc.h"

#include <QFile>

#include <rapidxml/rapidxml_print.hpp>

#include <cstring>
#include <iterator>
#include <new>
#include <string>

namespace {

// The parser's character classes.
bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool IsNameChar(char c)
{
    return c && !IsSpace(c) && c != '/' && c != '>' && c != '?';
}

bool IsAttributeNameChar(char c)
{
    return IsNameChar(c) && c != '<' && c != '=' && c != '!';
}

// Reads the text the way the parser reads it, only to know how deep its elements nest: the
// parser recurses once per level. Construct by construct it takes what the parser takes, so
// its count is the depth the parser reaches. The text ends at its first zero byte, as for the
// parser. False when the nesting goes deeper than the limit or the text is not well-formed.
class CDepthScan
{
public:
    // The element whose content a document loaded in pieces leaves out: the first child named
    // childName (in any case) of the first root element, when that root's name, lower-cased, is
    // rootName. The scan finds its content and where each element in it begins.
    struct SPLIT
    {
        const char* rootName = nullptr;
        const char* childName = nullptr;
        const char* contentBegin = nullptr; // null when there is no such content
        const char* contentEnd = nullptr;
        std::vector<const char*> children; // the '<' of each element in the content
    };

    explicit CDepthScan(const char* p, SPLIT* split = nullptr) : m_p(p), m_split(split) {}

    // Where the scan stopped: the end of the text as the parser sees it, after Fits.
    const char* End() const { return m_p; }

    bool Fits()
    {
        if (U8(m_p[0]) == 0xEF && U8(m_p[1]) == 0xBB && U8(m_p[2]) == 0xBF) m_p += 3;
        int depth = 0;
        for (;;) {
            if (depth == 0) {
                SkipSpace();
                if (!*m_p) return true;
                if (*m_p != '<' || m_p[1] == '/') return false;
            } else {
                while (*m_p && *m_p != '<')
                    m_p++; // character data
                if (!*m_p) return false;
            }
            const char* open = m_p;
            if (m_p[1] == '/') {
                if (m_splitDepth == depth) {
                    m_split->contentEnd = open;
                    m_splitDepth = -1;
                }
                m_p += 2;
                SkipName();
                SkipSpace();
                if (*m_p != '>') return false;
                m_p++;
                depth--;
                if (depth == 0) m_rootDone = true;
                continue;
            }
            m_p++;
            const int node = Node();
            if (node < 0) return false;
            if (m_split && node != NODE_OTHER) Split(open, depth, node == NODE_OPENED);
            if (node == NODE_OPENED) depth++;
            if (depth > CXmlNode::MAX_DEPTH) return false;
        }
    }

private:
    void SkipSpace()
    {
        while (IsSpace(*m_p))
            m_p++;
    }
    void SkipName()
    {
        while (IsNameChar(*m_p))
            m_p++;
    }
    // Moves over the opening and then past the terminator: 0, or -1 at the end of the text.
    int SkipPast(size_t opening, const char* terminator)
    {
        const char* found = strstr(m_p + opening, terminator);
        if (!found) return -1;
        m_p = found + strlen(terminator);
        return 0;
    }
    bool SkipDoctype()
    {
        while (*m_p != '>') {
            if (!*m_p) return false;
            if (*m_p++ != '[') continue;
            for (int brackets = 1; brackets > 0; m_p++) {
                if (!*m_p) return false;
                brackets += *m_p == '[' ? 1 : *m_p == ']' ? -1 : 0;
            }
        }
        m_p++;
        return true;
    }

    // What a node after its '<' was: an element opened or complete, another complete node, or
    // one the parser would refuse.
    enum
    {
        NODE_REFUSED = -1,
        NODE_OTHER = 0,
        NODE_OPENED = 1,
        NODE_EMPTY_ELEMENT = 2,
    };
    int Node()
    {
        if (*m_p == '?') return SkipPast(1, "?>");
        if (*m_p == '!') {
            if (strncmp(m_p, "!--", 3) == 0) return SkipPast(3, "-->");
            if (strncmp(m_p, "![CDATA[", 8) == 0) return SkipPast(8, "]]>");
            if (strncmp(m_p, "!DOCTYPE", 8) == 0 && IsSpace(m_p[8])) {
                m_p += 9;
                return SkipDoctype() ? NODE_OTHER : NODE_REFUSED;
            }
            return SkipPast(1, ">");
        }
        const char* name = m_p;
        SkipName();
        if (m_p == name) return NODE_REFUSED;
        m_name = name;
        m_nameSize = size_t(m_p - name);
        SkipSpace();
        while (IsAttributeNameChar(*m_p)) {
            while (IsAttributeNameChar(*m_p))
                m_p++;
            SkipSpace();
            if (*m_p++ != '=') return NODE_REFUSED;
            SkipSpace();
            char quote = *m_p++;
            if (quote != '"' && quote != '\'') return NODE_REFUSED;
            while (*m_p && *m_p != quote)
                m_p++;
            if (*m_p++ != quote) return NODE_REFUSED;
            SkipSpace();
        }
        if (*m_p == '>') {
            m_p++;
            return NODE_OPENED;
        }
        if (m_p[0] == '/' && m_p[1] == '>') {
            m_p += 2;
            return NODE_EMPTY_ELEMENT;
        }
        return NODE_REFUSED;
    }

    bool NameIs(const char* name) const
    {
        return strlen(name) == m_nameSize && qstrnicmp(m_name, name, m_nameSize) == 0;
    }

    // Follows the split element for an element that begins at open at that depth, its name just
    // read.
    void Split(const char* open, int depth, bool opened)
    {
        if (depth == 0 && !m_rootDone && !m_rootSeen) {
            m_rootSeen = true;
            m_rootMatches = NameIs(m_split->rootName);
            m_rootDone = !opened;
        } else if (depth == 1 && !m_rootDone && m_rootMatches && !m_childSeen && NameIs(m_split->childName)) {
            // The first child of that name is the one, with content or without.
            m_childSeen = true;
            if (opened) {
                m_split->contentBegin = m_p;
                m_splitDepth = 2;
            }
        } else if (depth == m_splitDepth) {
            m_split->children.push_back(open);
        }
    }

    const char* m_p;
    SPLIT* m_split;
    const char* m_name = nullptr;
    size_t m_nameSize = 0;
    bool m_rootSeen = false;
    bool m_rootMatches = false;
    bool m_rootDone = false;
    bool m_childSeen = false;
    int m_splitDepth = -1; // the depth inside the split element while the scan is in it
};

constexpr int kParseFlags = rapidxml::parse_default | rapidxml::parse_validate_closing_tags;

// The pool blocks of piece documents. A block given back is kept for the next piece of the same
// thread rather than returned to the heap, which could hand the next piece fresh pages to fault in.
// Each block carries its size in front of it.
class CBlockCache
{
public:
    ~CBlockCache() { Drain(); }

    static void* Allocate(std::size_t size)
    {
        std::vector<char*>& blocks = t_cache.m_blocks;
        if (size == kBlockSize && !blocks.empty()) {
            char* block = blocks.back();
            blocks.pop_back();
            return block + kHeader;
        }
        char* block = static_cast<char*>(::operator new(size + kHeader)); // throws bad_alloc
        memcpy(block, &size, sizeof(size));
        return block + kHeader;
    }
    static void Free(void* memory)
    {
        char* block = static_cast<char*>(memory) - kHeader;
        std::size_t size = 0;
        memcpy(&size, block, sizeof(size));
        std::vector<char*>& blocks = t_cache.m_blocks;
        if (size == kBlockSize && blocks.size() < kMaxBlocks) {
            try {
                blocks.push_back(block);
                return;
            } catch (const std::bad_alloc&) {
            }
        }
        ::operator delete(block);
    }
    // Gives every kept block back to the heap.
    static void Drain()
    {
        for (char* block : t_cache.m_blocks)
            ::operator delete(block);
        t_cache.m_blocks.clear();
    }

private:
    static constexpr std::size_t kBlockSize = RAPIDXML_DYNAMIC_POOL_SIZE;
    static constexpr std::size_t kHeader = 16; // keeps the block's alignment
    static constexpr std::size_t kMaxBlocks = 64;
    static thread_local CBlockCache t_cache;

    std::vector<char*> m_blocks;
};

thread_local CBlockCache CBlockCache::t_cache;

} // namespace

CXmlDoc::CXmlDoc() : m_doc(std::make_unique<rapidxml::xml_document<>>()) {}

CXmlDoc::~CXmlDoc()
{
    if (!m_pieceDoc) return;
    m_pieceDoc.reset();
    CBlockCache::Drain();
}

bool CXmlDoc::ReadFile(const char* path)
{
    m_doc->clear();
    m_text.clear();
    m_source.clear();
    m_pieces.clear();
    if (m_pieceDoc) m_pieceDoc->clear();
    QFile file(QString::fromLocal8Bit(path ? path : ""));
    if (!file.open(QIODevice::ReadOnly)) return false;
    m_text = file.readAll();
    return true;
}

void CXmlDoc::LoadFile(const char* path, bool elementsOnly)
{
    if (ReadFile(path)) Parse(elementsOnly);
}

void CXmlDoc::LoadFileInPieces(const char* path, const char* rootName, const char* childName)
{
    if (!ReadFile(path) || m_text.isEmpty()) return;
    CDepthScan::SPLIT split;
    split.rootName = rootName;
    split.childName = childName;
    const char* text = m_text.constData();
    CDepthScan scan(text, &split);
    if (!scan.Fits()) {
        m_text.clear();
        return;
    }
    if (!split.contentBegin || split.contentBegin == split.contentEnd) {
        Parse(true, true);
        return;
    }
    // The pieces: each element of the content with the text before the next one; the text before
    // the first element goes with it.
    const qsizetype begin = split.contentBegin - text;
    const qsizetype end = split.contentEnd - text;
    std::vector<qsizetype> starts = {begin};
    for (size_t i = 1; i < split.children.size(); i++)
        starts.push_back(split.children[i] - text);
    for (size_t i = 0; i < starts.size(); i++)
        m_pieces.push_back({starts[i], (i + 1 < starts.size() ? starts[i + 1] : end) - starts[i]});
    // The rest of the text, up to where the parser would stop, is the document's own.
    m_source = std::move(m_text);
    m_text = m_source.left(begin) + m_source.mid(end, scan.End() - split.contentEnd);
    if (!m_pieceDoc) {
        m_pieceDoc = std::make_unique<rapidxml::xml_document<>>();
        m_pieceDoc->set_allocator(&CBlockCache::Allocate, &CBlockCache::Free);
    }
    Parse(true, true);
    if (!m_doc->first_node()) {
        m_source.clear();
        m_pieces.clear();
    }
}

CXmlNode CXmlDoc::ParsePiece(int index)
{
    if (index < 0 || size_t(index) >= m_pieces.size()) return CXmlNode();
    m_pieceDoc->clear();
    const PIECE& piece = m_pieces[size_t(index)];
    // The wrapper's name cannot clash: a piece never closes more than it opens.
    static const char open[] = "<p>", close[] = "</p>";
    m_pieceText.clear();
    m_pieceText.reserve(piece.size + qsizetype(sizeof(open) + sizeof(close)));
    m_pieceText.append(open).append(m_source.constData() + piece.offset, piece.size).append(close);
    try {
        m_pieceDoc->parse<kParseFlags | rapidxml::parse_no_data_nodes>(m_pieceText.data());
    } catch (const rapidxml::parse_error&) {
        m_pieceDoc->clear();
    } catch (const std::bad_alloc&) {
        m_pieceDoc->clear();
    }
    return CXmlNode(m_pieceDoc->first_node());
}

void CXmlDoc::LoadData(const char* data, U32 size)
{
    m_doc->clear();
    m_source.clear();
    m_pieces.clear();
    m_text = data ? QByteArray(data, qsizetype(size)) : QByteArray();
    Parse();
}

void CXmlDoc::Parse(bool elementsOnly, bool scanned)
{
    // The parser writes terminators into the text and stops at the first zero byte, which
    // QByteArray always keeps after the data.
    constexpr int flags = kParseFlags;
    bool ok = !m_text.isEmpty() && (scanned || CDepthScan(m_text.constData()).Fits());
    if (ok) {
        try {
            if (elementsOnly)
                m_doc->parse<flags | rapidxml::parse_no_data_nodes>(m_text.data());
            else
                m_doc->parse<flags>(m_text.data());
        } catch (const rapidxml::parse_error&) {
            ok = false;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        m_doc->clear();
        m_text.clear();
    }
}

CXmlNode CXmlDoc::AddNode(const char* name, const char* value)
{
    if (!name) return CXmlNode();
    try {
        char* nameCopy = m_doc->allocate_string(name);
        char* valueCopy = value ? m_doc->allocate_string(value) : nullptr;
        return CXmlNode(m_doc->allocate_node(rapidxml::node_element, nameCopy, valueCopy));
    } catch (const std::bad_alloc&) {
        return CXmlNode();
    }
}

CXmlNode CXmlDoc::AppendNode(CXmlNode parent, const char* name, const char* value)
{
    CXmlNode node = AddNode(name, value);
    if (node.IsNull()) return node;
    rapidxml::xml_node<>* to = parent.IsNull() ? m_doc.get() : parent.GetNode();
    to->append_node(node.GetNode());
    return node;
}

QByteArray CXmlDoc::Print(CXmlNode node)
{
    if (node.IsNull()) return QByteArray();
    std::string text;
    rapidxml::print(std::back_inserter(text), *node.GetNode());
    QByteArray out = QByteArray::fromStdString(text);
    out.replace("&quot;", "\"");
    return out;
}
