#include "app/XmlDoc.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>

namespace {

void Load(CXmlDoc& doc, const std::string& text)
{
    doc.LoadData(text.data(), U32(text.size()));
}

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
    EXPECT_EQ(root.GetChild("ConnectMode").GetUIntValue(1), 2u);
    EXPECT_EQ(root.GetChild("USBSerialNo").GetUIntValue(0), 123456u);
    EXPECT_EQ(root.GetChild("Speed").GetUIntValue(0), 4000u);
    EXPECT_EQ(root.GetChild("IRPre").GetUIntValue(0), 8u);
    EXPECT_EQ(root.GetChild("HostName").GetUIntValue(7), 7u); // a word
    EXPECT_EQ(root.GetChild("Missing").GetUIntValue(9), 9u);
    EXPECT_STREQ(root.GetChild("hostname", false)->value(), "lab-probe");
    EXPECT_TRUE(root.GetChild("hostname", true).IsNull());
    const CXmlNode target = root.GetChild("TargetInterface");
    EXPECT_EQ(target.GetChild("Speed").GetUIntValue(0), 4000u);
    EXPECT_TRUE(target.GetChild("ConnectMode").IsNull());
}

TEST(XmlDoc, DirectChildWinsOverDeeperOneAndEarlierSubtreeOverLater)
{
    CXmlDoc doc;
    Load(doc, "<r><a><x>1</x></a><x>2</x><b><x>3</x></b></r>");
    EXPECT_EQ(doc.GetRoot().GetChild("x").GetUIntValue(0), 2u);
    Load(doc, "<r><a><b><x>1</x></b></a><c><x>2</x></c></r>");
    EXPECT_EQ(doc.GetRoot().GetChild("x").GetUIntValue(0), 1u);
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
    auto subset = [&](int closing) { return "<!DOCTYPE r [" + levels(closing, "", "</x>") + "]>"; };
    const std::string odd =
        "<?> <a/> ?><!--> <a> --><![CDATA[ <a> ]]><!x <a>><!DOCTYPE r [<!ENTITY e \"<a>\">]>";
    const struct
    {
        const char* sName;
        std::string text;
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
    file.write("\xEF\xBB\xBF<cpu><!-- c --><reg>0x20</reg></cpu>");
    file.close();
    CXmlDoc doc;
    doc.LoadFile(path.toLocal8Bit().constData());
    ASSERT_FALSE(doc.GetRoot().IsNull());
    EXPECT_STREQ(doc.GetRoot()->name(), "cpu");
    EXPECT_EQ(doc.GetRoot().GetChild("reg").GetUIntValue(0), 32u);
    doc.LoadFile(dir.filePath(QStringLiteral("missing.xml")).toLocal8Bit().constData());
    EXPECT_TRUE(doc.GetRoot().IsNull());
}

TEST(XmlNode, ChildCountAndNewNodes)
{
    CXmlDoc doc;
    Load(doc, "<r>text<a/><b>1</b></r>");
    EXPECT_EQ(doc.GetRoot().GetChildCount(), 3u);
    EXPECT_EQ(CXmlNode().GetChildCount(), 0u);

    std::string name = "Speed";
    std::string value = "0x10";
    const CXmlNode added = doc.AddNode(name.c_str(), value.c_str());
    name[0] = 'X';
    value[2] = '2';
    ASSERT_FALSE(added.IsNull());
    EXPECT_STREQ(added->name(), "Speed");
    EXPECT_EQ(added.GetUIntValue(0), 16u);
    doc.GetRoot()->append_node(added.GetNode());
    EXPECT_EQ(doc.GetRoot().GetChild("Speed").GetNode(), added.GetNode());
    EXPECT_TRUE(doc.AddNode(nullptr, "v").IsNull());
    EXPECT_EQ(doc.AddNode("empty", nullptr).GetUIntValue(3), 3u);
}

} // namespace
