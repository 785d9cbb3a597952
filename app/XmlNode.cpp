/*
 * Searches a rapidxml tree by element name, reads unsigned values and counts children. A null
 * handle yields the default, zero or another null handle. GetChild settles the name and its
 * length, then FindChild recurses, testing candidates with NameIs.
 */
#include "app/XmlNode.h"

#include "app/NumberText.h"

#include <QByteArray>

#include <cstring>

namespace {

bool NameIs(const rapidxml::xml_node<>* node, const char* name, size_t length, bool caseSensitive)
{
    // The equal length keeps memcmp within the node's name, which need not be zero-terminated.
    if (node->type() != rapidxml::node_element || node->name_size() != length) return false;
    return caseSensitive ? memcmp(node->name(), name, length) == 0
                         : qstrnicmp(node->name(), name, length) == 0;
}

rapidxml::xml_node<>* FindChild(rapidxml::xml_node<>* parent, const char* name, size_t length,
                                bool caseSensitive, int depth)
{
    if (depth > CXmlNode::MAX_DEPTH) return nullptr;
    for (auto* child = parent->first_node(); child; child = child->next_sibling()) {
        if (!name || NameIs(child, name, length, caseSensitive)) return child;
    }
    // Descends only after the whole level failed: if a holds b and then x, and b holds another x,
    // the search from a returns a's own x.
    for (auto* child = parent->first_node(); child; child = child->next_sibling()) {
        if (auto* found = FindChild(child, name, length, caseSensitive, depth + 1)) return found;
    }
    return nullptr;
}

} // namespace

U32 CXmlNode::GetUIntValue(U32 defaultValue) const
{
    if (!m_node) return defaultValue;
    bool ok = false;
    const U32 value =
        Util::TextToInteger<U32>(QString::fromUtf8(m_node->value(), qsizetype(m_node->value_size())), &ok);
    return ok ? value : defaultValue;
}

U32 CXmlNode::GetChildCount() const
{
    U32 count = 0;
    if (m_node) {
        // Text and other non-element nodes count too.
        for (auto* child = m_node->first_node(); child; child = child->next_sibling())
            ++count;
    }
    return count;
}

CXmlNode CXmlNode::GetChild(const char* name, bool caseSensitive) const
{
    if (!m_node) return CXmlNode();
    if (name && !*name) name = nullptr;
    return CXmlNode(FindChild(m_node, name, name ? strlen(name) : 0, caseSensitive, 0));
}
