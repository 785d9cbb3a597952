#pragma once

#include "app/Types.h"

#include <rapidxml/rapidxml.hpp>

// A non-owning handle of a node of a CXmlDoc tree, or null.
class CXmlNode
{
public:
    // Deeper element nesting is refused: both the parser and the searches recurse per level.
    static constexpr int MAX_DEPTH = 256;

    CXmlNode() = default;
    CXmlNode(rapidxml::xml_node<>* node) : m_node(node) {}

    bool IsNull() const { return m_node == nullptr; }
    rapidxml::xml_node<>* GetNode() const { return m_node; }
    rapidxml::xml_node<>* operator->() const { return m_node; }

    // The value read as an unsigned number in the C manner (0x hexadecimal, leading 0 octal).
    U32 GetUIntValue(U32 defaultValue) const;
    U32 GetChildCount() const;
    // The first direct child element of that name; failing that, the same search in each child's
    // subtree in document order. Without a name, the first child.
    CXmlNode GetChild(const char* name, bool caseSensitive = true) const;

private:
    rapidxml::xml_node<>* m_node = nullptr;
};
