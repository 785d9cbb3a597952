// The functions window over the fixture programs: inlined instances below their function, merged
// same-named functions, size-0 functions, the Class column by language, deferred building and the
// commands the window runs.
#include "gui/source/FunctionsWindow.h"
#include "GuiTest.h"
#include "PaintCounter.h"
#include "ScopedPreference.h"
#include "ScriptedPrompter.h"
#include "app/SysVar.h"
#include "device/Device.h"
#include "device/ICACHE.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "gui/source/FunctionsDataModel.h"
#include "script/Action.h"
#include "tests/elf/GdbAnswers.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

namespace {

using Model = CFunctionsDataModel;

// A fixture program open, with the repository as the root of its source paths.
class COpenProgram
{
public:
    explicit COpenProgram(const char* file)
    {
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        opened = ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(file)) == 0;
        // The instruction counts come from the instruction cache.
        ICACHE_Init();
    }
    ~COpenProgram()
    {
        ICACHE_Clear(); // a later test's program would take these instructions' sizes
        ElfWrap::Close();
        TvFile::ClearFileFinder();
    }
    COpenProgram(const COpenProgram&) = delete;
    COpenProgram& operator=(const COpenProgram&) = delete;
    bool opened = false;
};

// Records which table command ran with which arguments.
class CCommandRecorder
{
public:
    explicit CCommandRecorder(std::initializer_list<int> ids)
    {
        for (int id : ids) {
            auto action = std::make_unique<QAction>();
            Action::LinkAction(action.get(), id);
            Action::SetEnabled(action.get(), true);
            QObject::connect(action.get(), &QAction::triggered, [this, id] {
                ran.append((Action::GetCommandName(id) + " " + Action::GetArgs(id).join(',')).trimmed());
            });
            m_actions.push_back(std::move(action));
        }
    }
    QStringList ran;

private:
    std::vector<std::unique_ptr<QAction>> m_actions;
};

struct ShownWindow
{
    explicit ShownWindow(bool show = true)
    {
        window.resize(220, 500);
        if (show) window.show();
    }
    Model* Functions() const { return window.GetFunctionsModel(); }
    QSortFilterProxyModel* Proxy() const
    {
        return qobject_cast<QSortFilterProxyModel*>(window.GetView()->model());
    }
    // The top-level rows of the name, in model order.
    QList<int> RowsNamed(const QString& name) const
    {
        QList<int> rows;
        for (int row = 0; row < Functions()->rowCount(); ++row)
            if (Functions()->GetItems()[size_t(row)].name == name) rows << row;
        return rows;
    }
    QModelIndex Top(const QString& name) const { return Functions()->index(RowsNamed(name).value(0, -1), 0); }
    // The Name column's texts of the top-level rows, in the view's order.
    QStringList ShownNames() const
    {
        QStringList names;
        for (int row = 0; row < Proxy()->rowCount(); ++row)
            names << Proxy()->index(row, 0).data().toString();
        return names;
    }
    void SetCurrent(const QModelIndex& index) const { window.SetCurrentIndex(window.MapFromSource(index)); }
    mutable CFunctionsWindow window;
};

QStringList SortedCaseless(QStringList texts)
{
    std::stable_sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return texts;
}

// Whether gdb's declaration of a function (info functions, without the ';') declares the name: the
// name follows the return type, or a C function's name its return type and precedes its
// parameter list.
bool Declares(const QString& declaration, const QSet<QString>& names)
{
    QStringList texts = {declaration};
    if (declaration.endsWith(u')')) {
        int depth = 0;
        for (qsizetype i = declaration.size() - 1; i >= 0; --i) {
            if (declaration[i] == u')') ++depth;
            if (declaration[i] == u'(' && --depth == 0) {
                texts.append(declaration.left(i));
                break;
            }
        }
    }
    for (const QString& text : texts) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if ((i == 0 || text[i - 1] == u' ' || text[i - 1] == u'*' || text[i - 1] == u'&') &&
                names.contains(text.mid(i)))
                return true;
        }
    }
    return false;
}

} // namespace

// A C++ program's functions are listed as gdb's info functions declares them: without the return
// type, with their scope, template arguments as the demangler writes them, parameters and
// qualifiers; its C functions by their names. The Class column holds a member's scope as that
// name spells it, which the Name column leaves out when class names are not prepended. The list
// sorts by those names and finds a function by its qualified name.
TEST(FunctionsWindow, CppFunctionsAreNamedAsGdbDeclaresThem)
{
    const GdbAnswers::CSymbolNames gdb = GdbAnswers::ReadSymbolNames();
    ASSERT_EQ(gdb.functions.size(), 4);
    for (auto listed = gdb.functions.cbegin(); listed != gdb.functions.cend(); ++listed) {
        SCOPED_TRACE(listed.key().toStdString());
        COpenProgram program((listed.key() + QStringLiteral(".elf")).toLatin1().constData());
        ASSERT_TRUE(program.opened);
        ShownWindow shown;
        QAbstractItemModelTester tester(shown.Functions(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        shown.window.Init();
        shown.window.SetPreference(PREF_PREPEND_FUNC_CLASS_NAMES, 1);
        const QStringList shownNames = shown.ShownNames();
        const QSet<QString> names(shownNames.begin(), shownNames.end());
        ASSERT_GE(listed.value().size(), 6);
        for (const QString& declaration : listed.value())
            EXPECT_TRUE(Declares(declaration, names)) << declaration.toStdString();
        // The functions gdb's break finds by name too (the library's reverse_iterator difference,
        // whose return type is a decltype).
        for (const GdbAnswers::CBreakNames& named : gdb.breaks) {
            if (named.fixture != listed.key()) continue;
            for (const QString& function : named.functions)
                EXPECT_TRUE(names.contains(function)) << function.toStdString();
        }
        EXPECT_EQ(shownNames, SortedCaseless(shownNames));
        shown.window.ExpandAll();
        SaveWidgetPng(&shown.window, QStringLiteral("functions_names_") + listed.key());
    }

    COpenProgram program("cpp_o0.elf");
    ShownWindow shown;
    shown.window.Init();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    shown.window.SetPreference(PREF_PREPEND_FUNC_CLASS_NAMES, 1);
    const struct
    {
        const char* name;
        const char* className;
        const char* withoutClass;
    } cases[] = {
        {"sensor::Filter::Apply(sensor::Sample const&)", "sensor::Filter", "Apply(sensor::Sample const&)"},
        {"std::array<short, 4u>::operator[](unsigned int) const", "std::array<short, 4u>",
         "operator[](unsigned int) const"},
        {"sensor::Sum<short, 4u>(std::array<short, 4u> const&)", "",
         "sensor::Sum<short, 4u>(std::array<short, 4u> const&)"},
        {"main()", "", "main()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex function = shown.Top(QLatin1String(c.name));
        ASSERT_TRUE(function.isValid());
        EXPECT_EQ(function.data().toString(), QLatin1String(c.name));
        EXPECT_EQ(function.siblingAtColumn(Model::kColumnClass).data().toString(),
                  QLatin1String(c.className));
        shown.window.SetPreference(PREF_PREPEND_FUNC_CLASS_NAMES, 0);
        EXPECT_EQ(function.data().toString(), QLatin1String(c.withoutClass));
        shown.window.SetPreference(PREF_PREPEND_FUNC_CLASS_NAMES, 1);
    }
    // Found by its qualified name (a search reads the name before its parameters) or a part of it.
    const struct
    {
        const char* text;
        const char* found;
    } finds[] = {
        {"sensor::Filter::Apply", "sensor::Filter::Apply(sensor::Sample const&)"},
        {"Filter::Apply", "sensor::Filter::Apply(sensor::Sample const&)"},
        {"std::array<int, 4u>::operator[]", "std::array<int, 4u>::operator[](unsigned int) const"},
    };
    for (const auto& f : finds) {
        const QModelIndex found = shown.window.FindItem(Model::kColumnName, QLatin1String(f.text));
        EXPECT_EQ(found.data().toString(), QLatin1String(f.found)) << f.text;
    }
    const QModelIndex apply = shown.Top(QStringLiteral("sensor::Filter::Apply(sensor::Sample const&)"));
    EXPECT_TRUE(shown.Functions()
                    ->GetToolTip(shown.Functions()->GetItem(apply))
                    .contains(QStringLiteral("sensor::Filter::Apply(sensor::Sample const&)")));
    SaveWidgetPng(&shown.window, QStringLiteral("functions_cpp_names"));
}

TEST(FunctionsWindow, InlinedInstancesSitBelowTheirFunction)
{
    COpenProgram program("cm4_o2_dw4.elf");
    ASSERT_TRUE(program.opened);
    ShownWindow shown;
    QAbstractItemModelTester tester(shown.Functions(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    shown.window.Init();
    Model* functions = shown.Functions();
    ASSERT_GT(functions->rowCount(), 10);
    EXPECT_FALSE(shown.window.IsFlat());

    // Every function with instances: its rows read "inlined in:  " and the caller, it counts its
    // first instance's instructions, and under the Name column they follow their start addresses.
    shown.Proxy()->sort(Model::kColumnName, Qt::AscendingOrder);
    int withInstances = 0;
    for (int row = 0; row < functions->rowCount(); ++row) {
        const QModelIndex function = functions->index(row, 0);
        const int instances = functions->rowCount(function);
        if (instances == 0) continue;
        ++withInstances;
        EXPECT_EQ(functions->FindTopItemByName(function.data().toString()), row);
        // A row that took a later same-named function's instances keeps its own count.
        const CFunctionItem built = functions->BuildItem(functions->GetItem(function).handle);
        if (!built.instances.empty()) {
            EXPECT_EQ(built.instCount, built.instances.front().instCount);
        }
        for (int child = 0; child < instances; ++child) {
            const QModelIndex instance = functions->index(child, 0, function);
            const CFunctionItem& item = functions->GetItem(instance);
            EXPECT_EQ(instance.data().toString(),
                      QStringLiteral("inlined in:  ") +
                          ElfWrap::GetSymQualifiedName(ElfWrap::GetSymParentFunc(item.handle), false));
            EXPECT_GT(instance.data().toString().size(), 13);
            EXPECT_TRUE(IsSameRow(functions->IndexOfHandle(item.handle), instance));
            EXPECT_NE(item.range.start, 0u);
            EXPECT_NE(item.range.size, 0u);
        }
        const QModelIndex sorted = shown.Proxy()->mapFromSource(function);
        U32 previous = 0;
        for (int child = 0; child < shown.Proxy()->rowCount(sorted); ++child) {
            const U32 start =
                functions->GetItem(shown.Proxy()->mapToSource(shown.Proxy()->index(child, 0, sorted)))
                    .range.start;
            EXPECT_LT(previous, start) << child;
            previous = start;
        }
    }
    EXPECT_GE(withInstances, 3);

    // Every instance row's parent is its function's row, after skips and merges.
    for (int row = 0; row < functions->rowCount(); ++row) {
        const QModelIndex function = functions->index(row, 0);
        for (int child = 0; child < functions->rowCount(function); ++child)
            ASSERT_EQ(functions->parent(functions->index(child, 3, function)), function);
    }

    // The generated "f" of a function, the instance's own picture; none when the preference is off.
    const QModelIndex function = functions->index(0, 0);
    EXPECT_FALSE(function.data(Qt::DecorationRole).isValid());
    ScopedPreference icons(PREF_SHOW_SYMBOL_ICONS, 1);
    EXPECT_FALSE(function.data(Qt::DecorationRole).value<QPixmap>().isNull());
    EXPECT_FALSE(function.siblingAtColumn(Model::kColumnInsts).data(Qt::DecorationRole).isValid());
    shown.window.ExpandAll();
    SaveWidgetPng(&shown.window, QStringLiteral("functions_o2"));
}

TEST(FunctionsWindow, SameNamedFunctionsWithoutInstancesKeepTwoRows)
{
    COpenProgram program("cm4_o0_dw4.elf");
    ASSERT_TRUE(program.opened);
    ShownWindow shown;
    shown.window.Init();
    EXPECT_EQ(shown.RowsNamed(QStringLiteral("Clamp")).size(), 2);
    EXPECT_EQ(shown.Functions()->FindTopItemByName(QStringLiteral("Clamp")),
              shown.RowsNamed("Clamp").front());
    EXPECT_EQ(shown.Functions()->FindTopItemByName(QStringLiteral("clamp")), -1);
    EXPECT_TRUE(shown.window.IsFlat());
}

TEST(FunctionsWindow, SizeZeroFunctionOffersNoBreakpointAction)
{
    COpenProgram program("cm4_o2_dw4.elf");
    ShownWindow shown;
    shown.window.Init();
    CCommandRecorder recorder({Action::CMD_BreakSet});

    // A sized function offers Set; its start goes to Break.Set as eight hex digits.
    const QModelIndex mix = shown.Top(QStringLiteral("Mix"));
    shown.SetCurrent(mix);
    shown.window.UpdateActions();
    EXPECT_TRUE(shown.window.actionFuncSetBP->isVisible());
    EXPECT_FALSE(shown.window.actionFuncClearAllBP->isVisible());
    shown.window.OnActionSetBpTriggered();
    EXPECT_EQ(recorder.ran, QStringList{QStringLiteral("Break.Set 0x00000174")});
    EXPECT_EQ(QStringList({mix.siblingAtColumn(Model::kColumnAddress).data().toString(),
                           mix.siblingAtColumn(Model::kColumnSize).data().toString()}),
              QStringList({"00000174", "0x88"}));

    int zeroSized = 0;
    for (int row = 0; row < shown.Functions()->rowCount(); ++row) {
        const QModelIndex index = shown.Functions()->index(row, 0);
        if (shown.Functions()->GetItem(index).range.size != 0) continue;
        ++zeroSized;
        EXPECT_EQ(index.siblingAtColumn(Model::kColumnSize).data().toString(), QStringLiteral("0x0"));
        EXPECT_TRUE(index.siblingAtColumn(Model::kColumnAddress).data().toString().isEmpty());
        shown.SetCurrent(index);
        shown.window.UpdateActions();
        EXPECT_FALSE(shown.window.actionFuncSetBP->isVisible());
        EXPECT_FALSE(shown.window.actionFuncClearAllBP->isVisible());
    }
    EXPECT_GT(zeroSized, 0);
}

// F9 on a function is a breakpoint on it by name: a stop there shows the function, whatever is
// inlined at its first instruction (inline_entry_cpp.elf: Feed begins with Gauge::Add's code).
TEST(FunctionsWindow, BreakpointNamesItsFunctionForTheStop)
{
    COpenProgram program("inline_entry_cpp.elf");
    ShownWindow shown;
    shown.window.Init();
    CCommandRecorder recorder({Action::CMD_BreakSet});
    QModelIndex feed;
    for (int row = 0; row < shown.Functions()->rowCount(); ++row) {
        const QModelIndex index = shown.Functions()->index(row, 0);
        if (ElfWrap::GetSymScopedName(shown.Functions()->GetItem(index).handle) == QLatin1String("ie::Feed"))
            feed = index;
    }
    ASSERT_TRUE(feed.isValid());
    shown.SetCurrent(feed);
    shown.window.UpdateActions();
    shown.window.OnActionSetBpTriggered();
    EXPECT_EQ(recorder.ran, QStringList{QStringLiteral("Break.Set 0x00000040")});
    EXPECT_EQ(CDevice::GetInstance()->GetBreakLocationFunc(0x40), shown.Functions()->GetItem(feed).handle);
    CDevice::GetInstance()->SetBreakLocationFuncs(1, std::array<U32, 1>{0x40}.data(), nullptr);
}

TEST(FunctionsWindow, ClassColumnFollowsTheLanguageAndThePrependFlag)
{
    for (const char* file : {"cm4_o0_dw4.elf", "cpp_dw4_types.elf"}) {
        COpenProgram program(file);
        ASSERT_TRUE(program.opened);
        const bool cpp = ElfWrap::GetSourceLanguage() == ELF_SRC_LANG_CPP;
        EXPECT_EQ(cpp, QLatin1String(file).startsWith(QLatin1String("cpp"))) << file;
        ShownWindow shown;
        shown.window.Init();
        shown.window.SetSrcLanguage(ElfWrap::GetSourceLanguage());
        EXPECT_EQ(shown.window.GetHeaderView()->isSectionHidden(Model::kColumnClass), !cpp) << file;
        // The header's column menu offers the Class column only for C++.
        CScriptedPrompter::Get().ExpectMenu(QString());
        shown.window.OnHeaderContextMenuRequested(QPoint(2, 2));
        EXPECT_EQ(CScriptedPrompter::Get().lastMenuEntries.contains(QStringLiteral("Class")), cpp) << file;
        if (!cpp) continue;

        // A member's class as gdb spells it, with its namespace; a C function of the program by
        // its name.
        const QModelIndex perimeter = shown.Top(QStringLiteral("outer::Rect::Perimeter() const"));
        ASSERT_TRUE(perimeter.isValid());
        const QModelIndex mix = shown.Top(QStringLiteral("Mix"));
        shown.window.SetPreference(PREF_PREPEND_FUNC_CLASS_NAMES, 1);
        EXPECT_EQ(perimeter.data().toString(), QStringLiteral("outer::Rect::Perimeter() const"));
        EXPECT_EQ(perimeter.siblingAtColumn(Model::kColumnClass).data().toString(),
                  QStringLiteral("outer::Rect"));
        EXPECT_EQ(mix.data().toString(), QStringLiteral("Mix"));
        // The sort follows the names shown, with and without the class names.
        const auto expectSortedByName = [&] {
            EXPECT_EQ(shown.ShownNames(), SortedCaseless(shown.ShownNames()));
        };
        expectSortedByName();
        SaveWidgetPng(&shown.window, QStringLiteral("functions_cpp"));
        shown.window.SetPreference(PREF_PREPEND_FUNC_CLASS_NAMES, 0);
        EXPECT_EQ(perimeter.data().toString(), QStringLiteral("Perimeter() const"));
        EXPECT_EQ(mix.data().toString(), QStringLiteral("Mix"));
        expectSortedByName();
    }
}

TEST(FunctionsWindow, HiddenWindowStaysEmptyUntilShown)
{
    COpenProgram program("cm4_o0_dw4.elf");
    ShownWindow shown(false);
    QSignalSpy initialized(&shown.window, &CFunctionsWindow::Initialized);
    shown.window.Init();
    EXPECT_TRUE(shown.window.IsEmpty());
    EXPECT_EQ(initialized.count(), 0);

    shown.window.show();
    emit shown.window.VisibilityChanged(true);
    EXPECT_FALSE(shown.window.IsEmpty());
    EXPECT_EQ(initialized.count(), 1);
    // Shown again with its list: no second build.
    emit shown.window.VisibilityChanged(true);
    EXPECT_EQ(initialized.count(), 1);
    shown.window.Clear();
    EXPECT_TRUE(shown.window.IsEmpty());
}

// Built in parts (a batch of functions per part when the time is up at once; the names ranked for
// the sort and the first rows measured for the columns' fit in parts too), the list is the one a
// single build makes, in the same order on screen, with the same column widths and handles found, shown only
// when complete and announced in a part after that; a clear or a new load drops the parts under way.
TEST(FunctionsWindow, ListBuiltInPartsMatchesTheWholeBuild)
{
    COpenProgram program("cm4_o2_dw4.elf");
    ASSERT_TRUE(program.opened);
    ShownWindow shown;
    QAbstractItemModelTester tester(shown.Functions(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto texts = [&shown] {
        QStringList rows;
        for (const CFunctionItem& item : shown.Functions()->GetItems())
            rows << item.name + QLatin1Char(' ') + QString::number(item.range.start) + QLatin1Char(' ') +
                        QString::number(item.instances.size()) + QLatin1Char(' ') + item.srcLoc.GetFilePath();
        // The view's order, each function followed by its instances, and where each handle is found.
        QAbstractItemModel* view = shown.Proxy();
        for (int row = 0; row < view->rowCount(); ++row) {
            const QModelIndex top = view->index(row, 0);
            rows << QStringLiteral("shown ") + top.data().toString();
            for (int child = 0; child < view->rowCount(top); ++child)
                rows << QStringLiteral("  ") +
                            view->index(child, CFunctionsDataModel::kColumnAddress, top).data().toString();
        }
        // The columns fitted to the rows (their texts measured ahead in a build in parts).
        for (int column = 0; column < CFunctionsDataModel::kColumnCount; ++column)
            rows << QStringLiteral("width ") +
                        QString::number(shown.window.GetHeaderView()->sectionSize(column));
        for (const CFunctionItem& item : shown.Functions()->GetItems()) {
            for (const CFunctionItem* found :
                 {&item, item.instances.empty() ? &item : &item.instances.back()}) {
                const QModelIndex at = shown.Functions()->IndexOfHandle(found->handle);
                rows << QString::number(at.row()) + QLatin1Char(' ') +
                            QString::number(at.parent().isValid() ? at.parent().row() : -1);
            }
        }
        return rows;
    };
    shown.window.Init();
    const QStringList whole = texts();
    ASSERT_GT(whole.size(), 20);
    ASSERT_TRUE(std::any_of(shown.Functions()->GetItems().begin(), shown.Functions()->GetItems().end(),
                            [](const CFunctionItem& item) { return !item.instances.empty(); }));

    QSignalSpy initialized(&shown.window, &CFunctionsWindow::Initialized);
    ASSERT_TRUE(shown.window.BeginInit());
    EXPECT_TRUE(shown.window.IsEmpty());
    int parts = 1;
    while (!shown.window.ContinueInit(0)) {
        // Empty until the list is complete, announced in a part of its own after that.
        if (shown.Functions()->IsLoading()) {
            EXPECT_TRUE(shown.window.IsEmpty()) << parts;
        }
        EXPECT_EQ(initialized.count(), 0);
        ASSERT_LT(++parts, 10000);
    }
    EXPECT_GT(parts, 2);
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(texts(), whole);
    EXPECT_TRUE(shown.Functions()->IndexOfHandle(shown.Functions()->GetItems().front().handle).isValid());

    // A clear between parts ends the build: nothing more comes of it.
    ASSERT_TRUE(shown.window.BeginInit());
    EXPECT_FALSE(shown.window.ContinueInit(0));
    shown.window.Clear();
    EXPECT_TRUE(shown.window.ContinueInit(0));
    EXPECT_TRUE(shown.window.IsEmpty());
    EXPECT_EQ(initialized.count(), 1);

    // A whole build over parts under way replaces them.
    ASSERT_TRUE(shown.window.BeginInit());
    EXPECT_FALSE(shown.window.ContinueInit(0));
    shown.window.Init();
    EXPECT_EQ(texts(), whole);
    EXPECT_TRUE(shown.window.ContinueInit(0));
    EXPECT_EQ(texts(), whole);
}

// A part reads the clock before each function but its first and stops once its budget is spent:
// with a clock one millisecond later at each read, a part of 5 ms goes through 5 functions.
TEST(FunctionsWindow, PartOfTheListEndsWhenItsBudgetIsSpent)
{
    COpenProgram program("cm4_o2_dw4.elf");
    ASSERT_TRUE(program.opened);
    ShownWindow shown;
    qint64 now = 0;
    shown.Functions()->SetClockForTest([&now] { return now++; });
    shown.Functions()->StartLoad();
    int parts = 0;
    qsizetype before = 0;
    while (!shown.Functions()->LoadSome(5) && shown.Functions()->IsLoading()) {
        // Position 0: the functions are all built, the sort is left to the next part.
        if (shown.Functions()->GetLoadPosition() != 0) {
            EXPECT_EQ(shown.Functions()->GetLoadPosition() - before, 5) << parts;
        }
        before = shown.Functions()->GetLoadPosition();
        ASSERT_LT(++parts, 1000);
    }
    EXPECT_GT(parts, 2);
    shown.Functions()->SetClockForTest({});
    shown.Functions()->LoadSome(-1);
    EXPECT_TRUE(shown.Functions()->IsLoaded());
}

// A reset of the data windows (after a download, at a stop) leaves the sorted list as it is: the
// rows and the sort key are unchanged, so the next look at the sort indicator sorts nothing.
TEST(FunctionsWindow, ResetKeepsTheSortedListUnsorted)
{
    COpenProgram program("cm4_o2_dw4.elf");
    ASSERT_TRUE(program.opened);
    ShownWindow shown;
    shown.window.Init();
    ASSERT_GT(shown.Proxy()->rowCount(), 20);
    const QString first = shown.Proxy()->index(0, 0).data().toString();
    QSignalSpy sorted(shown.Proxy(), &QAbstractItemModel::layoutChanged);
    shown.window.Reset();
    shown.window.SetSortIndicator(-1, -1);
    EXPECT_EQ(sorted.count(), 0);
    EXPECT_EQ(shown.Proxy()->index(0, 0).data().toString(), first);
    // A change of the sort key still sorts.
    shown.window.SetPreference(PREF_PREPEND_FUNC_CLASS_NAMES, 1);
    EXPECT_GT(sorted.count(), 0);
    shown.window.SetPreference(PREF_PREPEND_FUNC_CLASS_NAMES, 0);
}

// A repaint reads again only the rows on screen, and a breakpoint change reports only the rows
// whose mark changed (none when no function was marked): a whole-list report has the view and
// the sort proxy visit every row of a long list.
TEST(FunctionsWindow, RepaintAndBreakpointMarksReportOnlyTheirRows)
{
    COpenProgram program("cm4_o2_dw4.elf");
    ASSERT_TRUE(program.opened);
    ShownWindow shown;
    shown.window.resize(220, 200);
    shown.window.Init();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    const int rows = shown.Functions()->rowCount();
    const int onScreen = int(shown.window.GetVisibleRows(0).size());
    ASSERT_GT(onScreen, 0);
    ASSERT_LT(onScreen, rows);
    int reported = 0;
    QObject::connect(shown.Functions(), &QAbstractItemModel::dataChanged,
                     [&reported](const QModelIndex& top, const QModelIndex& bottom) {
                         reported += bottom.row() - top.row() + 1;
                     });
    const struct
    {
        const char* what;
        std::function<void()> run;
        int rows;
    } cases[] = {
        {"repaint", [&] { shown.window.Repaint(); }, onScreen},
        {"breakpoint marks", [&] { shown.Functions()->UpdateBreakpointMarks(); }, 0},
        {"marks cleared", [&] { shown.Functions()->ClearBreakpointMarks(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reported = 0;
        c.run();
        EXPECT_EQ(reported, c.rows);
    }
}

// A breakpoint event that changes no function's mark (the clear of every breakpoint at a program's
// open) leaves the list as it is drawn.
TEST(FunctionsWindow, BreakpointEventsWithoutAChangedMarkDrawNothing)
{
    COpenProgram program("cm4_o2_dw4.elf");
    ASSERT_TRUE(program.opened);
    ShownWindow shown;
    shown.window.Init();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    QWidget* viewport = shown.window.GetView()->viewport();
    viewport->grab();
    QCoreApplication::processEvents();
    CPaintCounter paints(viewport);
    const struct
    {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"all cleared", [&] { shown.window.OnDeviceClearAllBPsDone(); }},
        {"set", [&] { shown.window.OnDeviceSetBPsDone(0, nullptr); }},
        {"cleared", [&] { shown.window.OnDeviceClearBPsDone(0, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        paints.count = 0;
        c.run();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(paints.count, 0);
    }
}

TEST(FunctionsWindow, ClicksSelectTheFunctionAndTheMenuHoldsItsCommands)
{
    COpenProgram program("cm4_o0_dw4.elf");
    ShownWindow shown;
    // An empty window has no menu.
    shown.window.OnContextMenuRequested(QPoint(5, 5));
    shown.window.Init();
    CCommandRecorder recorder(
        {Action::CMD_ViewSource, Action::CMD_ViewDisassembly, Action::CMD_ViewCalLGraph});
    const QModelIndex main = shown.Top(QStringLiteral("main"));
    QList<ELF_SYM_HANDLE> selected;
    QObject::connect(&shown.window, &CWindow::FuncSelected,
                     [&](ELF_SYM_HANDLE handle) { selected << handle; });
    shown.window.OnItemClicked(main);
    shown.window.OnItemClicked(QModelIndex());
    EXPECT_EQ(selected, QList<ELF_SYM_HANDLE>({shown.Functions()->GetItem(main).handle, 0}));

    shown.window.OnItemDoubleClicked(QModelIndex());
    shown.window.OnItemDoubleClicked(main);
    EXPECT_EQ(recorder.ran, QStringList{QStringLiteral("View.Source")});

    shown.SetCurrent(main);
    shown.window.UpdateActions();
    CScriptedPrompter::Get().ExpectMenu(QString());
    shown.window.OnContextMenuRequested(QPoint(5, 5));
    const QStringList entries = CScriptedPrompter::Get().lastMenuEntries;
    ASSERT_GE(entries.size(), 6);
    EXPECT_EQ(entries.mid(0, 2), QStringList({"Set Breakpoint", "-"}));
    EXPECT_EQ(entries.mid(5, 1), QStringList({"-"}));
}
