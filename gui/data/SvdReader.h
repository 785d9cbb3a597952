#pragma once

#include "app/XmlNode.h"
#include "gui/data/RegItem.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// The element readers of the register description files (device description files and our CPU
// register description files, one vocabulary). Elements are looked up among the direct children
// only, names compared without regard to case except where a caller asks for the exact name.

// While one lives, the texts read on its thread (SvdText) share one string per equal short text,
// so that the names and descriptions repeated over a file's registers and fields are decoded
// and stored once.
class CSvdTextShare
{
public:
    CSvdTextShare();
    ~CSvdTextShare();
    CSvdTextShare(const CSvdTextShare&) = delete;
    CSvdTextShare& operator=(const CSvdTextShare&) = delete;

    QString Get(const char* text, size_t size);

private:
    static constexpr size_t kShortText = 64;
    static constexpr qsizetype kMaxTexts = 65536;
    CSvdTextShare* m_outer;
    QHash<QByteArray, QString> m_texts;
};

// The first direct child element of that name, or null.
CXmlNode SvdChild(CXmlNode node, const char* name, bool exactCase = false);
// The element's text.
QString SvdText(CXmlNode node);
// The child's text into target; false, target unchanged, when there is no such child.
bool SvdReadText(QString* target, CXmlNode node, const char* name);

// A number: "+" ignored, a k/M/G/T multiplier (powers of 1000), "#" binary, else the C forms
// (0x hexadecimal, leading 0 octal, decimal) of 32 bits. True when the child was read; a child
// that is no number sets target to 0; an absent or empty one leaves it alone.
bool SvdParseNumber(U64* target, CXmlNode node, const char* name, bool exactCase = false);
// A flag: a C-form 32-bit number other than 0. False for an absent child or no number.
bool SvdReadFlag(CXmlNode node, const char* name);

// name, description, access and type.
void SvdReadItemCommon(RegItem* item, CXmlNode node);
// The word's code, or the current one for an unknown word.
U32 SvdAccessOf(QStringView word, U32 current);
U32 SvdReadActionOf(QStringView word);
U32 SvdWriteValuesOf(QStringView word, U32 current);
void SvdReadWriteConstraint(RegWriteConstraint* constraint, CXmlNode node);
// readAction and modifiedWriteValues of a register or field.
void SvdReadSideEffects(U32* readAction, U32* modifiedWriteValues, CXmlNode node);

// The mask of width bits from lsb, kept to 32 bits; 0 from lsb 32 on.
U32 SvdFieldMask(U64 width, U64 lsb);
// lsb, width and mask from the field's bit range elements; the warning "64 bit field masks are
// not supported" for a width or lsb above 32.
void SvdReadBitRange(RegField* field, CXmlNode node);
void SvdReadEnumeratedValues(RegField* field, CXmlNode node);
// name, description, access, type, bit range, enumerated values, write constraint, read action
// and write rule.
void SvdReadField(RegField* field, CXmlNode node);
// The index texts of an array: "first-last" as decimal numbers, else comma-separated texts. At most
// limit entries are made.
QStringList SvdReadDimIndex(const QString& text, int limit);
