#pragma once

// Symbol items from the fixture programs, and a door to the fields the texts are made from.
#include "expr/Symbol.h"

#include "QtPrint.h"
#include "device/CallStack.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

class CSymbolTestAccess
{
public:
    static void SetBitField(CSymbol& item, U32 offset, U32 width)
    {
        item.m_bitOffset = offset;
        item.m_bitWidth = width;
    }
    static void SetConstant(CSymbol& item, const QString& text) { item.m_constText = text; }
    static void SetEnumName(CSymbol& item, U32 value, const QString& name)
    {
        item.m_enumNames.insert(value, name);
    }
    static void SetTypeCode(CSymbol& item, U32 code) { item.m_typeCode = code; }
    static void SetSize(CSymbol& item, U32 size) { item.m_size = size; }
    // Caches a child as if it had been built from debug information.
    static CSymbol& AddChild(CSymbol& owner, int index, const QString& name, const QString& typeText)
    {
        const ELF_SYM_LOC loc = MakeSymLoc(ELF_LOC_PARENT_LOC);
        auto child = std::make_unique<CSymbol>(0, name, typeText, &loc, 4, 0, U32(index), &owner);
        return owner.Store(index, std::move(child));
    }
    static void SetArray(CSymbol& item, const ELF_ARRAY_INFO& info)
    {
        item.m_array = info;
        item.m_childCount = I32(info.elemCnt);
    }
};

// Ends a test that unwound a halted program: its frames go, as the call-stack window drops them on
// disconnect, then the program closes. A later test would otherwise resolve frame-relative
// locations in this program's frames.
inline void CloseUnwoundProgram()
{
    CCallStack::GetInstance()->ClearFrames();
    ElfWrap::Close();
}

// An item without debug information: name, type text, size and location.
inline CSymbol PlainItem(const QString& name, const QString& typeText, U32 size, const ELF_SYM_LOC& loc,
                         bool isSigned = false)
{
    return CSymbol(0, name, typeText, &loc, size, isSigned ? 1 : 0, 0, nullptr);
}

inline QByteArray ByteList(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values) {
        bytes.append(char(v));
    }
    return bytes;
}

// A global of the open program as the globals window creates it.
inline CSymbol GlobalItem(const char* name)
{
    const ELF_SYM_HANDLE h = ElfWrap::FindSymbolByName(QLatin1String(name), true, false, false, false);
    EXPECT_NE(h, 0u) << name;
    return CSymbol(h, 0, 0);
}

// A fixture program opened with the repository as the source root.
class SymbolFixture : public ::testing::Test
{
protected:
    void TearDown() override { ElfWrap::Close(); }

    static bool Open(const QString& name)
    {
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        return ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + name + QStringLiteral(".elf")) == 0;
    }
    static CSymbol Global(const char* name) { return GlobalItem(name); }
    static ELF_SYM_HANDLE Type(const char* name)
    {
        const ELF_SYM_HANDLE h = ElfWrap::FindSymbolByName(QLatin1String(name), false, false, true, false);
        EXPECT_NE(h, 0u) << name;
        return h;
    }

    // One line per item: path | name | type | size | location | kind letter.
    static QString Row(const CSymbol& item)
    {
        const char kind = item.GetKindChar();
        return QStringList{item.GetExpression(),   item.GetName(),
                           item.GetTypeText(),     item.GetSizeText(false),
                           item.GetLocationText(), kind ? QString(QChar(kind)) : QStringLiteral("-")}
            .join(QStringLiteral(" | "));
    }
    // The rows of the children first..last, built on the way.
    static QStringList ChildRows(CSymbol& item, int first, int last)
    {
        QStringList rows;
        for (int i = first; i <= last; ++i) {
            rows << Row(item.GetChild(i, true));
        }
        return rows;
    }
};
