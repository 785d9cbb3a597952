#pragma once

#include "app/Types.h"

#include <QString>
#include <QStringList>

#include <memory>

// A C type as the expression language sees it: base type, qualifiers in front of it, pointer
// and array declarators, and its size on the 32-bit target. Only the C base types are known;
// structures, unions, enumerations and typedef names have no metatype and no size of their own.
// The metatype is a basic type id (BASIC_TYPE), -1 for none.
class CTypeDesc
{
public:
    CTypeDesc() = default;
    // Parses a declaration such as "const char *", "int [4][8]" or "struct point".
    explicit CTypeDesc(const QString& text);
    // The scalar type of a basic type id, named by its C name in short form ("uint").
    explicit CTypeDesc(int metaType);

    // The descriptor of a text or basic type id, parsed once and shared.
    static std::shared_ptr<const CTypeDesc> Shared(const QString& text);
    static std::shared_ptr<const CTypeDesc> Shared(int metaType);

    // Always 0: every text leaves a usable descriptor.
    int Parse(const QString& text);

    // The declaration text with every "*" written as the dereference operator's text.
    QString GetTypeName() const { return m_typeName; }
    QString GetBaseName() const { return m_baseName; }
    QStringList GetModifiers() const { return m_modifiers; }
    // From the right end of the text to the left: the last entry is the leftmost declarator.
    QStringList GetDeclarators() const { return m_declarators; }
    int GetMetaType() const { return m_metaType; }
    U32 GetArraySize() const { return m_arraySize; }

    bool IsPointer() const;
    bool IsArray() const;
    bool IsSigned() const;
    bool IsInteger() const;
    int GetSize() const { return m_size; }
    // The size of the base type alone: an array element or a pointed-to base type.
    int GetElementSize() const;

    // The short C name of a basic type id ("uint", "long long"), as the type texts write it.
    static QString NormalizedTypeName(int metaType);
    // The size of a basic type id on the target; 0 for ids that name no C base type.
    static int GetMetaTypeSize(int metaType);
    static bool IsQualifier(const QString& word);

private:
    void ParseModifiers(const QStringList& tokens);
    static QString ParseBaseName(const QStringList& tokens);
    void ParseDeclarators(const QStringList& tokens);
    void ParseMetaType(const QStringList& tokens);
    void ParseArraySize();
    int ComputeSize() const;

    int m_size = 0;
    int m_metaType = -1;
    QString m_typeName;
    QString m_baseName;
    QStringList m_modifiers;
    QStringList m_declarators;
    U32 m_arraySize = 0;
};
