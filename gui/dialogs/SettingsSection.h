#pragma once

#include "app/Types.h"
#include "app/XmlDoc.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <utility>

// The sections of the probe settings text that the interface dialogs read and write.
namespace SettingsSection {

// Parses the text into the document and finds the section: the root itself when it is the
// section, else the first element of that name below the root (its children first). Null when
// the text does not parse or has no such section.
CXmlNode Find(CXmlDoc& doc, const QString& text, const char* name);
// The value of the section's element of that name, read as a C number; the default when the
// element is missing or is no number.
U32 GetNumber(CXmlNode section, const char* name, U32 defaultValue);
// The element's text; empty when it is missing.
QString GetText(CXmlNode section, const char* name);
// "0x" and upper-case hexadecimal digits; empty from 0x80000000 on.
QByteArray HexText(U32 value);
// "0x1" or "0x0".
QByteArray FlagText(bool on);
// The section with one text element per child, in order, printed as the probe settings are.
QString Print(const char* name, std::initializer_list<std::pair<const char*, QByteArray>> children);

} // namespace SettingsSection
