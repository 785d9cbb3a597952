#include "gui/source/SourceHeaderBar.h"

#include "elf/ElfWrap.h"
#include "files/FileFinder.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

QStringList Items(const QComboBox& box)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

class SourceHeaderBarTest : public testing::Test
{
protected:
    void Open(const char* fixture)
    {
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(fixture)), 0);
    }
    void TearDown() override
    {
        ElfWrap::Close();
        TvFile::ClearFileFinder();
    }
    static U32 FileNo(const char* name) { return ElfWrap::GetFileIndexByName(QLatin1String(name)); }

    QComboBox scope, symbols;
    CSourceHeaderBar bar{&scope, &symbols};
};

TEST_F(SourceHeaderBarTest, ScopesOfClassesAndNamespaces)
{
    Open("cpp_dw4_types.elf");
    const U32 file = FileNo("classes.cpp");
    bar.Init(file);
    const QStringList scopes = Items(scope);
    ASSERT_FALSE(scopes.isEmpty());
    EXPECT_EQ(scopes.first(), QStringLiteral("File Scope"));
    EXPECT_TRUE(scopes.contains(QStringLiteral("outer")) && scopes.contains(QStringLiteral("Rect")) &&
                scopes.contains(QStringLiteral("Shape")))
        << scopes.join(' ').toStdString();
    EXPECT_TRUE(scope.isEnabled());
    // File scope: every function of the file, as gdb names it (scope, parameters, qualifiers).
    const QStringList all = Items(symbols);
    EXPECT_TRUE(all.contains(QStringLiteral("outer::Rect::Scale(int)")) &&
                all.contains(QStringLiteral("Measure(outer::Shape const&)")) &&
                all.contains(QStringLiteral("main()")))
        << all.join(' ').toStdString();

    // The function box follows the scope.
    scope.setCurrentIndex(scope.findText(QStringLiteral("Rect")));
    bar.OnScopeChanged(file);
    const QStringList members = Items(symbols);
    EXPECT_TRUE(members.contains(QStringLiteral("outer::Rect::Scale(int)")))
        << members.join(' ').toStdString();
    EXPECT_FALSE(members.contains(QStringLiteral("Measure(outer::Shape const&)")));

    // A chosen function gives its line and is chosen again when the file is shown again.
    symbols.setCurrentIndex(symbols.findText(QStringLiteral("outer::Rect::Scale(int)")));
    const CSrcLoc loc = bar.OnSymbolChanged(file);
    EXPECT_EQ(loc.file, file);
    EXPECT_EQ(loc.line, 62u);
    bar.Init(FileNo("main.c") == 0xFFFFFFFF ? 0 : FileNo("main.c"));
    bar.Init(file);
    EXPECT_EQ(scope.currentText(), QStringLiteral("Rect"));
    EXPECT_EQ(symbols.currentText(), QStringLiteral("outer::Rect::Scale(int)"));

    // The function at the cursor is selected, a free one and a member; the box does not navigate.
    scope.setCurrentIndex(0);
    bar.OnScopeChanged(file);
    bar.SetSelection(ElfWrap::FindSymbolByName(QStringLiteral("Measure"), true, false, false, true));
    EXPECT_EQ(symbols.currentText(), QStringLiteral("Measure(outer::Shape const&)"));
    bar.SetSelection(ElfWrap::FindFuncsByGdbName(QStringLiteral("outer::Rect::Area")).value(0));
    EXPECT_EQ(symbols.currentText(), QStringLiteral("outer::Rect::Area() const"));

    bar.Clear();
    EXPECT_EQ(scope.count(), 0);
    EXPECT_EQ(symbols.count(), 0);
}

TEST_F(SourceHeaderBarTest, CFileHasOnlyFileScope)
{
    Open("demo_cm3.elf");
    const U32 file = FileNo("demo.c");
    ASSERT_NE(file, 0xFFFFFFFFu);
    bar.Init(file);
    EXPECT_EQ(Items(scope), QStringList({QStringLiteral("File Scope")}));
    EXPECT_FALSE(scope.isEnabled());
    const QStringList functions = Items(symbols);
    EXPECT_TRUE(functions.contains(QStringLiteral("Leaf")) && functions.contains(QStringLiteral("Middle")))
        << functions.join(' ').toStdString();
    // Ordered by the lower-case name.
    QStringList sorted = functions;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    EXPECT_EQ(functions, sorted);
    EXPECT_TRUE(symbols.isEnabled());
}

} // namespace
