/*
 * Turns file names as users and projects write them into paths on this machine. A CFileFinder
 * keeps root paths, search directories, aliases and substitutes behind one mutex. Resolving a name
 * expands its macros, applies an alias, then the substitutes; what is still relative is sorted by
 * kind and looked up in the directories that suit it, with relative plugin names confined to the
 * plugin folder. Methods ending in Locked, and the lookup helpers that read the tables, rely on
 * the caller holding the mutex. The free functions at the end work on one shared finder, so tables
 * should be filled before names are resolved.
 */
#include "files/FileFinder.h"

#include "app/App.h"
#include "app/Log.h"
#include "app/ProjectPaths.h"
#include "app/UTIL.h"
#include "files/FilePatterns.h"
#include "files/TvFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The macros in the order they are replaced.
const char* const MACROS[] = {"$(DocDir)",       "$(PluginDir)",     "$(ProjectDir)",
                              "$(InstallDir)",   "$(ExecutableDir)", "$(AppDir)",
                              "$(AppBundleDir)", "$(ConfigDir)",     "$(LibraryDir)"};

QString WithOneSlash(QString dir)
{
    // Strips every trailing slash first, so "dir//" becomes "dir/" and a lone "/" stays "/".
    while (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir + QLatin1Char('/');
}

QString JoinPath(const QString& dir, const QString& path)
{
    return dir + QLatin1Char('/') + path;
}

// The plugin file a name stands for (see FindPluginFile), inside root, the plugin folder's
// canonical path; isFile tells whether a path is a file.
template <class IsFile> QString FindPluginFileIn(const QString& name, QString* reason, const QString& root, IsFile isFile)
{
    QString why;
    QString found;
    QStringList candidates;
    if (name.isEmpty()) {
        why = QStringLiteral("no file name");
    } else if (root.isEmpty()) {
        why = QStringLiteral("the plugin folder does not exist");
    } else if (!TvFile::IsRelativePath(name)) {
        // An absolute name is taken as it stands, but must still pass the root check below.
        candidates << name;
    } else {
        // Only the file name of a relative path is used, so its directory part cannot steer the
        // search.
        for (const QString& dir : TvFile::GetPluginFolders())
            candidates << JoinPath(dir, TvFile::GetFileName(name));
    }
    for (const QString& candidate : std::as_const(candidates)) {
        if (!isFile(candidate)) continue;
        // The canonical path has its symbolic links resolved, so a link inside the folder that
        // points elsewhere is judged by its target.
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        // The added slash keeps a sibling out: with root "/opt/plugins", "/opt/plugins2/a.js" does
        // not match.
        if (canonical.startsWith(root + QLatin1Char('/'))) {
            found = canonical;
            break;
        }
        // Kept only if no later candidate fits; a success clears the reason.
        why = QStringLiteral("the file lies outside the plugin folder");
    }
    if (found.isEmpty() && why.isEmpty()) why = QStringLiteral("no such file in the plugin folder");
    if (reason) *reason = found.isEmpty() ? why : QString();
    return found;
}

QString PluginRoot()
{
    // Empty when the folder does not exist, which FindPluginFileIn reports as its own reason.
    return QFileInfo(App::GetPluginDir()).canonicalFilePath();
}

void LogPathLine(const char* format, const QString& first, const QString& second = QString())
{
    char line[App::kLogLineMax + 1];
    // The test is for null, not empty: format needs one %s when second is left out and two when it
    // is given, even as an empty string.
    if (second.isNull())
        UTIL_snprintf(line, sizeof(line), format, first.toUtf8().constData());
    else
        UTIL_snprintf(line, sizeof(line), format, first.toUtf8().constData(), second.toUtf8().constData());
    App::LogMessage(line, MSG_INFO | MSG_TO_ALL);
}

} // namespace

namespace TvFile {

// ---------------------------------------------------------------------------------------------
// Macros

QString GetMacroPath(const QString& macro)
{
    // The comparison is case-sensitive, so ExpandMacros passes the spelling from MACROS, not the
    // one found in the text. An unknown macro gives a null string; a known one gives a directory
    // ending in exactly one slash.
    QString dir;
    if (macro == QLatin1String("$(DocDir)"))
        dir = App::GetDocDir();
    else if (macro == QLatin1String("$(ConfigDir)"))
        dir = App::GetConfigDir();
    else if (macro == QLatin1String("$(LibraryDir)"))
        dir = App::GetLibDir();
    else if (macro == QLatin1String("$(PluginDir)"))
        dir = App::GetPluginDir();
    else if (macro == QLatin1String("$(ExecutableDir)") || macro == QLatin1String("$(InstallDir)"))
        dir = App::GetAppDir();
    else if (macro == QLatin1String("$(AppBundleDir)"))
        dir = App::GetAppBundleDir();
    else if (macro == QLatin1String("$(AppDir)"))
        dir = GetCanonicalPath(App::GetProgramFilePath());
    else if (macro == QLatin1String("$(ProjectDir)"))
        dir = App::GetProjectDirectory();
    else
        return QString();
    return WithOneSlash(dir);
}

QString ExpandMacros(const QString& path)
{
    if (!path.contains(QLatin1Char('$'))) return path;
    QString result = path;
    // With the document folder "/opt/doc", "$(docdir)/a.pdf" matches nine characters plus the
    // slash after them and becomes "/opt/doc/a.pdf". An expansion is itself searched for the
    // macros that come later in the list.
    for (const char* macro : MACROS) {
        const QString name = QLatin1String(macro);
        qsizetype at = result.indexOf(name, 0, Qt::CaseInsensitive);
        if (at < 0) continue;
        const QString expansion = GetMacroPath(name);
        while (at >= 0) {
            // The expansion ends in "/", so a separator written after the macro is not doubled.
            qsizetype length = name.size();
            if (at + length < result.size() &&
                (result[at + length] == QLatin1Char('/') || result[at + length] == QLatin1Char('\\')))
                ++length;
            result.replace(at, length, expansion);
            // The search goes on behind the inserted text, so an expansion that contains its own
            // macro cannot loop forever.
            at = result.indexOf(name, at + expansion.size(), Qt::CaseInsensitive);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Tables

void CFileFinder::Clear()
{
    QMutexLocker lock(&m_mutex);
    m_rootPaths.clear();
    m_fileAliases.clear();
    m_pathSubstitutes.clear();
    m_searchDirectories.clear();
    // Forgetting the reported paths lets the same names be logged again after a reload of the
    // tables.
    m_reportedPaths.clear();
    m_foundInProjectDir = false;
}

void CFileFinder::AddRootPath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    QString root = CleanPath(ExpandMacros(path));
    if (root.isEmpty()) return;
    if (IsRelativePath(root)) {
        // A relative root is looked up at once, against the roots added before it, the project,
        // application and program directories and the current directory. The order of calls
        // therefore matters. Without a hit it is stored as written.
        const QString hit = LookupRelative(root, true);
        if (!hit.isEmpty()) root = hit;
    }
    m_rootPaths.append(root);
}

void CFileFinder::AddSearchPath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    // A relative search directory stays relative here; LookupInDirectories looks it up at each
    // use, so it follows roots added later.
    const QString dir = CleanPath(ExpandMacros(path));
    if (!dir.isEmpty()) m_searchDirectories.append(dir);
}

void CFileFinder::AddFileAlias(const QString& path, const QString& alias)
{
    QMutexLocker lock(&m_mutex);
    // The key is expanded but not cleaned, which is why ApplyAliasesLocked also compares a cleaned
    // form of it. Adding the same key again replaces its alias.
    m_fileAliases.insert(ExpandMacros(path), CleanPath(ExpandMacros(alias)));
}

void CFileFinder::AddPathSubstitute(const QString& from, const QString& to)
{
    QMutexLocker lock(&m_mutex);
    const QString part = CleanPath(ExpandMacros(from));
    // An empty part would match between every two characters.
    if (part.isEmpty()) return;
    m_pathSubstitutes.insert(part, CleanPath(ExpandMacros(to)));
}

QStringList CFileFinder::GetRootPaths() const
{
    QMutexLocker lock(&m_mutex);
    return m_rootPaths;
}

QStringList CFileFinder::GetSearchPaths() const
{
    QMutexLocker lock(&m_mutex);
    return m_searchDirectories;
}

QString CFileFinder::ApplyFileAliases(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return ApplyAliasesLocked(path);
}

QString CFileFinder::ApplyAliasesLocked(const QString& path) const
{
    // A null result means that no alias applies, and ResolveLocked then keeps its path.
    if (m_fileAliases.isEmpty()) return QString();
    const QString cleaned = CleanPath(path);
    for (auto it = m_fileAliases.cbegin(); it != m_fileAliases.cend(); ++it) {
        if (it.key().compare(path, Qt::CaseInsensitive) == 0 ||
            CleanPath(it.key()).compare(cleaned, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QString();
}

QString CFileFinder::ApplyPathSubstitutes(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return ApplySubstitutesLocked(path);
}

QString CFileFinder::ApplySubstitutesLocked(const QString& path) const
{
    // Null comes back only for an empty table. Otherwise the result is the cleaned path, even when
    // no substitute matched.
    if (m_pathSubstitutes.isEmpty()) return QString();
    QString result = CleanPath(path);
    // Each substitute works on the result of the one before and matches anywhere in the text, not
    // just at the start. With "/build" mapped to "/home/src", "/build/main.c" becomes
    // "/home/src/main.c".
    for (auto it = m_pathSubstitutes.cbegin(); it != m_pathSubstitutes.cend(); ++it)
        result.replace(it.key(), it.value(), Qt::CaseInsensitive);
    return CleanPath(ExpandMacros(result));
}

QString CFileFinder::GetAliasOrigin(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    // The reverse of ApplyFileAliases, but with two differences: the path is compared without
    // being cleaned first, and a path that is no alias target comes back unchanged instead of
    // null.
    for (auto it = m_fileAliases.cbegin(); it != m_fileAliases.cend(); ++it) {
        if (it.value().compare(path, Qt::CaseInsensitive) == 0) return it.key();
    }
    return path;
}

// ---------------------------------------------------------------------------------------------
// Lookups

// The file-system questions of one pass over many paths. A path is reached through its
// directories one after another: where one of them is missing (or cannot be searched), so is
// every path below it, and no further question about them is asked. Each answer is asked once.
class CFileFinder::CPathProbe
{
public:
    bool Exists(const QString& path)
    {
        auto known = m_exists.constFind(path);
        // Reachable calls Exists for the parent directories and so adds to m_exists before this
        // insert runs. The iterator is therefore taken from insert itself and not kept from the
        // earlier find.
        if (known == m_exists.cend()) known = m_exists.insert(path, Reachable(path) && QFileInfo::exists(path));
        return known.value();
    }

    bool IsFile(const QString& path)
    {
        auto known = m_isFile.constFind(path);
        // Going through Exists first lets a missing directory answer for the files below it
        // without another file-system call.
        if (known == m_isFile.cend()) known = m_isFile.insert(path, Exists(path) && QFileInfo(path).isFile());
        return known.value();
    }

    const QString& PluginRoot()
    {
        // A separate flag marks the answer as known, because an empty root is a valid answer and
        // must not be asked for again.
        if (!m_pluginRootKnown) m_pluginRoot = ::PluginRoot();
        m_pluginRootKnown = true;
        return m_pluginRoot;
    }

    const QString& ProgramDir()
    {
        if (!m_programDirKnown) m_programDir = GetCanonicalPath(App::GetProgramFilePath());
        m_programDirKnown = true;
        return m_programDir;
    }

private:
    // False where a directory on the path's way is missing.
    bool Reachable(const QString& path)
    {
        // Starts at index 1 to pass over the leading slash. For "/a/b/c.txt" it asks about "/a"
        // and then "/a/b"; the last part is left to the caller.
        for (qsizetype slash = path.indexOf(QLatin1Char('/'), 1); slash > 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
            // The second slash of a pair would only ask about the same directory again.
            if (path[slash - 1] == QLatin1Char('/')) continue;
            if (!Exists(path.left(slash))) return false;
        }
        return true;
    }

    QHash<QString, bool> m_exists;
    QHash<QString, bool> m_isFile;
    QString m_pluginRoot;
    bool m_pluginRootKnown = false;
    QString m_programDir;
    bool m_programDirKnown = false;
};

bool CFileFinder::Exists(const QString& path) const
{
    // The probe is set only while ResolvePathsQuietly runs; single lookups ask the file system
    // afresh, so they see files created in between.
    return m_probe ? m_probe->Exists(path) : QFileInfo::exists(path);
}

bool CFileFinder::IsFileHere(const QString& path) const
{
    return m_probe ? m_probe->IsFile(path) : IsFile(path);
}

CFileFinder::Kind CFileFinder::KindOf(const QString& path, NameKind nameKind)
{
    // The order decides for names that fit several patterns: the caller's wish for a source comes
    // first, and whatever fits nothing is a source too.
    if (nameKind == NameKind::Source) return Kind::Source;
    if (MatchesPatterns(path, QLatin1String(FilePatterns::kSource))) return Kind::Source;
    if (IsSvdFile(path)) return Kind::RegisterDescription;
    // Every extension found inside the pattern text counts, so a name without one is a plugin.
    if (IsPluginFile(path) || QLatin1String(FilePatterns::kPlugin).contains(GetExtension(path).toLower()))
        return Kind::Plugin;
    if (IsDataFile(path)) return Kind::DataFile;
    if (MatchesPatterns(path, QLatin1String(FilePatterns::kProject))) return Kind::Project;
    if (IsDocFile(path)) return Kind::Document;
    return Kind::Source;
}

QString CFileFinder::LookupRelative(const QString& path, bool allowCurrentDir)
{
    // The first directory that holds the path wins: roots in the order added, then the project,
    // application and program directories, and last the current one if allowed. The hit may be a
    // directory as well as a file, so callers that need a file test it again.
    QStringList dirs;
    for (const QString& root : std::as_const(m_rootPaths)) {
        if (!root.isEmpty()) dirs.append(root);
    }
    const QString projectDir = App::GetProjectDirectory();
    // The index the project directory is about to get: with two usable roots it is 2. A hit there
    // sets m_foundInProjectDir, which keeps Report silent; the same directory listed as a root is
    // met earlier and does not.
    const qsizetype projectIndex = projectDir.isEmpty() ? -1 : dirs.size();
    if (!projectDir.isEmpty()) dirs.append(projectDir);
    dirs.append(App::GetAppDir());
    if (!App::GetProgramFilePath().isEmpty())
        dirs.append(m_probe ? m_probe->ProgramDir() : GetCanonicalPath(App::GetProgramFilePath()));
    if (allowCurrentDir) dirs.append(App::GetCurrentDir());

    for (qsizetype i = 0; i < dirs.size(); ++i) {
        const QString& dir = dirs[i];
        // An empty directory would turn the path into one below the file-system root.
        if (dir.isEmpty()) continue;
        const QString candidate = JoinPath(dir, path);
        if (!Exists(candidate)) continue;
        if (i == projectIndex) m_foundInProjectDir = true;
        return CleanPath(candidate);
    }
    return QString();
}

QString CFileFinder::LookupInDirectories(const QString& name, const QStringList& directories)
{
    for (QString dir : directories) {
        if (IsRelativePath(dir)) dir = LookupRelative(dir, true);
        // An empty directory, including a relative one that LookupRelative did not find, leaves
        // the bare name to be tested.
        const QString candidate = dir.isEmpty() ? CleanPath(name) : CleanPath(JoinPath(dir, name));
        if (IsFileHere(candidate)) return candidate;
    }
    return QString();
}

QStringList CFileFinder::PlacesOf(Kind kind) const
{
    // The order is the priority. Register descriptions are taken from the configuration folders
    // before the search directories, documents from the search directories before the installed
    // ones.
    QStringList places;
    switch (kind) {
    case Kind::RegisterDescription: {
        const QString config = App::GetConfigDir();
        places << config << JoinPath(config, QStringLiteral("CPU"))
               << JoinPath(config, QStringLiteral("Peripherals")) << m_searchDirectories;
        break;
    }
    case Kind::Document:
        places << m_searchDirectories << App::GetDocDir()
               << JoinPath(App::GetAppBundleDir(), QStringLiteral("Doc"));
        break;
    default:
        places << m_searchDirectories;
        break;
    }
    return places;
}

QString CFileFinder::ResolveName(const QString& path, Kind kind)
{
    // Plugins are loaded and run: they come from the application's plugin folder only.
    if (kind == Kind::Plugin) {
        if (!m_probe) return FindPluginFile(path);
        // The same rule as FindPluginFile, with the root and the file tests answered from the
        // batch's probe.
        return FindPluginFileIn(path, nullptr, m_probe->PluginRoot(),
                                [this](const QString& candidate) { return m_probe->IsFile(candidate); });
    }
    QString found = path;
    if (IsRelativePath(found)) {
        const QString hit = LookupRelative(found, false);
        if (!hit.isEmpty()) found = hit;
    }
    if (IsFileHere(found)) return found;
    // Nothing fits the path as a whole, so its directories are dropped and just the file name is
    // searched for. Null means not found.
    return LookupInDirectories(GetFileName(path), PlacesOf(kind));
}

QString CFileFinder::ResolveKind(const QString& path, Kind kind)
{
    if (kind != Kind::RegisterDescription) return ResolveName(path, kind);
    // The extension is swapped, so a request for "dev.xml" or "dev.svd" tries "dev.svd" in every
    // place before "dev.xml" in any.
    const QString base = path.left(path.lastIndexOf(QLatin1Char('.')));
    const QString svd = ResolveName(base + QStringLiteral(".svd"), kind);
    if (!svd.isEmpty()) return svd;
    return ResolveName(base + QStringLiteral(".xml"), kind);
}

void CFileFinder::Report(const QString& requested, const QString& result)
{
    // Each requested name is logged at most once until Clear; the stored value only tells which
    // message it was.
    if (m_reportedPaths.contains(requested)) return;
    if (IsFile(result)) {
        // Nothing surprising to tell, and the name is not recorded, so a later different outcome
        // is still logged.
        if (result == requested || m_foundInProjectDir) return;
        LogPathLine("File path resolved: \"%s\" was found at \"%s\"", requested, result);
        m_reportedPaths.insert(requested, true);
    } else {
        LogPathLine("File not found: %s", requested);
        m_reportedPaths.insert(requested, false);
    }
}

QString CFileFinder::ResolvePath(const QString& path, NameKind kind)
{
    return Resolve(path, kind, true);
}

QString CFileFinder::ResolvePathQuietly(const QString& path, NameKind kind)
{
    return Resolve(path, kind, false);
}

QStringList CFileFinder::ResolvePathsQuietly(const QStringList& paths, NameKind kind)
{
    CPathProbe probe;
    QStringList results;
    results.reserve(paths.size());
    // One lock covers the whole batch, so the tables cannot change between paths and no other
    // thread resolves through this probe.
    QMutexLocker lock(&m_mutex);
    m_probe = &probe;
    for (const QString& path : paths)
        results.append(ResolveLocked(path, kind, false));
    // The probe lives on this stack frame; the pointer must be cleared before the lock is released
    // and the probe destroyed.
    m_probe = nullptr;
    return results;
}

QList<bool> CFileFinder::AreFiles(const QStringList& paths)
{
    // Works on its own probe and touches no table, so it needs no lock. The paths are tested as
    // given, without macros or aliases.
    CPathProbe probe;
    QList<bool> files;
    files.reserve(paths.size());
    for (const QString& path : paths)
        files.append(probe.IsFile(path));
    return files;
}

QString CFileFinder::Resolve(const QString& path, NameKind kind, bool report)
{
    if (path.isEmpty()) return QString();
    QMutexLocker lock(&m_mutex);
    return ResolveLocked(path, kind, report);
}

QString CFileFinder::ResolveLocked(const QString& path, NameKind nameKind, bool report)
{
    if (path.isEmpty()) return QString();
    // The order matters: aliases are compared with the expanded text, and substitutes then work on
    // the alias target. The null tests tell "nothing to apply" from a replacement.
    QString current = ExpandMacros(path);
    const QString aliased = ApplyAliasesLocked(current);
    if (!aliased.isNull()) current = aliased;
    const QString substituted = ApplySubstitutesLocked(current);
    if (!substituted.isNull()) current = substituted;

    QString result;
    if (!IsRelativePath(current)) {
        // An absolute path is final and is returned whether or not the file exists; Report makes
        // that test for itself.
        result = current;
    } else {
        current = CleanPath(current);
        const Kind kind = KindOf(current, nameKind);
        // A plugin name is not accepted just because such a file lies in the current directory; it
        // goes on to the plugin folder search.
        if (kind != Kind::Plugin && IsFileHere(current))
            result = current;
        else
            result = ResolveKind(current, kind);
    }
    // Logs the name as it was requested, before macros and aliases, and must run before the flag
    // is cleared.
    if (report) Report(path, result);
    // Left set, the flag would silence the message for the next path.
    m_foundInProjectDir = false;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Plugin files

QStringList GetPluginFolders()
{
    const QString plugins = QDir::cleanPath(App::GetPluginDir());
    // FindPluginFileIn tries these in order, so a file in the plugin folder itself hides one of
    // the same name in "OS" or "Core".
    return {plugins, JoinPath(plugins, QStringLiteral("OS")), JoinPath(plugins, QStringLiteral("Core"))};
}

QString FindPluginFile(const QString& name, QString* reason)
{
    // Uses no finder state, so ResolveName can call it with the mutex held. The result is the
    // canonical path, or null with the cause in reason, which may be a null pointer.
    return FindPluginFileIn(name, reason, PluginRoot(), [](const QString& candidate) {
        return QFileInfo(candidate).isFile();
    });
}

// ---------------------------------------------------------------------------------------------
// Module functions

CFileFinder& GetFileFinder()
{
    // Built on first use, which C++ makes thread-safe; after that the finder's own mutex guards
    // its tables.
    static CFileFinder finder;
    return finder;
}

void ClearFileFinder()
{
    GetFileFinder().Clear();
}

void AddRootPath(const QString& path)
{
    GetFileFinder().AddRootPath(path);
}

void AddSearchPath(const QString& path)
{
    GetFileFinder().AddSearchPath(path);
}

void AddFileAlias(const QString& path, const QString& alias)
{
    GetFileFinder().AddFileAlias(path, alias);
}

void AddPathSubstitute(const QString& from, const QString& to)
{
    GetFileFinder().AddPathSubstitute(from, to);
}

QString ApplyFileAliases(const QString& path)
{
    return GetFileFinder().ApplyFileAliases(path);
}

QString ApplyPathSubstitutes(const QString& path)
{
    return GetFileFinder().ApplyPathSubstitutes(path);
}

QString GetAliasOrigin(const QString& path)
{
    return GetFileFinder().GetAliasOrigin(path);
}

QString ResolvePath(const QString& path, NameKind kind)
{
    return GetFileFinder().ResolvePath(path, kind);
}

QString ResolvePathQuietly(const QString& path, NameKind kind)
{
    return GetFileFinder().ResolvePathQuietly(path, kind);
}

QStringList ResolvePathsQuietly(const QStringList& paths, NameKind kind)
{
    return GetFileFinder().ResolvePathsQuietly(paths, kind);
}

QList<bool> AreFiles(const QStringList& paths)
{
    return CFileFinder::AreFiles(paths);
}

} // namespace TvFile
