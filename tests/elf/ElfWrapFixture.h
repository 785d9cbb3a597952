#pragma once

// An ElfWrap test that opens one fixture program with the repository as the source root and
// closes it again, with helpers to find symbols and to add line mappings of its own.

#include "elf/ElfWrapState.h"

#include "files/FileFinder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstring>

class ElfWrapFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    }
    void TearDown() override
    {
        ElfWrap::Close();
        TvFile::ClearFileFinder();
    }

    static QString FixturePath(const char* name)
    {
        return QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(name) + QStringLiteral(".elf");
    }
    static bool OpenFixture(const char* name) { return ElfWrap::Open(FixturePath(name)) == 0; }

    // The lines of a text file of the test folder, without empty ones.
    static QStringList DataLines(const QString& relPath)
    {
        QFile file(QStringLiteral(ZELVO_SOURCE_DIR "/tests/elf/") + relPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relPath.toStdString();
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty()) lines.append(line.trimmed());
        }
        return lines;
    }

    static U32 FileId(const char* name) { return ElfWrap::GetFileIndexByName(QLatin1String(name)); }

    static ELF_SYM_HANDLE ElfSym(const char* name)
    {
        ELF_FILE* file = ElfWrap::State().file;
        for (U32 i = 0; i < ELF_GetSymCnt(file); i++) {
            const char* n = ELF_GetSymStrName(file, i);
            if (n && strcmp(n, name) == 0) return ELF_GetSymHandle(file, i);
        }
        return 0;
    }

    static QStringList Names(const QSymHandles& handles)
    {
        QStringList names;
        for (ELF_SYM_HANDLE h : handles)
            names.append(h ? ElfWrap::GetSymQualifiedName(h, false) : QStringLiteral("0"));
        return names;
    }

    // A line mapping of the test's own, as Open would have added it.
    static void AddMapping(U32 addr, const CSrcLoc& loc)
    {
        ElfWrap::CElfWrapState& s = ElfWrap::State();
        s.srcLocsByAddr.insert(addr, loc);
        s.addrsBySrcLine.insert(ElfWrap::CSrcLineKey(loc), addr);
        // The per-file line lists are made again from the changed table.
        s.codeLinesByFile.clear();
        s.codeLinesMade = false;
        if (!s.lineAddrList.contains(addr)) {
            s.lineAddrList.append(addr);
            std::sort(s.lineAddrList.begin(), s.lineAddrList.end());
        }
    }
};

// Addresses a, a + step, ... below end.
inline QList<U32> Steps(U32 start, U32 end, U32 step)
{
    QList<U32> list;
    for (U32 a = start; a < end; a += step)
        list.append(a);
    return list;
}
