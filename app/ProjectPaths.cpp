/*
 * Keeps the project and program paths in one record under a mutex; getters return copies, so a
 * caller's text survives a later change by another thread.
 */
#include "app/ProjectPaths.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <mutex>

namespace {

struct Paths
{
    std::mutex mutex;
    QString project;
    QString projectDir; // cached per project path
    QString program;
};

Paths& GetPaths()
{
    static Paths paths;
    return paths;
}

} // namespace

namespace App {

QString GetProjectFilePath()
{
    Paths& p = GetPaths();
    QMutexLocker lock(&p.mutex);
    return p.project;
}

QString GetProjectDirectory()
{
    Paths& p = GetPaths();
    QMutexLocker lock(&p.mutex);
    return p.projectDir;
}

QString GetProgramFilePath()
{
    Paths& p = GetPaths();
    QMutexLocker lock(&p.mutex);
    return p.program;
}

void SetProjectFilePath(const QString& path)
{
    Paths& p = GetPaths();
    QMutexLocker lock(&p.mutex);
    p.project = path;
    // canonicalPath() consults the file system and is empty for a directory that does not exist,
    // so the result reflects the moment the path was set.
    p.projectDir = path.isEmpty() ? QString() : QFileInfo(path).absoluteDir().canonicalPath();
}

void SetProgramFilePath(const QString& path)
{
    Paths& p = GetPaths();
    QMutexLocker lock(&p.mutex);
    p.program = path;
}

} // namespace App
