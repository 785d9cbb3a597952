/*
 * Exercises loading, searching and extending XML documents through CXmlDoc and the CXmlNode
 * handles it gives out, down to the rapidxml nodes beneath. A failed load is reported only by a
 * null root, so the tests ask IsNull before they go on. The later tests load one file in several
 * ways, whole, with elements only and in pieces, and compare the resulting trees with
 * ExpectSameElements. The nesting tests hold the depth limit that keeps the parser's recursion
 * from exhausting the stack.
 */
#include "app/XmlDoc.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Callers pass temporaries and read nodes afterwards, so the document must not depend on this text
// once the call is over.
void Load(CXmlDoc& doc, const std::string& text)
{
    doc.LoadData(text.data(), U32(text.size()));
}

// Holds one number in each notation that GetUIntValue has to read: hexadecimal, decimal, decimal
// between blanks, and octal with a leading zero.
const char SETTINGS[] = "<?xml version=\"1.0\"?>\n"
                        "<TarvoSettings>\n"
                        "  <HostInterface>\n"
                        "    <ConnectMode>0x2</ConnectMode>\n"
                        "    <USBSerialNo>123456</USBSerialNo>\n"
                        "    <HostName>lab-probe</HostName>\n"
                        "  </HostInterface>\n"
                        "  <TargetInterface>\n"
                        "    <Speed> 4000 </Speed>\n"
                        "    <ScanChain><IRPre>010</IRPre></ScanChain>\n"
                        "  </TargetInterface>\n"
                        "</TarvoSettings>\n";

TEST(XmlDoc, ProbeSettingsValues)
{
    CXmlDoc doc;
    doc.LoadData(SETTINGS, U32(strlen(SETTINGS)));
    const CXmlNode root = doc.GetRoot();
    ASSERT_FALSE(root.IsNull());
    EXPECT_STREQ(root->name(), "TarvoSettings");
    // GetChild looks below the direct children too: ConnectMode sits inside HostInterface. The
    // argument of GetUIntValue is the default, returned when the node is missing or its text is
    // not a number.
    EXPECT_EQ(root.GetChild("ConnectMode").GetUIntValue(1), 2u);
    EXPECT_EQ(root.GetChild("USBSerialNo").GetUIntValue(0), 123456u);
    EXPECT_EQ(root.GetChild("Speed").GetUIntValue(0), 4000u);
    EXPECT_EQ(root.GetChild("IRPre").GetUIntValue(0), 8u);
    EXPECT_EQ(root.GetChild("HostName").GetUIntValue(7), 7u); // a word
    EXPECT_EQ(root.GetChild("Missing").GetUIntValue(9), 9u);
    // The second argument asks for a case-sensitive match; with false, "hostname" finds HostName.
    EXPECT_STREQ(root.GetChild("hostname", false)->value(), "lab-probe");
    EXPECT_TRUE(root.GetChild("hostname", true).IsNull());
    const CXmlNode target = root.GetChild("TargetInterface");
    EXPECT_EQ(target.GetChild("Speed").GetUIntValue(0), 4000u);
    // The search stays inside the node's own subtree, so a setting of the sibling HostInterface is
    // not found.
    EXPECT_TRUE(target.GetChild("ConnectMode").IsNull());
}

TEST(XmlDoc, DirectChildWinsOverDeeperOneAndEarlierSubtreeOverLater)
{
    CXmlDoc doc;
    Load(doc, "<r><a><x>1</x></a><x>2</x><b><x>3</x></b></r>");
    EXPECT_EQ(doc.GetRoot().GetChild("x").GetUIntValue(0), 2u);
    // Past the direct children the search goes depth first: the x three levels down in the first
    // subtree beats the one two levels down in the second. A breadth-first search would return 2.
    Load(doc, "<r><a><b><x>1</x></b></a><c><x>2</x></c></r>");
    EXPECT_EQ(doc.GetRoot().GetChild("x").GetUIntValue(0), 1u);
    // A null name matches the first child, and searching from a null node gives a null node, so
    // calls can be chained without a check between them.
    EXPECT_STREQ(doc.GetRoot().GetChild(nullptr)->name(), "a");
    EXPECT_TRUE(CXmlNode().GetChild("x").IsNull());
}

TEST(XmlDoc, MalformedTextsLeaveAnEmptyDocument)
{
    const char* bad[] = {
        "<root><a>1</a>",             // root not closed
        "<root><a>1</b></root>",      // mismatched closing tag
        "<root attr=\"x></root>",     // unterminated attribute
        "<root>&#xFFFFFFFFF;</root>", // bad character entity
        "text only",
        "",
    };
    for (const char* text : bad) {
        CXmlDoc doc;
        // A valid text is loaded first, so the bad one has to clear an existing tree and not just
        // fail to build a new one.
        Load(doc, "<ok>1</ok>");
        ASSERT_FALSE(doc.GetRoot().IsNull());
        doc.LoadData(text, U32(strlen(text)));
        EXPECT_TRUE(doc.GetRoot().IsNull()) << text;
    }
    CXmlDoc doc;
    doc.LoadData(nullptr, 10);
    EXPECT_TRUE(doc.GetRoot().IsNull());
}

TEST(XmlDoc, TruncatedTextsNeverCrash)
{
    const std::string text(SETTINGS);
    // Cuts the text at each length in turn. The last cut drops only the final newline and is still
    // a complete document, which is why a null root is not demanded.
    for (size_t n = 0; n < text.size(); ++n) {
        CXmlDoc doc;
        doc.LoadData(text.data(), U32(n));
        if (!doc.GetRoot().IsNull()) {
            EXPECT_TRUE(doc.GetRoot().GetChild("Nothing").IsNull());
        }
    }
}

TEST(XmlDoc, NestingDepthIsBounded)
{
    // The attribute value contains "/>" and ">", so a depth count that ignores quotes would take
    // each opening tag for an empty element and miss the nesting.
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<a x=\"/>\">";
        s += "<leaf>5</leaf>";
        for (int i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    };
    CXmlDoc doc;
    Load(doc, nested(100));
    EXPECT_EQ(doc.GetRoot().GetChild("leaf").GetUIntValue(0), 5u);
    Load(doc, nested(200000)); // would exhaust the stack of a recursive parser
    EXPECT_TRUE(doc.GetRoot().IsNull());
}

// The depth is counted the way the parser nests, whatever the text holds: names with quotes,
// markup inside comments, CDATA and a document type's internal subset.
TEST(XmlDoc, NestingDepthFollowsTheParser)
{
    auto levels = [](int depth, const std::string& open, const std::string& close) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += open;
        s += "<leaf>5</leaf>";
        for (int i = 0; i < depth; ++i)
            s += close;
        return s;
    };
    // Closing tags inside the internal subset are not markup to the parser. A counter that
    // believed them would go 300 levels below zero and then let 300 real levels through.
    auto subset = [&](int closing) { return "<!DOCTYPE r [" + levels(closing, "", "</x>") + "]>"; };
    // Each construct holds something that looks like an opening tag. At 250 levels with this text
    // repeated on each, counting the false tags would pass the limit and refuse a document that
    // should load.
    const std::string odd =
        "<?> <a/> ?><!--> <a> --><![CDATA[ <a> ]]><!x <a>><!DOCTYPE r [<!ENTITY e \"<a>\">]>";
    const struct
    {
        const char* sName;
        std::string text;
        // The deepest text that loads has 256 levels: 255 nested elements and the leaf.
        bool loads;
    } aCase[] = {
        {"255 levels", levels(255, "<a>", "</a>"), true},
        {"256 levels", levels(256, "<a>", "</a>"), false}, // the leaf is level 257
        {"quote in the name, 300 levels", levels(300, "<a\">", "</a\">"), false},
        {"closing tags in the internal subset", subset(300) + levels(300, "<a>", "</a>"), false},
        {"100,000 levels", subset(100000) + levels(100000, "<a\">", "</a\">"), false},
        {"subset and quotes, 250 levels", subset(300) + levels(250, "<a\" b='>'>", "</a\">"), true},
        {"markup in comments, CDATA, PI", "<r>" + odd + levels(250, "<a>" + odd, "</a>") + "</r>", true},
    };
    for (const auto& c : aCase) {
        CXmlDoc doc;
        Load(doc, c.text);
        // Compares in both directions, so refusing a shallow text fails just as accepting a deep
        // one does.
        EXPECT_EQ(!doc.GetRoot().IsNull(), c.loads) << c.sName;
        if (c.loads) {
            EXPECT_EQ(doc.GetRoot().GetChild("leaf").GetUIntValue(0), 5u) << c.sName;
        }
    }
}

TEST(XmlDoc, ByteOrderMarkAndFileLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cpu.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The byte order mark comes before the root and must be skipped. The escape \xBF ends at the
    // "<"; a hexadecimal digit in that place would be absorbed into it.
    file.write("\xEF\xBB\xBF<cpu><!-- c --><reg>0x20</reg></cpu>");
    // Closing flushes the written text, so the load below finds the complete file.
    file.close();
    CXmlDoc doc;
    doc.LoadFile(path.toLocal8Bit().constData());
    ASSERT_FALSE(doc.GetRoot().IsNull());
    EXPECT_STREQ(doc.GetRoot()->name(), "cpu");
    EXPECT_EQ(doc.GetRoot().GetChild("reg").GetUIntValue(0), 32u);
    // A file that cannot be opened also has to drop the document loaded before it.
    doc.LoadFile(dir.filePath(QStringLiteral("missing.xml")).toLocal8Bit().constData());
    EXPECT_TRUE(doc.GetRoot().IsNull());
}

// The element trees of two documents: same names, values and attributes in the same order.
void ExpectSameElements(const rapidxml::xml_node<>* a, const rapidxml::xml_node<>* b, const std::string& path)
{
    // Stops when just one side is null; two nulls count as equal, so callers must check beforehand
    // that there is a tree at all.
    ASSERT_EQ(a == nullptr, b == nullptr) << path;
    if (!a) return;
    EXPECT_EQ(std::string(a->name(), a->name_size()), std::string(b->name(), b->name_size())) << path;
    EXPECT_EQ(std::string(a->value(), a->value_size()), std::string(b->value(), b->value_size())) << path;
    const auto* attrA = a->first_attribute();
    const auto* attrB = b->first_attribute();
    for (; attrA && attrB; attrA = attrA->next_attribute(), attrB = attrB->next_attribute()) {
        EXPECT_STREQ(attrA->name(), attrB->name()) << path;
        EXPECT_STREQ(attrA->value(), attrB->value()) << path;
    }
    // The loop ends at the shorter list, so an extra attribute on one side is caught here.
    EXPECT_EQ(attrA == nullptr, attrB == nullptr) << path;
    // Passes over text, CDATA and comment nodes, since a load with elements only does not have
    // them and the two trees would otherwise fall out of step.
    auto nextElement = [](const rapidxml::xml_node<>* node) {
        while (node && node->type() != rapidxml::node_element)
            node = node->next_sibling();
        return node;
    };
    const auto* childA = nextElement(a->first_node());
    const auto* childB = nextElement(b->first_node());
    for (int i = 0; childA || childB; ++i) {
        ExpectSameElements(childA, childB, path + "/" + std::to_string(i));
        // A failed ASSERT in the call above returns from that call only. Without this line the
        // loop would go on to read the sibling of a null pointer.
        if (!childA || !childB) return;
        childA = nextElement(childA->next_sibling());
        childB = nextElement(childB->next_sibling());
    }
}

TEST(XmlDoc, ElementsOnlyLoadKeepsEveryElementAndItsText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("device.svd"));
    // Truncate removes the tail of an earlier, longer text, and the QFile going out of scope
    // closes the file before it is loaded.
    const auto write = [&](const char* text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // Mixed content, CDATA, comments, entities, empty and whitespace texts, attributes.
    write("<?xml version=\"1.0\"?>\n<device a=\"1\">\n  <name>A &amp; B</name>\n"
          "  <description><![CDATA[<raw>]]>after</description>\n"
          "  <x>first<!-- c -->second<y>inner</y>third</x>\n  <empty/><blank>  </blank>\n"
          "  <peripheral derivedFrom=\"P0\"><name>P&#49;</name></peripheral>\n</device>\n");
    CXmlDoc all;
    all.LoadFile(path.toLocal8Bit().constData());
    CXmlDoc elements;
    elements.LoadFile(path.toLocal8Bit().constData(), true);
    // Without this check, two failed loads would compare as equal trees.
    ASSERT_FALSE(all.GetRoot().IsNull());
    ExpectSameElements(all.GetRoot().GetNode(), elements.GetRoot().GetNode(), "device");
    EXPECT_STREQ(elements.GetRoot().GetChild("name")->value(), "A & B");
    // An element's value is its first run of text: "second" and "third", which follow a comment
    // and a child, are not joined to it.
    EXPECT_STREQ(elements.GetRoot().GetChild("x")->value(), "first");
    for (auto* node = elements.GetRoot()->first_node(); node; node = node->next_sibling())
        EXPECT_EQ(node->type(), rapidxml::node_element) << "no text or CDATA nodes";

    write("<device><name>A</name></devices>");
    elements.LoadFile(path.toLocal8Bit().constData(), true);
    EXPECT_TRUE(elements.GetRoot().IsNull()) << "a malformed text still leaves an empty document";
}

// The element children of a node, in order.
std::vector<const rapidxml::xml_node<>*> ElementsOf(const rapidxml::xml_node<>* node)
{
    std::vector<const rapidxml::xml_node<>*> elements;
    for (const auto* child = node ? node->first_node() : nullptr; child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element) elements.push_back(child);
    }
    return elements;
}

// The first child element of the root named peripherals in any case, as the split takes it.
const rapidxml::xml_node<>* SplitElementOf(const CXmlDoc& doc)
{
    for (const auto* child : ElementsOf(doc.GetRoot().GetNode())) {
        // The length test rejects longer names, because the comparison looks at the first 11
        // characters only.
        if (child->name_size() == 11 && qstrnicmp(child->name(), "peripherals", 11) == 0) return child;
    }
    return nullptr;
}

TEST(XmlDoc, PiecesHoldTheSplitElementsContentAndNothingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("device.svd"));
    // The parser stops at a zero byte: what follows is no part of the text.
    const QByteArray odd =
        QByteArray("\xEF\xBB\xBF<!DOCTYPE device [ <!ELEMENT device ANY> ]><Device><name>x</name>"
                   "<other><peripherals><a/></peripherals></other>"
                   "<Peripherals a='>'>lead &amp; text<p1>one<i>1</i></p1><!-- <p> --><p2/>"
                   "<![CDATA[<q>]]>text<?pi <r>?><p3 b=\"1\"><x>&#49;</x></p3> trail</Peripherals>"
                   "<peripherals><late/></peripherals><after>1</after></Device>") +
        QByteArray(1, '\0') + "<junk";
    // No pieces is a valid outcome, not an error: the root has another name, the matching element
    // is not the first root, or the first peripherals element is empty. In the last case a later
    // one with content is not taken in its place.
    const struct
    {
        const char* name;
        QByteArray text;
        int pieces;   // -1: not well-formed
        int elements; // in all pieces
    } cases[] = {
        {"odd content", odd, 3, 3},
        {"only text", "<device><peripherals> text </peripherals></device>", 1, 0},
        {"another root", "<cpu><peripherals><a/></peripherals></cpu>", 0, 0},
        {"a second root", "<x/><device><peripherals><a/></peripherals></device>", 0, 0},
        {"the first one empty", "<device><peripherals/><peripherals><a/></peripherals></device>", 0, 0},
        {"mismatched in a piece", "<device><peripherals><a/><a></b></peripherals></device>", -1, 0},
        {"bad entity in a piece", "<device><peripherals><a/>&#xFFFFFFFFF;</peripherals></device>", -1, 0},
        {"broken after", "<device><peripherals><a/></peripherals></device", -1, 0},
        {"closed early", "<device><peripherals><a></peripherals></a></device>", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        CXmlDoc whole;
        whole.LoadFile(path.toLocal8Bit().constData(), true);
        CXmlDoc split;
        split.LoadFileInPieces(path.toLocal8Bit().constData(), "device", "peripherals");
        // An error inside the split content may surface only when its piece is parsed, so the
        // verdict is gathered over the load and the pieces.
        bool wellFormed = !split.GetRoot().IsNull();
        // These nodes belong to the whole document, which stays loaded while the pieces replace
        // one another.
        const auto wholeElements = ElementsOf(SplitElementOf(whole));
        size_t elements = 0;
        // Each piece's tree lives until the next one: compared as they come.
        for (int i = 0; i < split.GetPieceCount() && wellFormed; i++) {
            const CXmlNode piece = split.ParsePiece(i);
            wellFormed = !piece.IsNull();
            for (const auto* element : ElementsOf(piece.GetNode())) {
                // For a malformed text the whole load has no elements to compare with, although
                // early pieces may still parse; only the final verdict counts.
                if (c.pieces < 0) break;
                ASSERT_LT(elements, wholeElements.size());
                // The index runs on across pieces, so elements must arrive in document order with
                // none repeated.
                ExpectSameElements(wholeElements[elements++], element, "piece " + std::to_string(i));
            }
        }
        if (c.pieces < 0) {
            EXPECT_TRUE(whole.GetRoot().IsNull());
            EXPECT_FALSE(wellFormed);
            continue;
        }
        ASSERT_TRUE(wellFormed);
        EXPECT_EQ(split.GetPieceCount(), c.pieces);
        // The comparison above sees only elements that were delivered; this count catches those
        // lost.
        EXPECT_EQ(elements, size_t(c.elements));
        if (c.pieces == 0) {
            ExpectSameElements(whole.GetRoot().GetNode(), split.GetRoot().GetNode(), "root");
            continue;
        }
        // Outside the content the tree is the whole load's; the split element is left empty.
        const auto wholeChildren = ElementsOf(whole.GetRoot().GetNode());
        const auto splitChildren = ElementsOf(split.GetRoot().GetNode());
        ASSERT_EQ(wholeChildren.size(), splitChildren.size());
        for (size_t i = 0; i < wholeChildren.size(); i++) {
            // Compares node pointers, not names, so the second peripherals element of the odd text
            // is still checked in full.
            if (wholeChildren[i] == SplitElementOf(whole))
                EXPECT_TRUE(ElementsOf(splitChildren[i]).empty());
            else
                ExpectSameElements(wholeChildren[i], splitChildren[i], "child " + std::to_string(i));
        }
    }
}

TEST(XmlNode, ChildCountAndNewNodes)
{
    CXmlDoc doc;
    Load(doc, "<r>text<a/><b>1</b></r>");
    // Text nodes count as children: "text", a and b make 3.
    EXPECT_EQ(doc.GetRoot().GetChildCount(), 3u);
    EXPECT_EQ(CXmlNode().GetChildCount(), 0u);

    std::string name = "Speed";
    std::string value = "0x10";
    const CXmlNode added = doc.AddNode(name.c_str(), value.c_str());
    // Changing the caller's strings shows that the new node has its own copies; sharing them would
    // give the name "Xpeed" and the value 0x20, or 32.
    name[0] = 'X';
    value[2] = '2';
    ASSERT_FALSE(added.IsNull());
    EXPECT_STREQ(added->name(), "Speed");
    EXPECT_EQ(added.GetUIntValue(0), 16u);
    // AddNode only creates the node; it becomes findable from the root once it is appended.
    doc.GetRoot()->append_node(added.GetNode());
    EXPECT_EQ(doc.GetRoot().GetChild("Speed").GetNode(), added.GetNode());
    // A name is required and null is refused, while a null value is allowed and reads as the
    // default.
    EXPECT_TRUE(doc.AddNode(nullptr, "v").IsNull());
    EXPECT_EQ(doc.AddNode("empty", nullptr).GetUIntValue(3), 3u);
}

} // namespace
