#pragma once

#include <QString>
#include <QStringList>

// The list of recently opened projects kept by the main window: absolute paths, newest first.
// Paths are compared exactly, so the same file named in another letter case is another entry.
namespace RecentProjects {

constexpr int kMaxEntries = 4;

// The list after a project was opened (oldPath empty) or saved under a new name (the entry of
// oldPath becomes newPath): newPath stands first and once; a new entry pushes the oldest out of a
// full list. Entries are not checked here.
QStringList Add(QStringList list, const QString& oldPath, const QString& newPath);
// The entries that end in the project suffix (any letter case) and name an existing regular
// file, in their order.
QStringList KeepExisting(const QStringList& list);

} // namespace RecentProjects
