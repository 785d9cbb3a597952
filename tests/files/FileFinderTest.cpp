/*
 * Checks how TvFile turns a file name from a project or program into a path on this machine.
 * Macros, path substitutes and aliases rewrite a name; root paths, the project, application and
 * program directories and the search directories are then tried in a fixed order, which depends on
 * the kind of file. The finder, the App paths, the console lines and the current directory are
 * shared by the process, so the fixture sets them up for each test and puts them back afterwards.
 * Reading the console lines also empties them, so a log check sees what was written since the
 * previous one.
 */
#include "files/FileFinder.h"

#include "ConsoleLog.h"
#include "app/App.h"
#include "app/ConsoleLines.h"
#include "app/ProjectPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A temporary application tree, project, program file, root and search directories, and a
// current directory of their own.
class FileFinderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // Expected paths are compared as text, so the base must be free of links; the temporary
        // directory may itself be reached through one.
        m_base = QFileInfo(m_tmp.path()).canonicalFilePath();
        for (const char* dir :
             {"app/Config/CPU", "app/Config/Peripherals", "app/Plugins/OS", "app/Plugins/Core", "app/Doc",
              "app/Lib", "proj", "prog", "root1", "search1", "cwd", "work"})
            ASSERT_TRUE(QDir().mkpath(Path(dir)));
        Touch("proj/demo.tvdebug");
        Touch("prog/fw.elf");
        m_savedCwd = QDir::currentPath();
        // An empty directory to start from, so that relative names cannot match files where the
        // tests happen to be run.
        QDir::setCurrent(Path("cwd"));
        App::SetAppDir(Path("app"));
        App::SetProjectFilePath(Path("proj/demo.tvdebug"));
        App::SetProgramFilePath(Path("prog/fw.elf"));
        TvFile::ClearFileFinder();
        CConsoleLines::SetWindowConstructed(true);
        // Drops lines left by earlier tests; the log checks expect exact lists.
        CConsoleLines::Take();
    }

    void TearDown() override
    {
        TvFile::ClearFileFinder();
        CConsoleLines::SetWindowConstructed(false);
        CConsoleLines::Take();
        App::SetProjectFilePath(QString());
        App::SetProgramFilePath(QString());
        App::SetAppDir(QString());
        // The temporary tree is removed when the fixture is destroyed, after this method, so the
        // process must have left it by then.
        QDir::setCurrent(m_savedCwd);
    }

    QString Path(const QString& relative) const { return m_base + QLatin1Char('/') + relative; }

    // Creates an empty file together with its missing directories and returns its full path, ready
    // to be used as an expected value. A file that is already there is emptied.
    QString Touch(const QString& relative)
    {
        const QString path = Path(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    static QStringList LogLines() { return TakeConsoleTexts(); }

    QTemporaryDir m_tmp;
    QString m_base;
    QString m_savedCwd;
};

TEST_F(FileFinderTest, EveryMacroExpandsToItsDirectoryAndOneSlash)
{
    const struct
    {
        const char* macro;
        // Without a trailing slash; the checks add it, which shows that the macro brings exactly
        // one.
        QString dir;
    } cases[] = {
        {"$(DocDir)", Path("app/Doc")},     {"$(ConfigDir)", Path("app/Config")},
        {"$(LibraryDir)", Path("app/Lib")}, {"$(PluginDir)", Path("app/Plugins")},
        {"$(ExecutableDir)", Path("app")},  {"$(InstallDir)", Path("app")},
        {"$(AppBundleDir)", Path("app")},   {"$(AppDir)", Path("prog")},
        {"$(ProjectDir)", Path("proj")},
    };
    for (const auto& c : cases) {
        const QString macro = QLatin1String(c.macro);
        EXPECT_EQ(TvFile::GetMacroPath(macro), c.dir + "/") << c.macro;
        // The macro supplies the slash itself, so "$(DocDir)x.c" and "$(DocDir)/x.c" lead to the
        // same kind of path.
        EXPECT_EQ(TvFile::ExpandMacros(macro + "x.c"), c.dir + "/x.c") << c.macro;
        // A slash behind the macro is not doubled, and expansion accepts lower case, unlike
        // GetMacroPath below.
        EXPECT_EQ(TvFile::ExpandMacros(macro.toLower() + "/sub/x.c"), c.dir + "/sub/x.c") << c.macro;
    }
    EXPECT_EQ(TvFile::GetMacroPath("$(docdir)"), QString()); // names are exact
    // Two macros in one text are both replaced, and the text between them, blank included, stays.
    EXPECT_EQ(TvFile::ExpandMacros("$(DocDir)a $(DOCDIR)b"), Path("app/Doc/a ") + Path("app/Doc/b"));
    // An unknown macro is left as it stands instead of becoming an empty directory.
    EXPECT_EQ(TvFile::ExpandMacros("$(NoSuchDir)/x.c"), "$(NoSuchDir)/x.c");
    EXPECT_EQ(TvFile::ExpandMacros("plain/x.c"), "plain/x.c");

    App::SetProjectFilePath(QString());
    App::SetProgramFilePath(QString());
    // With no project or program the directory is empty and just the slash remains.
    EXPECT_EQ(TvFile::GetMacroPath("$(ProjectDir)"), "/");
    EXPECT_EQ(TvFile::GetMacroPath("$(AppDir)"), "/");
}

TEST_F(FileFinderTest, SubstitutesMapWindowsAndLinuxBuildPaths)
{
    const QString mainC = Touch("work/src/main.c");
    const QString utilC = Touch("work/lib/util.c");
    TvFile::AddPathSubstitute("C:\\build", Path("work"));
    // The replacement may hold a macro and "..": proj/../work/lib is cleaned to work/lib.
    TvFile::AddPathSubstitute("/home/ci/src", "$(ProjectDir)../work/lib");
    // Separators of either kind, doubled ones, "." parts and letter case must make no difference
    // to a Windows prefix.
    const char* windowsForms[] = {"C:\\build\\src\\main.c", "C:/build/src/main.c", "c:/BUILD/src/main.c",
                                  "C:\\\\build\\src\\.\\main.c"};
    for (const char* form : windowsForms)
        EXPECT_EQ(TvFile::ResolvePath(form), mainC) << form;
    EXPECT_EQ(TvFile::ResolvePath("/home/ci/src/util.c"), utilC);
    // The path is cleaned before it is matched: x/.. drops out, which leaves /home/ci/src/util.c.
    EXPECT_EQ(TvFile::ApplyPathSubstitutes("/home/ci/src/x/../util.c"), utilC);
    TvFile::ClearFileFinder();
    // A null string means that no substitute applied. Comparing with an empty QString would not
    // show this, since null and empty strings compare equal.
    EXPECT_TRUE(TvFile::ApplyPathSubstitutes("/home/ci/src/util.c").isNull());
}

TEST_F(FileFinderTest, AliasesReplaceWholePathsAndKnowTheirOrigin)
{
    const QString target = Touch("work/startup.s");
    EXPECT_TRUE(TvFile::ApplyFileAliases("C:/build/startup.s").isNull());
    // The target may mix a macro with backslashes; it is expanded and cleaned to the path of the
    // file made above.
    TvFile::AddFileAlias("C:\\build\\startup.s", "$(ProjectDir)..\\work\\startup.s");
    TvFile::AddFileAlias("/home/ci/src/gone.c", "/nowhere/gone.c");
    EXPECT_EQ(TvFile::ApplyFileAliases("c:/build/startup.s"), target); // cleaned, any case
    EXPECT_EQ(TvFile::ResolvePath("C:\\build\\startup.s"), target);
    EXPECT_EQ(TvFile::ResolvePath("/home/ci/src/gone.c"), "/nowhere/gone.c"); // absolute: kept
    // The way back from target to alias ignores case and returns the name as it was registered,
    // backslashes included.
    EXPECT_EQ(TvFile::GetAliasOrigin(target.toUpper()), "C:\\build\\startup.s");
    // A path that is no alias target comes back unchanged.
    EXPECT_EQ(TvFile::GetAliasOrigin("other.c"), "other.c");
    TvFile::AddFileAlias("C:\\build\\startup.s", "/elsewhere/startup.s"); // replaces the entry
    EXPECT_EQ(TvFile::ApplyFileAliases("C:/build/startup.s"), "/elsewhere/startup.s");
}

TEST_F(FileFinderTest, RelativePathsAreTriedInOrderAndThenByNameInSearchDirectories)
{
    TvFile::AddRootPath(Path("root1"));
    TvFile::AddRootPath("../search1"); // relative: found below the current directory's parent
    EXPECT_EQ(TvFile::GetFileFinder().GetRootPaths(), QStringList({Path("root1"), Path("search1")}));

    // Listed in the order of lookup: root paths, project, application, program. All four copies
    // exist at first, and each round removes the winner so that the next directory has to answer.
    const char* dirs[] = {"root1", "proj", "app", "prog"};
    for (const char* dir : dirs)
        Touch(QString(dir) + "/src/a.c");
    for (const char* dir : dirs) {
        EXPECT_EQ(TvFile::ResolvePath("src/a.c"), Path(QString(dir) + "/src/a.c")) << dir;
        QFile::remove(Path(QString(dir) + "/src/a.c"));
    }
    EXPECT_EQ(TvFile::ResolvePath("src/a.c"), QString());

    // Not found relatively: the name alone in the search directories, in the order added.
    TvFile::AddSearchPath("$(ProjectDir)../work");
    TvFile::AddSearchPath(Path("search1"));
    Touch("search1/b.c");
    // The work directory was added first but has no b.c yet, so the second one answers. The
    // deep/dir part is ignored here.
    EXPECT_EQ(TvFile::ResolvePath("deep/dir/b.c"), Path("search1/b.c"));
    Touch("work/b.c");
    TvFile::ClearFileFinder();
    // Clearing drops the search directories, so the copies in search1 and work are no longer
    // reached.
    EXPECT_EQ(TvFile::ResolvePath("deep/dir/b.c"), QString());
    TvFile::AddSearchPath("$(ProjectDir)../work");
    EXPECT_EQ(TvFile::ResolvePath("deep/dir/b.c"), Path("work/b.c"));
    // A file present below the current directory is taken as it is written.
    Touch("cwd/here.c");
    // The "./" is cleaned away, but the answer stays relative to the current directory.
    EXPECT_EQ(TvFile::ResolvePath("./here.c"), "here.c");
}

// A program names many files in a few directories, most of them missing: resolved in one pass,
// each gets the answer it gets alone, and is told a file exactly where it is one.
TEST_F(FileFinderTest, PathsResolvedInOnePassGetTheAnswersOfOneAtATime)
{
    TvFile::AddRootPath(Path("root1"));
    TvFile::AddSearchPath(Path("search1"));
    Touch("root1/src/a.c");
    Touch("proj/src/b.c");
    Touch("app/inc/c.h");
    Touch("prog/d.c");
    Touch("search1/e.c");
    Touch("cwd/here/f.c");
    Touch("app/Plugins/OS/rtos");
    // A directory with the name of a source file, which must not pass for one.
    QDir().mkpath(Path("root1/src/dir.c"));
    // On disk linked/.. is proj, while cleaned as text it is the current directory;
    // "linked/../here/f.c" tells the two readings apart.
    QFile::link(Path("proj/src"), Path("cwd/linked"));
    // Holds a repeated name, an empty one, a file used as a directory (here/f.c/x.c) and a
    // backslash, so that shortcuts taken for a whole list cannot change a single answer.
    const QStringList paths = {
        "src/a.c", "src/b.c", "inc/c.h", "d.c", "missing/deep/e.c", "src/missing.c", "here/f.c",
        "here/../here/f.c", "missing/../here/f.c", "linked/b.c", "linked/../here/f.c", "rtos", "include/vector",
        "src/dir.c", Path("proj/src/b.c"), Path("gone/x.c"), Path("cwd/here/f.c/x.c"), "src/a.c", "",
        "/abs/missing.c", "here\\f.c",
    };
    QStringList alone;
    for (const QString& path : paths)
        alone << TvFile::ResolvePathQuietly(path);
    EXPECT_EQ(TvFile::ResolvePathsQuietly(paths), alone);
    // Fixed answers for a few entries, since two lists that are wrong in the same way would also
    // be equal.
    EXPECT_EQ(alone[0], Path("root1/src/a.c"));
    EXPECT_EQ(alone[4], Path("search1/e.c"));
    EXPECT_EQ(alone[11], Path("app/Plugins/OS/rtos"));
    // The quiet calls log nothing, though several of the names were not found.
    EXPECT_TRUE(LogLines().isEmpty());

    // Names as given and as resolved, so absolute, relative and empty paths are all asked.
    QStringList asked = paths + alone;
    QList<bool> files;
    for (const QString& path : asked)
        files << QFileInfo(path).isFile();
    EXPECT_EQ(TvFile::AreFiles(asked), files);
    // Guards the comparison above: a list of one value would prove little.
    EXPECT_TRUE(files.contains(true) && files.contains(false));
}

TEST_F(FileFinderTest, OutcomesAreLoggedOncePerProject)
{
    // An empty name is not a missing file, so nothing is logged.
    EXPECT_EQ(TvFile::ResolvePath(""), QString());
    EXPECT_TRUE(LogLines().isEmpty());

    EXPECT_EQ(TvFile::ResolvePath("src/missing.c"), QString());
    // Repeated on purpose: the second miss must not add a second line.
    EXPECT_EQ(TvFile::ResolvePath("src/missing.c"), QString());
    EXPECT_EQ(LogLines(), QStringList({"File not found: src/missing.c"}));
    // An absolute path is handed back even though the file is missing, but the miss is still
    // logged.
    EXPECT_EQ(TvFile::ResolvePath("/abs/missing.c"), "/abs/missing.c");
    EXPECT_EQ(LogLines(), QStringList({"File not found: /abs/missing.c"}));
    // Clearing also forgets what has been reported, so the same miss is logged again.
    TvFile::ClearFileFinder();
    TvFile::ResolvePath("src/missing.c");
    EXPECT_EQ(LogLines(), QStringList({"File not found: src/missing.c"}));

    Touch("proj/inproj.c");
    // Found in the project's own directory, which is not worth a line; a hit below a root path is,
    // as shown next.
    EXPECT_EQ(TvFile::ResolvePath("inproj.c"), Path("proj/inproj.c"));
    EXPECT_TRUE(LogLines().isEmpty());

    Touch("root1/inroot.c");
    TvFile::AddRootPath(Path("root1"));
    EXPECT_EQ(TvFile::ResolvePath("inroot.c"), Path("root1/inroot.c"));
    TvFile::ResolvePath("inroot.c");
    EXPECT_EQ(
        LogLines(),
        QStringList(
            {QString("File path resolved: \"inroot.c\" was found at \"%1\"").arg(Path("root1/inroot.c"))}));
    // Found where it was asked for: nothing to report.
    const QString existing = Touch("work/exists.c");
    EXPECT_EQ(TvFile::ResolvePath(existing), existing);
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(FileFinderTest, RegisterDescriptionsPreferSvd)
{
    Touch("app/Config/STM32F4.xml");
    Touch("app/Config/Peripherals/STM32F4.svd");
    // Both files exist and the .xml was asked for, yet the .svd of the same base name wins.
    EXPECT_EQ(TvFile::ResolvePath("STM32F4.xml"), Path("app/Config/Peripherals/STM32F4.svd"));
    // The directory part and the letter case of the extension do not matter.
    EXPECT_EQ(TvFile::ResolvePath("vendor/STM32F4.SVD"), Path("app/Config/Peripherals/STM32F4.svd"));
    Touch("app/Config/CPU/Cortex-M4.xml");
    // There is no .svd of this name, so the .xml is used.
    EXPECT_EQ(TvFile::ResolvePath("Cortex-M4.xml"), Path("app/Config/CPU/Cortex-M4.xml"));
    // The search directories come after the Config tree, and .svd is tried everywhere first.
    TvFile::AddSearchPath(Path("search1"));
    Touch("search1/Board.svd");
    Touch("app/Config/Board.xml");
    EXPECT_EQ(TvFile::ResolvePath("Board.xml"), Path("search1/Board.svd"));
}

TEST_F(FileFinderTest, PluginsComeFromThePluginTreeNeverTheCurrentDirectory)
{
    Touch("app/Plugins/OS/rtos");
    Touch("app/Plugins/Core/libcore.so");
    EXPECT_EQ(TvFile::ResolvePath("rtos"), Path("app/Plugins/OS/rtos"));
    // Just the file name counts; the directory in front of it is dropped.
    EXPECT_EQ(TvFile::ResolvePath("other/libcore.so"), Path("app/Plugins/Core/libcore.so"));

    Touch("cwd/libevil.so");
    Touch("cwd/evil");
    TvFile::AddSearchPath("nowhere");
    EXPECT_EQ(TvFile::ResolvePath("libevil.so"), QString());
    EXPECT_EQ(TvFile::ResolvePath("./evil"), QString());
    // Nor from the search directories, root paths, the project's or the program's directory.
    TvFile::AddSearchPath(Path("search1"));
    TvFile::AddRootPath(Path("root1"));
    // The file is placed in one directory at a time and removed again, so a failure names the
    // place that was wrongly searched.
    for (const char* place : {"search1", "root1", "proj", "prog", "app"}) {
        Touch(QString("%1/libplaced.so").arg(place));
        EXPECT_EQ(TvFile::ResolvePath("libplaced.so"), QString()) << place;
        QFile::remove(Path(QString("%1/libplaced.so").arg(place)));
    }
    // A link inside the plugin folder that leads out of it is refused.
    ASSERT_TRUE(QFile::link(Path("cwd/libevil.so"), Path("app/Plugins/liblink.so")));
    QString reason;
    EXPECT_EQ(TvFile::FindPluginFile("liblink.so", &reason), QString());
    EXPECT_EQ(reason, "the file lies outside the plugin folder");
    // A full path is accepted if it lies inside the plugin folder, as in the next check, and
    // refused otherwise.
    EXPECT_EQ(TvFile::FindPluginFile(Path("cwd/libevil.so"), &reason), QString());
    EXPECT_EQ(TvFile::FindPluginFile(Path("app/Plugins/Core/libcore.so")), Path("app/Plugins/Core/libcore.so"));
    // Looked up by name in the tree, so the ".." does not lead out of it.
    EXPECT_EQ(TvFile::FindPluginFile("../libcore.so"), Path("app/Plugins/Core/libcore.so"));
    EXPECT_EQ(TvFile::FindPluginFile("libnone.so", &reason), QString());
    EXPECT_EQ(reason, "no such file in the plugin folder");
    // A plain file of another kind in the current directory is still found.
    Touch("cwd/notes.txt");
    EXPECT_EQ(TvFile::ResolvePath("notes.txt"), "notes.txt");
}

// The line tables of a C++ program name the library's headers, some without an extension
// ("vector"), and generated sources whose extension is found inside the plugin patterns
// ("parse.y"): named as sources they are looked up as sources, found where sources are and
// never in the plugin folder; by their extension alone they stay plugin names.
TEST_F(FileFinderTest, SourceNamesAreLookedUpAsSourcesWhateverTheirExtension)
{
    TvFile::AddRootPath(Path("root1"));
    TvFile::AddSearchPath(Path("search1"));
    Touch("root1/include/c++/vector");
    Touch("root1/include/c++/bits/vector.tcc");
    Touch("root1/gram/parse.y");
    Touch("search1/string");
    Touch("cwd/memory");
    Touch("app/Plugins/OS/rtos");
    Touch("app/Plugins/Core/libcore.so");
    const struct
    {
        const char* name;
        // Answer when the extension alone decides the kind; a name without one is then taken for a
        // plugin.
        QString byExtension;
        // Answer when the caller says that the name is a source. The rows "rtos" and "libcore.so"
        // have none, since the plugin folder is then left out.
        QString asSource;
    } cases[] = {
        {"include/c++/vector", "", Path("root1/include/c++/vector")},
        {"./include/c++/../c++/vector", "", Path("root1/include/c++/vector")},
        {"c++/string", "", Path("search1/string")},
        {"memory", "", "memory"},
        {"gram/parse.y", "", Path("root1/gram/parse.y")},
        {"include/c++/bits/vector.tcc", Path("root1/include/c++/bits/vector.tcc"),
         Path("root1/include/c++/bits/vector.tcc")},
        {"rtos", Path("app/Plugins/OS/rtos"), ""},
        {"libcore.so", Path("app/Plugins/Core/libcore.so"), ""},
        {"include/c++/array", "", ""},
    };
    QStringList names;
    QStringList asSources;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TvFile::ResolvePathQuietly(c.name), c.byExtension);
        EXPECT_EQ(TvFile::ResolvePathQuietly(c.name, TvFile::NameKind::Source), c.asSource);
        EXPECT_EQ(TvFile::ResolvePath(c.name, TvFile::NameKind::Source), c.asSource);
        names << c.name;
        asSources << c.asSource;
    }
    // The list form must give the answers of the single calls for this kind too.
    EXPECT_EQ(TvFile::ResolvePathsQuietly(names, TvFile::NameKind::Source), asSources);
}

TEST_F(FileFinderTest, DocumentsAreSearchedInTheDocDirectory)
{
    Touch("app/Doc/Zelvo_UserGuide.pdf");
    EXPECT_EQ(TvFile::ResolvePath("Zelvo_UserGuide.pdf"), Path("app/Doc/Zelvo_UserGuide.pdf"));
    TvFile::AddSearchPath(Path("search1"));
    Touch("search1/Zelvo_UserGuide.pdf");
    // Both directories hold the file now, and the search directory comes before the Doc directory.
    EXPECT_EQ(TvFile::ResolvePath("x/Zelvo_UserGuide.pdf"), Path("search1/Zelvo_UserGuide.pdf"));
}

} // namespace
