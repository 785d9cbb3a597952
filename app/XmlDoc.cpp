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
    explicit CDepthScan(const char* p) : m_p(p) {}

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
            if (m_p[1] == '/') {
                m_p += 2;
                SkipName();
                SkipSpace();
                if (*m_p != '>') return false;
                m_p++;
                depth--;
                continue;
            }
            m_p++;
            int opened = Node();
            if (opened < 0) return false;
            depth += opened;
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

    // A node after its '<': 1 when an element was opened, 0 when the node is complete, -1 when
    // the parser would refuse it.
    int Node()
    {
        if (*m_p == '?') return SkipPast(1, "?>");
        if (*m_p == '!') {
            if (strncmp(m_p, "!--", 3) == 0) return SkipPast(3, "-->");
            if (strncmp(m_p, "![CDATA[", 8) == 0) return SkipPast(8, "]]>");
            if (strncmp(m_p, "!DOCTYPE", 8) == 0 && IsSpace(m_p[8])) {
                m_p += 9;
                return SkipDoctype() ? 0 : -1;
            }
            return SkipPast(1, ">");
        }
        const char* name = m_p;
        SkipName();
        if (m_p == name) return -1;
        SkipSpace();
        while (IsAttributeNameChar(*m_p)) {
            while (IsAttributeNameChar(*m_p))
                m_p++;
            SkipSpace();
            if (*m_p++ != '=') return -1;
            SkipSpace();
            char quote = *m_p++;
            if (quote != '"' && quote != '\'') return -1;
            while (*m_p && *m_p != quote)
                m_p++;
            if (*m_p++ != quote) return -1;
            SkipSpace();
        }
        if (*m_p == '>') {
            m_p++;
            return 1;
        }
        if (m_p[0] == '/' && m_p[1] == '>') {
            m_p += 2;
            return 0;
        }
        return -1;
    }

    const char* m_p;
};

} // namespace

CXmlDoc::CXmlDoc() : m_doc(std::make_unique<rapidxml::xml_document<>>()) {}

CXmlDoc::~CXmlDoc() = default;

void CXmlDoc::LoadFile(const char* path, bool elementsOnly)
{
    m_doc->clear();
    m_text.clear();
    QFile file(QString::fromLocal8Bit(path ? path : ""));
    if (!file.open(QIODevice::ReadOnly)) return;
    m_text = file.readAll();
    Parse(elementsOnly);
}

void CXmlDoc::LoadData(const char* data, U32 size)
{
    m_doc->clear();
    m_text = data ? QByteArray(data, qsizetype(size)) : QByteArray();
    Parse();
}

void CXmlDoc::Parse(bool elementsOnly)
{
    // The parser writes terminators into the text and stops at the first zero byte, which
    // QByteArray always keeps after the data.
    constexpr int flags = rapidxml::parse_default | rapidxml::parse_validate_closing_tags;
    bool ok = !m_text.isEmpty() && CDepthScan(m_text.constData()).Fits();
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
