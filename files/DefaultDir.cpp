#include "app/App.h"
#include "files/TvFile.h"

#include <QDir>
#include <QFileInfo>

namespace App {

// Lives beside the file-kind tests it uses rather than in the app library below them.
QString GetDefaultDirOfFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile()) {
        const QString dir = info.canonicalPath();
        if (!dir.isEmpty() && QDir(dir).exists()) return dir;
    }
    if (TvFile::IsSvdFile(path)) return GetPeripheralsDir();
    if (TvFile::IsDocFile(path)) return GetDocDir();
    if (TvFile::IsPluginFile(path)) return GetPluginDir();
    return GetAppDir();
}

} // namespace App
