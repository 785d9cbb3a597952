#include "app/XmlDoc.h"

#include <QFile>

#include <cstring>
#include <new>

namespace {

// Finds where a text ends, or null when it does not.
const char* Skip(const char* p, const char* end, const char* terminator)
{
    const size_t n = strlen(terminator);
    for (; p + n <= end; ++p) {
        if (memcmp(p, terminator, n) == 0) return p + n;
    }
    return nullptr;
}

// True when the elements nest deeper than the tree code may recurse. Malformed constructs end the
// scan; the parser reports those itself.
bool NestsTooDeep(const char* p, const char* end)
{
    int depth = 0;
    while (p < end) {
        p = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
        if (!p) return false;
        if (end - p >= 4 && memcmp(p, "<!--", 4) == 0) {
            p = Skip(p + 4, end, "-->");
        } else if (end - p >= 9 && memcmp(p, "<![CDATA[", 9) == 0) {
            p = Skip(p + 9, end, "]]>");
        } else if (end - p >= 2 && p[1] == '?') {
            p = Skip(p + 2, end, "?>");
        } else if (end - p >= 2 && p[1] == '!') {
            p = Skip(p + 2, end, ">");
        } else if (end - p >= 2 && p[1] == '/') {
            --depth;
            p = Skip(p + 2, end, ">");
        } else {
            char quote = 0;
            char last = 0;
            for (++p; p < end; ++p) {
                if (quote) {
                    if (*p == quote) quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '>') {
                    break;
                }
                last = *p;
            }
            if (p >= end) return false;
            ++p;
            if (last != '/' && ++depth > CXmlNode::MAX_DEPTH) return true;
        }
        if (!p) return false;
    }
    return false;
}

} // namespace

CXmlDoc::CXmlDoc() : m_doc(std::make_unique<rapidxml::xml_document<>>()) {}

CXmlDoc::~CXmlDoc() = default;

void CXmlDoc::LoadFile(const char* path)
{
    m_doc->clear();
    m_text.clear();
    QFile file(QString::fromLocal8Bit(path ? path : ""));
    if (!file.open(QIODevice::ReadOnly)) return;
    m_text = file.readAll();
    Parse();
}

void CXmlDoc::LoadData(const char* data, U32 size)
{
    m_doc->clear();
    m_text = data ? QByteArray(data, qsizetype(size)) : QByteArray();
    Parse();
}

void CXmlDoc::Parse()
{
    // The parser writes terminators into the text and stops at the first zero byte, which
    // QByteArray always keeps after the data.
    const int flags = rapidxml::parse_default | rapidxml::parse_validate_closing_tags;
    bool ok = !m_text.isEmpty() && !NestsTooDeep(m_text.constData(), m_text.constData() + m_text.size());
    if (ok) {
        try {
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
