/*
 * Reads and writes one named XML section of the settings text: Find parses it, GetNumber and
 * GetText read its elements, and Print builds a section from values such as those of HexText and
 * FlagText. The found node belongs to the caller's document, which must outlive it.
 */
#include "gui/dialogs/SettingsSection.h"

#include <cstring>

namespace SettingsSection {

CXmlNode Find(CXmlDoc& doc, const QString& text, const char* name)
{
    const QByteArray data = text.toUtf8();
    doc.LoadData(data.constData(), U32(data.size()));
    const CXmlNode root = doc.GetRoot();
    if (root.IsNull()) return root;
    // The lengths are compared first, since strncmp alone would take a root "Foo" for the section
    // "FooBar".
    if (root->name_size() == strlen(name) && strncmp(root->name(), name, root->name_size()) == 0) return root;
    return root.GetChild(name);
}

U32 GetNumber(CXmlNode section, const char* name, U32 defaultValue)
{
    // A null section gives the default, so a failed Find needs no check.
    return section.IsNull() ? defaultValue : section.GetChild(name).GetUIntValue(defaultValue);
}

QString GetText(CXmlNode section, const char* name)
{
    const CXmlNode node = section.IsNull() ? CXmlNode() : section.GetChild(name);
    return node.IsNull() ? QString() : QString::fromUtf8(node->value(), qsizetype(node->value_size()));
}

QByteArray HexText(U32 value)
{
    // 26 gives "0x1A"; only the digits are upper-cased.
    return value >= 0x80000000u ? QByteArray() : "0x" + QByteArray::number(value, 16).toUpper();
}

QByteArray FlagText(bool on)
{
    return on ? QByteArrayLiteral("0x1") : QByteArrayLiteral("0x0");
}

QString Print(const char* name, std::initializer_list<std::pair<const char*, QByteArray>> children)
{
    CXmlDoc doc;
    const CXmlNode section = doc.AppendNode(CXmlNode(), name, nullptr);
    if (section.IsNull()) return QString();
    for (const auto& [child, value] : children)
        doc.AppendNode(section, child, value.constData());
    return QString::fromUtf8(CXmlDoc::Print(section));
}

} // namespace SettingsSection
