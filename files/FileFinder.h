#pragma once

#include <QMap>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <mutex>

// Turns paths from debug information, projects and the command line into paths that exist on
// this machine: path macros, file aliases, path substitutes, root paths and search directories.
namespace TvFile {

// What the caller knows a name to stand for. By its extension alone a name without one is a
// plugin's, so a source file the debug information names, such as the C++ library's header
// "vector", is looked up as a source only where the caller says it is one.
enum class NameKind
{
    ByExtension,
    Source,
};

class CFileFinder
{
public:
    void Clear();
    void AddRootPath(const QString& path);
    void AddSearchPath(const QString& path);
    void AddFileAlias(const QString& path, const QString& alias);
    void AddPathSubstitute(const QString& from, const QString& to);

    QString ApplyFileAliases(const QString& path) const;     // null when no alias applies
    QString ApplyPathSubstitutes(const QString& path) const; // null when there are no substitutes
    QString GetAliasOrigin(const QString& path) const;
    QString ResolvePath(const QString& path, NameKind kind = NameKind::ByExtension);
    // The same lookup with nothing logged or recorded, so a later ResolvePath of the path still
    // reports its outcome once.
    QString ResolvePathQuietly(const QString& path, NameKind kind = NameKind::ByExtension);
    // ResolvePathQuietly of each path in one pass: within the pass a directory found missing is
    // not looked into again, so that the answers are those of one path at a time as long as the
    // file system does not change meanwhile.
    QStringList ResolvePathsQuietly(const QStringList& paths, NameKind kind = NameKind::ByExtension);
    // Whether each path is a file, found the same way.
    static QList<bool> AreFiles(const QStringList& paths);

    QStringList GetRootPaths() const;
    QStringList GetSearchPaths() const;

private:
    enum class Kind
    {
        Source,
        RegisterDescription,
        Plugin,
        DataFile,
        Project,
        Document,
    };

    class CPathProbe;

    static Kind KindOf(const QString& path, NameKind nameKind);
    // Whether the path exists / is a file, asked of the file system or, in a pass of
    // ResolvePathsQuietly, of the pass's probe.
    bool Exists(const QString& path) const;
    bool IsFileHere(const QString& path) const;
    QString LookupRelative(const QString& path, bool allowCurrentDir);
    QString LookupInDirectories(const QString& name, const QStringList& directories);
    QStringList PlacesOf(Kind kind) const;
    QString ResolveKind(const QString& path, Kind kind);
    QString ResolveName(const QString& path, Kind kind);
    QString Resolve(const QString& path, NameKind kind, bool report);
    QString ResolveLocked(const QString& path, NameKind kind, bool report);
    void Report(const QString& requested, const QString& result);
    QString ApplySubstitutesLocked(const QString& path) const;
    QString ApplyAliasesLocked(const QString& path) const;

    mutable std::mutex m_mutex;
    QMap<QString, QString> m_fileAliases;     // aliased path (expanded) -> alias (expanded, clean)
    QMap<QString, QString> m_pathSubstitutes; // part (expanded, clean) -> replacement
    QMap<QString, bool> m_reportedPaths;
    QStringList m_searchDirectories;
    QStringList m_rootPaths;
    bool m_foundInProjectDir = false;
    CPathProbe* m_probe = nullptr; // set during a pass of ResolvePathsQuietly
};

CFileFinder& GetFileFinder();
void ClearFileFinder();
void AddRootPath(const QString& path);
void AddSearchPath(const QString& path);
void AddFileAlias(const QString& path, const QString& alias);
void AddPathSubstitute(const QString& from, const QString& to);

// Plugins, Plugins/OS and Plugins/Core below the application directory.
QStringList GetPluginFolders();
// The canonical path of the plugin file a name stands for, inside the application's plugin folder:
// an absolute path only when it lies inside that folder, any other name by its file name in the
// plugin folders. No alias, substitute, search path, project or current directory is used, and a
// link that leads outside the folder is refused. Empty when there is none, with the reason.
QString FindPluginFile(const QString& name, QString* reason = nullptr);

// The expansion of one macro name such as "$(ConfigDir)": its directory and one "/"; empty for
// an unknown name.
QString GetMacroPath(const QString& macro);
QString ExpandMacros(const QString& path);
QString ApplyFileAliases(const QString& path);
QString ApplyPathSubstitutes(const QString& path);
QString GetAliasOrigin(const QString& path);
QString ResolvePath(const QString& path, NameKind kind = NameKind::ByExtension);
// For callers that resolve many names at once (every source file of a program) and sum up what
// is missing in one line; the file is reported when it is opened.
QString ResolvePathQuietly(const QString& path, NameKind kind = NameKind::ByExtension);
QStringList ResolvePathsQuietly(const QStringList& paths, NameKind kind = NameKind::ByExtension);
QList<bool> AreFiles(const QStringList& paths);

} // namespace TvFile
