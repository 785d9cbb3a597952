// The recent-projects list: order, limit, renames and which stored paths survive loading.
#include "gui/main/RecentProjects.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each row compares the whole returned list, so order, length and leftover duplicates are checked
// together.
TEST(RecentProjects, NewestFirstFourAtMostRenamesInPlaceOfTheOld)
{
    // Newest first and already at the limit of four: adding e pushes out a, while reopening b only
    // moves it.
    const QStringList full = {"/p/d.tvdebug", "/p/c.tvdebug", "/p/b.tvdebug", "/p/a.tvdebug"};
    const struct
    {
        const char* what;
        QStringList list;
        // Empty when a project is opened rather than saved under a new name. Otherwise the entry
        // equal to it goes as newPath enters at the front: d, c, b, a with old b and new x gives
        // x, d, c, a.
        QString oldPath;
        QString newPath;
        QStringList expected;
    } cases[] = {
        {"first project", {}, "", "/p/a.tvdebug", {"/p/a.tvdebug"}},
        {"a fifth project drops the oldest",
         full,
         "",
         "/p/e.tvdebug",
         {"/p/e.tvdebug", "/p/d.tvdebug", "/p/c.tvdebug", "/p/b.tvdebug"}},
        {"reopening moves to the front",
         full,
         "",
         "/p/b.tvdebug",
         {"/p/b.tvdebug", "/p/d.tvdebug", "/p/c.tvdebug", "/p/a.tvdebug"}},
        {"save-as replaces the old path",
         full,
         "/p/b.tvdebug",
         "/p/x.tvdebug",
         {"/p/x.tvdebug", "/p/d.tvdebug", "/p/c.tvdebug", "/p/a.tvdebug"}},
        {"save-as of an unlisted project adds it",
         {"/p/a.tvdebug"},
         "/p/z.tvdebug",
         "/p/x.tvdebug",
         {"/p/x.tvdebug", "/p/a.tvdebug"}},
        {"another letter case is another entry",
         {"/p/A.tvdebug"},
         "",
         "/p/a.tvdebug",
         {"/p/a.tvdebug", "/p/A.tvdebug"}},
        // Only whole entries are renamed, not paths that hold the old one as a part.
        {"save-as leaves longer paths alone",
         {"/mnt/p/a.tvdebug", "/p/a.tvdebug"},
         "/p/a.tvdebug",
         "/p/n.tvdebug",
         {"/p/n.tvdebug", "/mnt/p/a.tvdebug"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecentProjects::Add(c.list, c.oldPath, c.newPath), c.expected) << c.what;
}

TEST(RecentProjects, LoadingKeepsExistingProjectFilesOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // EXPECT rather than ASSERT, because a fatal assertion returns void and this lambda returns
    // the path.
    const auto make = [&](const char* name) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    };
    const QString a = make("a.tvdebug");
    // The suffix must match in any letter case, although list entries differing in case stay
    // separate.
    const QString upper = make("b.TVDEBUG");
    const QString other = make("c.txt");
    // A folder with the project suffix passes both a suffix check and a plain existence check, so
    // only a test for a regular file drops it.
    QDir(dir.path()).mkdir(QStringLiteral("d.tvdebug"));
    const QString folder = dir.filePath(QStringLiteral("d.tvdebug"));
    const QString missing = dir.filePath(QStringLiteral("gone.tvdebug"));
    // The survivors keep their input order, a before upper; the empty path is dropped too.
    EXPECT_EQ(RecentProjects::KeepExisting({missing, a, other, folder, upper, QString()}),
              (QStringList{a, upper}));
}

} // namespace
