/*
 * Checks the scope box and function box of the source header bar, both against names known from
 * the test programs and against a second, simpler bar that must give equal boxes after every step.
 * Init fills the scope box, and the scope's text then decides which functions the other box lists.
 * Both choices are remembered as text under the file number, so that a later Init of the same file
 * restores them. The tests change a box's index and then call the matching handler themselves, in
 * that order, because the handlers read the current text.
 */
#include "gui/source/SourceHeaderBar.h"

#include "elf/ELF.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "gui/framework/Look.h"

#include <QComboBox>
#include <QMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

QStringList Items(const QComboBox& box)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

// The boxes filled item by item, in a map by lower-case name: the plain path the bar's boxes must
// equal item for item, with the same current items.
class CPlainHeaderBar
{
public:
    CPlainHeaderBar(QComboBox* scopeBox, QComboBox* symbolBox) : m_scopeBox(scopeBox), m_symbolBox(symbolBox)
    {
    }

    // The map gives both the order and the uniqueness of the items. Names that differ only in case
    // share a key and the later symbol replaces the earlier one: "Area" followed by "area" leaves
    // one item, with the text and handle of the second. The order of the symbols passed in
    // therefore matters only for such clashes.
    static void FillSymbolBox(QComboBox* box, const QSymHandles& symbols, bool qualified)
    {
        box->clear();
        struct CItem
        {
            QString name;
            QString icon;
            ELF_SYM_HANDLE symbol;
        };
        QMap<QString, CItem> items;
        for (ELF_SYM_HANDLE symbol : symbols) {
            // With qualified set, names look like outer::Rect::Scale(int); without it the scope is
            // left off, as in Rect.
            const QString name =
                qualified ? ElfWrap::GetSymFullName(symbol) : ElfWrap::GetSymQualifiedName(symbol, false);
            QString icon;
            if (ElfWrap::IsFunctionSym(symbol))
                icon = QStringLiteral("function-single.png");
            else if (ElfWrap::GetSymType(symbol) == 2)
                icon = QStringLiteral("arrow-curve.png");
            else if (ElfWrap::GetSymType(symbol) == 57)
                icon = QStringLiteral("brackets.png");
            items.insert(name.toLower(), {name, icon, symbol});
        }
        // QMap iterates in key order, so the items come out sorted by lower-case name. The handle
        // travels as item data, which lets a test take symbols back out of a box.
        for (const CItem& item : items)
            box->addItem(item.icon.isEmpty() ? QIcon() : Gui::GetIcon(item.icon), item.name,
                         QVariant(item.symbol));
    }
    // The function box can be restored only after OnScopeChanged has refilled it for the restored
    // scope; selecting its text earlier would be undone by the refill.
    void Init(U32 fileNo)
    {
        FillSymbolBox(m_scopeBox, ScopeChain(ElfWrap::GetFunctionsOfFile(fileNo)), false);
        // Inserted after the fill so that it stays first, outside the sorting by name.
        m_scopeBox->insertItem(0, Gui::GetIcon(QStringLiteral("document-text.png")),
                               QStringLiteral("File Scope"));
        // A file not shown before has no remembered text, and index 0, the file scope, is chosen.
        SelectText(m_scopeBox, m_scopeTexts.value(fileNo));
        OnScopeChanged(fileNo);
        SelectText(m_symbolBox, m_symbolTexts.value(fileNo));
        // A box with a single item offers no choice and is disabled.
        m_scopeBox->setEnabled(m_scopeBox->count() >= 2);
        m_symbolBox->setEnabled(m_symbolBox->count() >= 2);
    }
    void OnScopeChanged(U32 fileNo)
    {
        const QString text = m_scopeBox->currentText();
        // The second lookup runs only when the first finds nothing. A text that neither finds,
        // such as "File Scope", leaves scope at 0, and the functions of the file are then listed
        // unfiltered.
        ELF_SYM_HANDLE scope = ElfWrap::FindSymbolByName(text, false, false, true, false);
        if (scope == 0) scope = ElfWrap::FindSymbolByName(text, true, false, false, false);
        // Init comes through here too, so a remembered scope that is no longer in the box is
        // overwritten by the one chosen instead.
        m_scopeTexts.insert(fileNo, text);
        QSymHandles functions = ElfWrap::GetFunctionsOfFile(fileNo);
        if (scope != 0) functions = ElfWrap::GetScopeMembers(functions, scope);
        FillSymbolBox(m_symbolBox, functions, true);
        m_symbolBox->setEnabled(m_symbolBox->count() >= 2);
    }
    // Only the remembered text matters for the comparison. The location stays empty here because
    // the shared steps ignore the return value.
    CSrcLoc OnSymbolChanged(U32 fileNo)
    {
        m_symbolTexts.insert(fileNo, m_symbolBox->currentText());
        return {};
    }
    // Index -1 shows no selection. It results from a zero handle, from a symbol that is not a
    // function, and also from a function that the current scope does not list, since findText then
    // returns -1. The remembered text is left alone.
    void SetSelection(ELF_SYM_HANDLE symbol)
    {
        m_symbolBox->setCurrentIndex(symbol == 0 || !ElfWrap::IsFunctionSym(symbol)
                                         ? -1
                                         : m_symbolBox->findText(ElfWrap::GetSymFullName(symbol),
                                                                 Qt::MatchExactly | Qt::MatchCaseSensitive));
    }

    // The remembered choices go as well, so the next Init starts at the file scope again.
    void Clear()
    {
        m_scopeBox->clear();
        m_symbolBox->clear();
        m_scopeTexts.clear();
        m_symbolTexts.clear();
    }

private:
    // The classes of the functions and their namespaces, the chain searched per function.
    static QSymHandles ScopeChain(const QSymHandles& symbols)
    {
        QSymHandles chain;
        for (ELF_SYM_HANDLE h : symbols) {
            if (!h) continue;
            const ELF_SYM_HANDLE type = ELF_GetSymParentType(h);
            if (type && ElfWrap::GetSymType(type) == 2 && !chain.contains(type)) chain.append(type);
            const ELF_SYM_HANDLE ns = type ? ELF_GetSymParentNamespace(type) : 0;
            if (ns && ElfWrap::GetSymType(ns) == 57 && !chain.contains(ns)) chain.append(ns);
        }
        return chain;
    }
    // MatchFixedString ignores case, in line with the lower-case keys by which the items were made
    // unique.
    static void SelectText(QComboBox* box, const QString& text)
    {
        const int index = box->findText(text, Qt::MatchFixedString);
        box->setCurrentIndex(index < 0 ? 0 : index);
    }

    // The boxes belong to the caller and must outlive the bar.
    QComboBox* m_scopeBox;
    QComboBox* m_symbolBox;
    QHash<U32, QString> m_scopeTexts;
    QHash<U32, QString> m_symbolTexts;
};

// The first difference of two boxes (items, icons, data, current item, enabled), empty when none.
QString Difference(const QComboBox& box, const QComboBox& plain)
{
    // Compared first, so that the indexes below are valid in both boxes.
    if (box.count() != plain.count())
        return QStringLiteral("count %1, plainly %2").arg(box.count()).arg(plain.count());
    for (int i = 0; i < box.count(); ++i) {
        // The cache keys are equal only for icons that share their data, so the same picture
        // loaded twice would count as a difference. Two null icons compare equal.
        if (box.itemText(i) != plain.itemText(i) || box.itemData(i) != plain.itemData(i) ||
            box.itemIcon(i).cacheKey() != plain.itemIcon(i).cacheKey())
            return QStringLiteral("item %1: %2, plainly %3").arg(i).arg(box.itemText(i), plain.itemText(i));
    }
    if (box.currentIndex() != plain.currentIndex())
        return QStringLiteral("current %1, plainly %2").arg(box.currentIndex()).arg(plain.currentIndex());
    if (box.isEnabled() != plain.isEnabled()) return QStringLiteral("enabled differs");
    return {};
}

// Texts to look up in a box: some of its items as they are, in other letter cases, and absent ones.
QStringList LookupTexts(const QComboBox& box)
{
    QStringList texts{QString(), QStringLiteral("no such function"), QStringLiteral("file scope")};
    // In small boxes these positions may coincide or fall outside. An empty box gives 0, 1, 0 and
    // -1, which are all skipped.
    for (int i : {0, 1, box.count() / 2, box.count() - 1}) {
        if (i < 0 || i >= box.count()) continue;
        const QString text = box.itemText(i);
        // The last text lacks its final character, so it matches its item only as a prefix.
        texts << text << text.toUpper() << text.toLower() << text.left(text.size() - 1);
    }
    return texts;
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
    // The open program and the finder's root paths outlive the test object, so they are reset here
    // for the next test.
    void TearDown() override
    {
        ElfWrap::Close();
        TvFile::ClearFileFinder();
    }
    static U32 FileNo(const char* name) { return ElfWrap::GetFileIndexByName(QLatin1String(name)); }

    // Declared before the bar, which holds their addresses and is therefore destroyed first.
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
    // Measure is a free function, so it disappears once a class is the scope.
    EXPECT_FALSE(members.contains(QStringLiteral("Measure(outer::Shape const&)")));

    // A chosen function gives its line and is chosen again when the file is shown again.
    symbols.setCurrentIndex(symbols.findText(QStringLiteral("outer::Rect::Scale(int)")));
    const CSrcLoc loc = bar.OnSymbolChanged(file);
    EXPECT_EQ(loc.file, file);
    EXPECT_EQ(loc.line, 62u);
    // Showing another file first replaces the contents of both boxes, so the second Init can
    // restore the choices only from the remembered texts. If the program has no main.c, file 0
    // stands in for it.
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
    // C functions have no class or namespace to add, which leaves one item and a disabled box.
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

// Both bars take the same steps; after each their boxes must be the same.
TEST(SourceHeaderBarPlainTest, SameAsFilledItemByItem)
{
    struct CCase
    {
        const char* fixture;
        const char* file;
        const char* otherFile;
    };
    // Each program gets new boxes and bars, so no remembered choice passes from one round to the
    // next.
    for (const CCase& c : {CCase{"cpp_dw4_types.elf", "classes.cpp", "main.c"},
                           CCase{"many_functions.elf", "many_functions.cpp", "startup_cm.c"}}) {
        SCOPED_TRACE(c.fixture);
        ElfWrap::Close();
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(c.fixture)), 0);
        const U32 file = ElfWrap::GetFileIndexByName(QLatin1String(c.file));
        const U32 otherFile = ElfWrap::GetFileIndexByName(QLatin1String(c.otherFile));
        ASSERT_NE(file, 0xFFFFFFFFu);
        QComboBox scope, symbols, plainScope, plainSymbols;
        CSourceHeaderBar bar(&scope, &symbols);
        CPlainHeaderBar plain(&plainScope, &plainSymbols);
        const auto expectSame = [&](const char* step) {
            EXPECT_EQ(Difference(scope, plainScope), QString()) << step << " (scope box)";
            EXPECT_EQ(Difference(symbols, plainSymbols), QString()) << step << " (function box)";
        };
        // The two bars have unrelated types, so each action is a generic lambda that is run once
        // per bar with that bar's own boxes. The comparison follows at once, and a failure names
        // the step that caused it.
        const auto both = [&](const char* step, const auto& action) {
            action(bar, scope, symbols);
            action(plain, plainScope, plainSymbols);
            expectSame(step);
        };

        both("init", [&](auto& b, QComboBox&, QComboBox&) { b.Init(file); });
        // With three or more scopes, index 1 and the last are different items besides the file
        // scope. The loop ends on 0, back at the file scope.
        ASSERT_GE(scope.count(), 3);
        for (int k : {1, scope.count() / 2, scope.count() - 1, 0}) {
            both("scope chosen", [&](auto& b, QComboBox& s, QComboBox&) {
                s.setCurrentIndex(k);
                b.OnScopeChanged(file);
            });
        }
        // Leaves a scope other than the first and the last of its functions remembered, which the
        // next step must bring back after another file was shown.
        both("function chosen", [&](auto& b, QComboBox& s, QComboBox& f) {
            s.setCurrentIndex(1);
            b.OnScopeChanged(file);
            f.setCurrentIndex(f.count() - 1);
            b.OnSymbolChanged(file);
        });
        both("shown again", [&](auto& b, QComboBox&, QComboBox&) {
            b.Init(otherFile == 0xFFFFFFFF ? 0 : otherFile);
            b.Init(file);
        });

        // The lookups by text behind the remembered choices and the selection at the cursor.
        for (const auto& [box, plainBox] :
             {std::pair{&scope, &plainScope}, std::pair{&symbols, &plainSymbols}}) {
            // The same text is tried under exact, case-insensitive and prefix matching, and both
            // boxes must find it at the same index or both not at all.
            for (const QString& text : LookupTexts(*box)) {
                for (Qt::MatchFlags flags :
                     {Qt::MatchFlags(Qt::MatchFixedString), Qt::MatchFlags(Qt::MatchExactly),
                      Qt::MatchFlags(Qt::MatchExactly | Qt::MatchCaseSensitive),
                      Qt::MatchFlags(Qt::MatchFixedString | Qt::MatchCaseSensitive),
                      Qt::MatchFlags(Qt::MatchStartsWith)})
                    EXPECT_EQ(box->findText(text, flags), plainBox->findText(text, flags))
                        << text.toStdString();
            }
        }
        // A class or namespace handle, used below as a symbol that is not a function and so must
        // clear the selection.
        const ELF_SYM_HANDLE type = scope.itemData(1).value<ELF_SYM_HANDLE>();
        both("file scope", [&](auto& b, QComboBox& s, QComboBox&) {
            s.setCurrentIndex(0);
            b.OnScopeChanged(file);
        });
        // Taken while the whole file is listed. Under the member scope chosen next, these two may
        // no longer be in the box, which tests the case of a function that is not found.
        const ELF_SYM_HANDLE freeFunction = symbols.itemData(0).value<ELF_SYM_HANDLE>();
        const ELF_SYM_HANDLE lastFunction = symbols.itemData(symbols.count() - 1).value<ELF_SYM_HANDLE>();
        both("member scope", [&](auto& b, QComboBox& s, QComboBox&) {
            s.setCurrentIndex(1);
            b.OnScopeChanged(file);
        });
        const ELF_SYM_HANDLE member = symbols.itemData(symbols.count() / 2).value<ELF_SYM_HANDLE>();
        // The member comes first and last, so it is selected once more after the steps that can
        // clear the selection.
        for (ELF_SYM_HANDLE symbol : {member, ELF_SYM_HANDLE(0), type, freeFunction, lastFunction, member})
            both("selection", [&](auto& b, QComboBox&, QComboBox&) { b.SetSelection(symbol); });

        // Names without their scope meet: the later symbol's item is kept, in either order.
        QSymHandles functions = ElfWrap::GetFunctionsOfFile(file);
        // Reversing the list changes which of two clashing symbols comes last, and so which handle
        // the shared item carries; Difference sees this through the item data.
        for (int order = 0; order < 2; ++order) {
            both("unqualified",
                 [&](auto& b, QComboBox&, QComboBox& f) { b.FillSymbolBox(&f, functions, false); });
            // Fewer items than functions proves that names did clash, without which the step would
            // test nothing.
            EXPECT_LT(symbols.count(), functions.size());
            std::reverse(functions.begin(), functions.end());
        }

        both("cleared", [&](auto& b, QComboBox&, QComboBox&) { b.Clear(); });
        // A scope was remembered before Clear, so a bar that failed to forget it would now show a
        // different item.
        both("init after clear", [&](auto& b, QComboBox&, QComboBox&) { b.Init(file); });
    }
    ElfWrap::Close();
    TvFile::ClearFileFinder();
}

} // namespace
