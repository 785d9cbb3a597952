#pragma once

#include "app/XmlNode.h"

#include <QByteArray>

#include <memory>

// An XML document parsed in place: the text and the tree that points into it live together.
// A text that cannot be read or is not well-formed leaves an empty document.
class CXmlDoc
{
public:
    CXmlDoc();
    ~CXmlDoc();
    CXmlDoc(const CXmlDoc&) = delete;
    CXmlDoc& operator=(const CXmlDoc&) = delete;

    // With elementsOnly the tree holds elements alone: an element's text stays its value, but no
    // text or CDATA node of its own is made, which halves the memory of a text-heavy document.
    void LoadFile(const char* path, bool elementsOnly = false);
    void LoadData(const char* data, U32 size);
    // A new element whose name and value are copied into the document's memory; not yet linked into
    // the tree. Null for a null name.
    CXmlNode AddNode(const char* name, const char* value);
    // A new element (as AddNode) appended as the last child of the parent, or of the document for
    // a null parent; null when it could not be made.
    CXmlNode AppendNode(CXmlNode parent, const char* name, const char* value);

    // The node as the library's printer writes it by default: one tab of indent per level, a line
    // feed after every line, an element without value or children as "<name/>", the characters
    // & < > ' " of values as entities; then every double-quote entity turned back into a plain
    // double quote, which element text may hold as it is.
    static QByteArray Print(CXmlNode node);

    // The root element, null for an empty document.
    CXmlNode GetRoot() const { return CXmlNode(m_doc->first_node()); }
    rapidxml::xml_document<>& GetDocument() { return *m_doc; }

private:
    void Parse(bool elementsOnly = false);

    std::unique_ptr<rapidxml::xml_document<>> m_doc; // on the heap: it holds a 64 KiB pool
    QByteArray m_text;
};
