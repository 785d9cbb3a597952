/*
 * Describes one source file by what the disk and the loaded program say about it. The constructor
 * collects names, type, address span and code counts once, and the status and tooltip texts are
 * made from them. The number of lines is not collected here: the tooltip takes it from the source
 * window's record of the same path.
 */
#include "gui/source/SrcFile.h"

#include "app/ValueText.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "gui/framework/ToolTip.h"
#include "gui/source/SourceWindow.h"

#include <QStringList>

CSrcFile::CSrcFile(const QString& path)
{
    // An empty path leaves the members at their defaults.
    if (path.isEmpty()) return;
    this->path = path;
    fileNo = ElfWrap::HashFileName(path);
    exists = TvFile::IsFile(path);
    fileName = TvFile::GetFileName(path);
    const QString origin = TvFile::GetAliasOrigin(path);
    originName = TvFile::GetFileName(origin.isEmpty() ? path : origin);
    suffix = TvFile::GetExtension(fileName).toLower();
    // The program's sources without an extension are the C++ library's headers.
    typeText = TvFile::GetFileTypeText(suffix.isEmpty() && IsProgramSource(path) ? QStringLiteral("hpp") : suffix)
                   .toLower();
    const CAddrRange span = ElfWrap::GetFileSpan(fileNo);
    startAddr = span.start;
    endAddr = span.GetEnd();
    instCount = U32(ElfWrap::GetFileInstrCount(fileNo));
    codeLineCount = U32(ElfWrap::GetFileCodeLineCount(fileNo));
}

// The path found under the hash is compared too, so an unknown file or a shared hash does not
// count.
bool CSrcFile::IsProgramSource(const QString& path)
{
    return !path.isEmpty() &&
           ElfWrap::GetFilePath(ElfWrap::HashFileName(path)).compare(path, Qt::CaseInsensitive) == 0;
}

QString CSrcFile::GetStatusText() const
{
    // A missing file is reported as such even if the program has code from it.
    if (!exists) return QStringLiteral("missing");
    return HasCode() ? QStringLiteral("compiled") : QStringLiteral("included");
}

QString CSrcFile::GetToolTipText() const
{
    QStringList names{QStringLiteral("Type"), QStringLiteral("Status")};
    QStringList values{typeText, GetStatusText()};
    const U32 openLines = GetOpenLineCount();
    if (openLines > 0) {
        names << QStringLiteral("Lines");
        values << QString::number(openLines);
    }
    if (HasCode()) {
        // A span from 0x8000100 to 0x8000180 shows as "0x80 (128)".
        const U32 size = endAddr - startAddr;
        names << QStringLiteral("Address") << QStringLiteral("Bytes") << QStringLiteral("Instructions");
        values << QString::asprintf("%s%X", "0x", startAddr)
               << QString::asprintf("%s%X (%u)", "0x", size, size)
               << CUtil::FormatUInt(instCount, true, kThousandsSeparator);
    }
    // The tooltip object is shared, so title and lines are both replaced before its text is read.
    CToolTip* tip = CToolTip::GetInstance();
    tip->title = fileName;
    tip->SetLines(names, values);
    return tip->GetText();
}

U32 CSrcFile::GetOpenLineCount() const
{
    if (path.isEmpty()) return 0;
    // The window also finds a file by its name alone; only this path's record counts.
    const CSrcFile& open = CSourceWindow::GetInstance()->GetFile(path);
    return open.path.compare(path, Qt::CaseInsensitive) == 0 ? open.lineCount : 0;
}
