#include "gui/main/RecentProjects.h"

#include <QFileInfo>

namespace RecentProjects {

QStringList Add(QStringList list, const QString& oldPath, const QString& newPath)
{
    if (!oldPath.isEmpty() && list.contains(oldPath)) {
        // Only whole entries are renamed: another project's path may hold the old one as a part.
        for (QString& entry : list)
            if (entry == oldPath) entry = newPath;
    } else if (!list.contains(newPath)) {
        if (list.size() >= kMaxEntries) list.removeLast();
        list.prepend(newPath);
    }
    list.removeAll(newPath);
    list.prepend(newPath);
    return list;
}

QStringList KeepExisting(const QStringList& list)
{
    QStringList kept;
    for (const QString& path : list) {
        if (!path.toLower().endsWith(QStringLiteral(".tvdebug"))) continue;
        const QFileInfo info(path);
        if (info.exists() && info.isFile()) kept.append(path);
    }
    return kept;
}

} // namespace RecentProjects
