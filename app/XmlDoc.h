#pragma once

#include "app/XmlNode.h"

#include <QByteArray>

#include <memory>
#include <vector>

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
    // As LoadFile with elementsOnly, except when the root element's name, lower-cased, is rootName
    // and it has a child element named childName (in any case) with content: that first such
    // child's content is left out of the tree and split into pieces, one per element in it (with
    // the text before the next one), which ParsePiece parses one at a time into memory used again
    // for each, so that the tree of the whole content never exists at once. The tree holds the
    // child, empty. The text outside the content is checked when it is loaded; a piece is checked
    // when it is parsed, so the document is known to be well-formed only once every piece was.
    void LoadFileInPieces(const char* path, const char* rootName, const char* childName);
    // 0 for a document loaded whole.
    int GetPieceCount() const { return int(m_pieces.size()); }
    // The piece parsed as the content of an element of its own: its elements are that element's
    // children. The node lives until the next ParsePiece or load; null when the piece is not
    // well-formed.
    CXmlNode ParsePiece(int index);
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
    // Reads the file into m_text; false when it cannot be read.
    bool ReadFile(const char* path);
    // scanned: the text's nesting was already found within the limit.
    void Parse(bool elementsOnly = false, bool scanned = false);

    struct PIECE
    {
        qsizetype offset;
        qsizetype size;
    };

    std::unique_ptr<rapidxml::xml_document<>> m_doc; // on the heap: it holds a 64 KiB pool
    QByteArray m_text;
    // A document loaded in pieces: the whole text, the pieces' places in it, and the tree and
    // text of the piece parsed last.
    QByteArray m_source;
    std::vector<PIECE> m_pieces;
    std::unique_ptr<rapidxml::xml_document<>> m_pieceDoc;
    QByteArray m_pieceText;
};
