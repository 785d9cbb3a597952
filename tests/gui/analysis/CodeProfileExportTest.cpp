// The code profile report and its export dialog: the line builders against a written example,
// the export tree under the model tester, the dialog's scope, check, format and path behaviour,
// and whole reports of the demo with figures from the code profile model.
#include "gui/analysis/CodeProfileExportDataModel.h"
#include "gui/analysis/CodeProfileExportDialog.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/ExportFile.h"

#include "../../elf/ICacheTestUtil.h"
#include "../framework/ModelCheck.h"
#include "ExportTestSupport.h"
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "files/FileFinder.h"
#include "gui/analysis/Profile.h"
#include "script/Action.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

// Reaches the dialog's widgets by their object names, so the tests act on the same controls a user
// does. findChild gives null for a name that no widget carries, and the callers use the result at
// once, so renaming a widget in the dialog means renaming it here and in the test cases too.
class CodeProfileExportTestAccess
{
public:
    static QLineEdit* Path(CCodeProfileExportDialog& d) { return d.findChild<QLineEdit*>("editBoxFile"); }
    static QRadioButton* Button(CCodeProfileExportDialog& d, const char* name)
    {
        return d.findChild<QRadioButton*>(QLatin1String(name));
    }
    // Runs the dialog's validation before reading the button, so the answer belongs to the path,
    // scope and checks of this moment and does not depend on which signals have already updated
    // the button.
    static bool OkEnabled(CCodeProfileExportDialog& d)
    {
        d.ValidateInput();
        return d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
    }
    // Asks isHidden because the tests read this without showing the dialog: isVisible would then
    // be false whatever the scope, while isHidden tells whether the group box itself was hidden.
    static bool TreeShown(CCodeProfileExportDialog& d)
    {
        return !d.findChild<QGroupBox*>("groupBoxTreeView")->isHidden();
    }
};

namespace {

using Access = CodeProfileExportTestAccess;

// The example report of the format's description, blanks as written.
const char* const kExampleReport = R"(Zelvo Code Profile Report

Project:       /work/demo.tvdebug
Application:   /work/demo.elf
Date:          07 Mar 2024


Code Coverage Summary

Module/Function                              |                Source Lines                 |                Instructions                 
---------------------------------------------+---------------------------------------------+---------------------------------------------
main.c                                       |                                             |                                             
  main                                       |           12 /           15          80.0%  |        1 234 /        1 500          82.3%
  init                                       |            0 /            4           0.0%  |            0 /           22           0.0%
---------------------------------------------+---------------------------------------------+---------------------------------------------
  Total                                      |           12 /           19          63.2%  |        1 234 /        1 522          81.1%


Code Profile Summary

Module/Function                              |          Run Count           |         Fetch Count          
---------------------------------------------+------------------------------+------------------------------
main.c                                       |                              |                              
  main                                       |                           1  |                      12 345  
  init                                       |                           0  |                           0  
---------------------------------------------+------------------------------+------------------------------
  Total                                      |                           1  |                      12 345  
)";

// Assembles the report from the builders in the order of the example, with no program open. The
// percentages follow from the counts passed in: 12 of 15 gives 80.0%, 1234 of 1500 gives 82.3%,
// and the total row's 12 of 19 gives 63.2%, where 19 is 15 + 4.
TEST(CodeProfileReport, BuildersReproduceTheExampleToTheByte)
{
    using D = CCodeProfileExportDialog;
    const QList<int> cw = D::GetCoverageColumnWidths();
    const QList<int> pw = D::GetProfileColumnWidths();
    const QString nl = QStringLiteral("\n");
    // The title block ends with its own newline, so two more make the two blank lines before the
    // first heading. The row builders return a line without its end, which is why nl follows each
    // of them.
    QString text = D::MakeTitleBlock("/work/demo.tvdebug", "/work/demo.elf", QDate(2024, 3, 7)) +
                   D::MakeNewlines(2) + "Code Coverage Summary" + nl + nl +
                   D::MakeHeaderLine(cw, D::GetCoverageHeaders()) + nl + D::MakeSeparatorLine(cw) + nl +
                   D::MakeHeaderLine(cw, D::MakeModuleHeaders("main.c")) + nl +
                   D::MakeCoverageRow(cw, "main", 12, 15, 1234, 1500) + nl +
                   D::MakeCoverageRow(cw, "init", 0, 4, 0, 22) + nl + D::MakeSeparatorLine(cw) + nl +
                   D::MakeCoverageRow(cw, "Total", 12, 19, 1234, 1522) + nl + D::MakeNewlines(2) +
                   "Code Profile Summary" + nl + nl + D::MakeHeaderLine(pw, D::GetProfileHeaders()) + nl +
                   D::MakeSeparatorLine(pw) + nl + D::MakeHeaderLine(pw, D::MakeModuleHeaders("main.c")) +
                   nl + D::MakeProfileRow(pw, "main", 1, 12345) + nl + D::MakeProfileRow(pw, "init", 0, 0) +
                   nl + D::MakeSeparatorLine(pw) + nl + D::MakeProfileRow(pw, "Total", 1, 12345) + nl;
    // The whole text is compared, so the blanks that pad the last column count as well; an editor
    // that strips trailing blanks would break the literal above.
    EXPECT_EQ(text.toStdString(), std::string(kExampleReport));
    EXPECT_EQ(D::FormatCount(1234567), "1 234 567");
    EXPECT_EQ(D::MakeNewlines(0), "");
    // A long name is written whole and pushes its row right.
    const QString longName(50, QLatin1Char('n'));
    // Two blanks of indent and 50 letters exceed the name column, so the bar follows the name at
    // once. The count cells keep their 30 characters: 27 blanks, the digit and two blanks.
    EXPECT_EQ(D::MakeProfileRow(pw, longName, 0, 0),
              "  " + longName + "|" + QString(27, ' ') + "0  |" + QString(27, ' ') + "0  ");
}

// The demo open with its instruction cache and the code profile window's model built over it.
class CodeProfileExportTest : public testing::Test
{
protected:
    // The date source, fetch counts, file finder and settings belong to the whole process, so they
    // are put in a known state before a test runs. The fixed date, 7 March 2024, makes the date
    // line and the default file name predictable.
    void SetUp() override
    {
        ExportFile::SetDateSource(&FixedExportDate);
        Profile::ResetCounts();
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        ASSERT_TRUE(m_dir.isValid());
        // The dialog keeps its default directory under this key. An entry left from an earlier run
        // would change the default path, and would fail the test that expects no entry after a
        // cancel.
        QSettings().remove(QStringLiteral("AppData/CodeProfileExportDialog"));
    }
    void TearDown() override
    {
        CloseProgram();
        TvFile::ClearFileFinder();
        Profile::ResetCounts();
        ExportFile::SetDateSource(nullptr);
        QSettings().remove(QStringLiteral("AppData/CodeProfileExportDialog"));
    }
    // Builds the chain in the order of its dependencies: program, instruction cache, profile
    // model, export dialog. With null there is no program and no cache, and the profile model is
    // built over nothing.
    void Open(const char* file)
    {
        if (file) {
            ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(file)), 0) << file;
            m_icache = std::make_unique<CICacheScope>();
        }
        window = std::make_unique<CCodeProfileWindow>();
        // Init comes before SetProfileModel so that the export tree is made from finished rows;
        // the tests read its modules right after Open.
        window->GetProfileModel()->Init();
        dialog = std::make_unique<CCodeProfileExportDialog>();
        dialog->SetProfileModel(window->GetProfileModel());
    }
    QString Dir() const { return m_dir.path(); }
    // Takes things down in reverse order: the dialog was given a pointer to the window's model, so
    // it goes before the window, and the cache goes before the program it was made over. The
    // window may be null, as the test over several programs calls this before its first Open.
    void CloseProgram()
    {
        dialog.reset();
        if (window) Action::UnlinkWindowActions(window.get());
        window.reset();
        m_icache.reset();
        ElfWrap::Close();
    }
    CCodeProfileExportDataModel* Model() const { return dialog->GetModel(); }
    // Gives the first module with exactly this name, or -1 when none has it.
    int ModuleRow(const QString& name) const
    {
        const QList<CCodeProfileExportItem>& modules = Model()->GetModules();
        for (int row = 0; row < modules.size(); ++row)
            if (modules[row].name == name) return row;
        return -1;
    }
    QModelIndex Module(const QString& name) const { return Model()->index(ModuleRow(name), 0); }
    // Searches the rows the tree shows, not the stored children. Outside the selected functions
    // scope a module has no rows, so the result is then an invalid index even for a function that
    // exists.
    QModelIndex Function(const QModelIndex& module, const QString& name) const
    {
        for (int row = 0; row < Model()->rowCount(module); ++row)
            if (Model()->index(row, 0, module).data().toString() == name)
                return Model()->index(row, 0, module);
        return QModelIndex();
    }
    // As numbers, 0 is unchecked, 1 partly checked and 2 checked.
    int State(const QModelIndex& index) const { return index.data(Qt::CheckStateRole).toInt(); }
    // The model treats this as a click and works out the new state itself: the value passed is
    // Checked even where the call clears a checked or partly checked row.
    void Toggle(const QModelIndex& index) { Model()->setData(index, Qt::Checked, Qt::CheckStateRole); }
    // setChecked emits toggled but not clicked, and emits it only when the state changes, so
    // choosing the current scope again does nothing.
    void SetScope(const char* button) { Access::Button(*dialog, button)->setChecked(true); }

    std::unique_ptr<CCodeProfileWindow> window;
    std::unique_ptr<CCodeProfileExportDialog> dialog;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<CICacheScope> m_icache;
};

TEST_F(CodeProfileExportTest, TreeHoldsSortedModulesWithTheirFunctionsAndTheSpecialRows)
{
    Open("demo_cm3.elf");
    // Stays attached to the end of the test, so the scope changes, toggles and the rebuild below
    // run under it too.
    CModelCheck check(Model());
    QStringList modules;
    for (const CCodeProfileExportItem& module : Model()->GetModules())
        modules.append(module.name);
    ASSERT_GE(modules.size(), 3);
    EXPECT_EQ(modules.first(), "demo.c");
    EXPECT_EQ(modules.last(), "[Unaccounted]");
    // This one child is the line the report writes for the module, as the test without a program
    // shows.
    EXPECT_EQ(Model()->GetChildren(CCodeProfileExportDataModel::kUnaccountedKey).size(), 1);
    QStringList demo;
    for (const CCodeProfileExportItem& f : Model()->GetChildren(Model()->GetModules()[0].key))
        demo.append(f.name);
    for (const char* name : {"Leaf", "main", "Middle", "Top", "SysTick_Handler"})
        EXPECT_TRUE(demo.contains(name)) << name << " in " << demo.join(',').toStdString();
    // A stable sort leaves names that differ only in case as the model has them, so the comparison
    // tests nothing but the case-insensitive order.
    QStringList sorted = demo;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(demo, sorted);
    // Functions are rows in scope 1 only; the checks stay through every scope change.
    EXPECT_EQ(Model()->rowCount(Module("demo.c")), 0);
    SetScope("radioButtonSelectedFuncs");
    EXPECT_EQ(Model()->rowCount(Module("demo.c")), demo.size());
    Toggle(Function(Module("demo.c"), "Leaf"));
    SetScope("radioButtonSelectedFiles");
    EXPECT_EQ(Model()->rowCount(Module("demo.c")), 0);
    SetScope("radioButtonSelectedFuncs");
    // The check on Leaf was set before the detour through the files scope, where its row did not
    // exist. With one function of several checked, the module stands at 1.
    EXPECT_EQ(State(Function(Module("demo.c"), "Leaf")), 2);
    EXPECT_EQ(State(Module("demo.c")), 1);
    // No expectation follows these calls; they are here for the model checker, which watches the
    // signals they cause.
    dialog->SelectAll();
    dialog->UnselectAll();
    Model()->Rebuild();
}

TEST_F(CodeProfileExportTest, ChecksFollowTheScope)
{
    Open("demo_cm3.elf");
    CModelCheck check(Model());
    const int functions = int(Model()->GetChildren(Model()->GetModules()[0].key).size());
    // OK depends on the path as well as on the checks. With a usable path in place, a disabled
    // button below can only come from the checks.
    Access::Path(*dialog)->setText(Dir() + "/r.txt");
    // Scope 2: a module's tick changes only its own state.
    SetScope("radioButtonSelectedFiles");
    EXPECT_TRUE(Access::TreeShown(*dialog));
    EXPECT_FALSE(Access::OkEnabled(*dialog));
    Toggle(Module("demo.c"));
    EXPECT_EQ(State(Module("demo.c")), 2);
    EXPECT_EQ(Model()->CountCheckedFunctions(), 0);
    EXPECT_TRUE(Access::OkEnabled(*dialog));
    // A second toggle clears the tick again, so the steps in scope 1 start with nothing checked.
    Toggle(Module("demo.c"));
    // Scope 1: a module's tick sets its functions; functions set their module to 2, 1 or 0.
    SetScope("radioButtonSelectedFuncs");
    const QModelIndex demo = Module("demo.c");
    Toggle(demo);
    EXPECT_EQ(Model()->CountCheckedChildren(Model()->GetModules()[0].key), functions);
    EXPECT_TRUE(Access::OkEnabled(*dialog));
    Toggle(Function(demo, "Leaf"));
    EXPECT_EQ(State(demo), 1);
    // A partly checked module clears rather than checks.
    Toggle(demo);
    EXPECT_EQ(State(demo), 0);
    EXPECT_EQ(Model()->CountCheckedFunctions(), 0);
    EXPECT_FALSE(Access::OkEnabled(*dialog));
    // All functions are clear at this point, so toggling each once checks them all, and the module
    // must arrive at 2 without being touched itself.
    for (int row = 0; row < functions; ++row)
        Toggle(Model()->index(row, 0, demo));
    EXPECT_EQ(State(demo), 2);
    // Select All while functions are hidden checks them too.
    SetScope("radioButtonSelectedFiles");
    // Clears the checks left from the loop above first; otherwise the functions would count as
    // checked even if SelectAll passed over hidden rows.
    dialog->UnselectAll();
    dialog->SelectAll();
    SetScope("radioButtonSelectedFuncs");
    EXPECT_EQ(State(Function(Module("demo.c"), "Top")), 2);
    EXPECT_EQ(Model()->CountCheckedFunctions(), Model()->CountFunctions());
    SetScope("radioButtonApplication");
    EXPECT_FALSE(Access::TreeShown(*dialog));
}

TEST_F(CodeProfileExportTest, FormatSwitchShowAndOkFollowThePath)
{
    Open("demo_cm3.elf");
    QLineEdit* path = Access::Path(*dialog);
    // The ending is replaced from the last dot of the whole text. Without a dot the new ending is
    // appended, in the third case the dot of the folder name is the last one, and an empty path
    // stays empty.
    const struct
    {
        const char* before;
        const char* csv;
    } cases[] = {{"/tmp/report.txt", "/tmp/report.csv"},
                 {"/tmp/report", "/tmp/report.csv"},
                 {"/tmp/my.dir/report", "/tmp/my.csv"},
                 {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // Goes back to text before each case, because checking a radio button that is already
        // checked emits nothing and the path would stay as typed.
        Access::Button(*dialog, "radioButtonFormatText")->setChecked(true);
        path->setText(QLatin1String(c.before));
        Access::Button(*dialog, "radioButtonFormatCSV")->setChecked(true);
        EXPECT_EQ(path->text(), QLatin1String(c.csv));
    }
    // Each show puts the default ".txt" path back, whatever the format.
    QSettings().setValue(QStringLiteral("AppData/CodeProfileExportDialog/DefaultDirectory"), Dir());
    // Made anew after the setting is stored, so it cannot hold an older directory. It gets no
    // profile model, as the path behaviour needs none.
    dialog = std::make_unique<CCodeProfileExportDialog>();
    Access::Button(*dialog, "radioButtonFormatCSV")->setChecked(true);
    for (int show = 0; show < 2; ++show) {
        dialog->show();
        // The name ends in the fixed date as two digits each of year, month and day: 7 March 2024
        // gives 240307. The second round also proves that the typed path does not survive a hide
        // and show.
        EXPECT_EQ(Access::Path(*dialog)->text(), Dir() + "/Zelvo_CP_240307.txt");
        EXPECT_TRUE(Access::OkEnabled(*dialog));
        Access::Path(*dialog)->setText(Dir() + "/typed.csv");
        dialog->hide();
    }
    // OK needs a path a file can be made at: not a directory, not a missing directory.
    dialog->show();
    for (const QString& bad : {Dir(), Dir() + "/missing/x.txt", QString()}) {
        Access::Path(*dialog)->setText(bad);
        EXPECT_FALSE(Access::OkEnabled(*dialog)) << bad.toStdString();
    }
    // Validation may only test whether a file could be made; it must not create the missing
    // directory on the way.
    EXPECT_FALSE(QFileInfo::exists(Dir() + "/missing"));
    dialog->hide();
    // A default directory where nothing can be made gives the bare name.
    QSettings().setValue(QStringLiteral("AppData/CodeProfileExportDialog/DefaultDirectory"),
                         Dir() + "/missing");
    dialog = std::make_unique<CCodeProfileExportDialog>();
    EXPECT_EQ(dialog->GetDefaultFilePath(), "Zelvo_CP_240307.txt");
}

TEST_F(CodeProfileExportTest, FileDialogAndContextMenuRunThroughThePrompter)
{
    Open("demo_cm3.elf");
    ScriptedPrompts().ExpectFile(CScriptedPrompter::Kind::SaveFile, "Export Code Profile Data",
                                 Dir() + "/a.txt");
    dialog->OnButtonSelectFileClicked();
    EXPECT_EQ(Access::Path(*dialog)->text(), Dir() + "/a.txt");
    // An empty answer stands for a cancelled file dialog, which has to leave the earlier path
    // alone.
    ScriptedPrompts().ExpectFile(CScriptedPrompter::Kind::SaveFile, "Export Code Profile Data", QString());
    dialog->OnButtonSelectFileClicked();
    EXPECT_EQ(Access::Path(*dialog)->text(), Dir() + "/a.txt");

    // Function rows exist only in this scope, and without them there would be nothing for Expand
    // All to open.
    SetScope("radioButtonSelectedFuncs");
    ScriptedPrompts().ExpectMenu("Select All");
    dialog->OnContextMenuRequested();
    // The dash stands for a separator in the recorded menu.
    EXPECT_EQ(ScriptedPrompts().lastMenuEntries,
              (QStringList{"Select All", "Unselect All", "-", "Expand All", "Collapse All"}));
    EXPECT_EQ(Model()->CountCheckedFunctions(), Model()->CountFunctions());
    ScriptedPrompts().ExpectMenu("Expand All");
    dialog->OnContextMenuRequested();
    EXPECT_TRUE(dialog->findChild<QTreeView*>("treeView")->isExpanded(Module("demo.c")));
}

// Accepting writes the report and remembers its directory; cancelling remembers nothing.
TEST_F(CodeProfileExportTest, AcceptWritesTheReportAndSavesTheDirectoryOnlyThen)
{
    Open("demo_cm3.elf");
    const QString key = QStringLiteral("AppData/CodeProfileExportDialog/DefaultDirectory");
    ScriptedPrompts().ExpectDialog(
        "Create Code Profile Report",
        {Answer::Type(Dir() + "/x.csv", "editBoxFile"), Answer::Press(QDialogButtonBox::Cancel)});
    Prompt::ExecDialog(dialog.get());
    // Destroyed before the settings are read, so the check also covers anything saved while the
    // dialog goes away.
    dialog.reset();
    EXPECT_FALSE(QSettings().contains(key));
    EXPECT_FALSE(QFileInfo::exists(Dir() + "/x.csv"));

    // The window's Export command runs the dialog through the prompter.
    ScriptedPrompts().ExpectDialog("Create Code Profile Report", {Answer::Press(QDialogButtonBox::Cancel)});
    window->OnActionExportTriggered();
    // Nothing pending means the window really ran a dialog with this title; the fixture's own
    // dialog is gone by now and cannot have used up the script.
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);
    dialog = std::make_unique<CCodeProfileExportDialog>();
    dialog->SetProfileModel(window->GetProfileModel());
    ScriptedPrompts().ExpectDialog("Create Code Profile Report",
                                   {Answer::Inspect([&](QDialog*) {
                                        Access::Button(*dialog, "radioButtonFormatCSV")->setChecked(true);
                                        Access::Path(*dialog)->setText(Dir() + "/x.csv");
                                    }),
                                    Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(Prompt::ExecDialog(dialog.get()), QDialog::Accepted);
    dialog.reset();
    // The saved directory is canonical, while the temporary folder's own path may lead through a
    // symbolic link, so the expected side is resolved too.
    EXPECT_EQ(QSettings().value(key).toString(), QDir(Dir()).canonicalPath());
    EXPECT_TRUE(ReadExportLines(Dir() + "/x.csv").value(0).startsWith("Function;Executable Source Lines;"));
}

TEST_F(CodeProfileExportTest, UnwritablePathsReportTheErrorAndWriteNothing)
{
    Open("demo_cm3.elf");
    for (const QString& bad : {Dir() + "/missing/r.txt", Dir()}) {
        SCOPED_TRACE(bad.toStdString());
        for (bool csv : {false, true}) {
            // One collector for each export, so the single expected warning belongs to this call.
            CExportWarnings warnings;
            csv ? dialog->ExportCSV(bad) : dialog->ExportText(bad);
            ASSERT_EQ(CExportWarnings::Texts().size(), 1);
            EXPECT_TRUE(CExportWarnings::Texts()[0].startsWith("Cannot export code profile data: "));
            // The fixed prefix is 33 characters long, so a longer text carries a reason after it.
            EXPECT_GT(CExportWarnings::Texts()[0].size(), 33);
        }
    }
    // Neither a partial file nor the missing folder may be left behind.
    EXPECT_EQ(QDir(Dir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Which rows each scope writes, in both formats; counts grouped by blanks in the text only.
TEST_F(CodeProfileExportTest, ReportRowsFollowTheScopeAndTheChecks)
{
    Open("demo_cm3.elf");
    const U32 leaf = U32(ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName("Leaf", true, false, false, true)));
    // Only the first address of Leaf is fetched, so its run count and its fetch count are the same
    // 1234, and no other function adds to the totals.
    for (int i = 0; i < 1234; ++i)
        PROF_IncCount(leaf);
    Profile::SetTotalCount(1234);
    // Figures kept from before the counting are dropped, then Init builds the rows with the new
    // counts.
    Profile::ClearCaches();
    window->GetProfileModel()->Init();
    using D = CCodeProfileExportDialog;
    const QList<int> pw = D::GetProfileColumnWidths();
    const QString demoLine = D::MakeHeaderLine(D::GetCoverageColumnWidths(), D::MakeModuleHeaders("demo.c"));
    const int demoFunctions =
        int(Model()->GetChildren(Model()->GetModules()[ModuleRow("demo.c")].key).size());
    const int modules = int(Model()->GetModules().size());

    const struct
    {
        const char* scope;
        bool tickLeaf;   // in scope 1
        bool tickModule; // demo.c in scope 2
        int csvRows;
        int moduleLines; // per table
    } cases[] = {{"radioButtonApplication", false, false, Model()->CountFunctions(), modules},
                 {"radioButtonSelectedFuncs", true, false, 1, 1},
                 {"radioButtonSelectedFiles", false, true, demoFunctions, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        // Each case starts from no checks. Leaf is ticked in the functions scope, where its row
        // exists, and the module in the files scope; the scope under test is set last.
        dialog->UnselectAll();
        SetScope("radioButtonSelectedFuncs");
        if (c.tickLeaf) Toggle(Function(Module("demo.c"), "Leaf"));
        SetScope("radioButtonSelectedFiles");
        if (c.tickModule) {
            Toggle(Module("demo.c"));
            // Its functions are written whatever their own checks.
            EXPECT_EQ(Model()->CountCheckedFunctions(), 0);
        }
        SetScope(c.scope);
        dialog->ExportCSV(Dir() + "/r.csv");
        dialog->ExportText(Dir() + "/r.txt");
        const QStringList csv = ReadExportLines(Dir() + "/r.csv");
        EXPECT_EQ(csv.size(), 1 + c.csvRows + 1);
        EXPECT_TRUE(std::any_of(csv.begin(), csv.end(), [](const QString& l) {
            return l.startsWith("Leaf;") && l.endsWith(";1234;1234");
        })) << csv.join('\n').toStdString();
        const QStringList text = ReadExportLines(Dir() + "/r.txt");
        // The line was built with the coverage table's widths, so the profile table's line for the
        // same module does not match it.
        EXPECT_EQ(text.count(demoLine), 1);
        EXPECT_TRUE(text.contains(D::MakeProfileRow(pw, "Leaf", 1234, 1234)));
        EXPECT_TRUE(text.contains(D::MakeProfileRow(pw, "Total", 1234, 1234)));
        EXPECT_TRUE(text.join('\n').contains("1 234  |"));
        // 22 pieces are there in any report: title, headings, separators, totals, blank lines and
        // the empty piece after the last newline. Each module and each row appears once in both
        // tables, so Leaf alone gives 22 + 2 + 2 = 26.
        EXPECT_EQ(text.size(), 22 + 2 * c.moduleLines + 2 * c.csvRows);
    }
}

// A program without inlined-function information lists every function; inlined subroutines never
// appear.
TEST_F(CodeProfileExportTest, EveryFunctionButInlinedSubroutinesIsListed)
{
    for (const char* file : {"cm4_o2_dw4.elf", "cm4_o2_dw5.elf"}) {
        SCOPED_TRACE(file);
        CloseProgram();
        Open(file);
        QSet<QString> expected;
        // Collects the expected names straight from the program, without the model. Type 29 marks
        // the inlined subroutines, which the report leaves out.
        for (U32 index : ElfWrap::GetFileIndexList())
            for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionsOfFile(index))
                if (ElfWrap::GetSymType(h) != 29) expected.insert(ElfWrap::GetSymQualifiedName(h, false));
        QSet<QString> listed;
        for (const CCodeProfileExportItem& module : Model()->GetModules())
            for (const CCodeProfileExportItem& f : Model()->GetChildren(module.key)) {
                EXPECT_NE(ElfWrap::GetSymType(f.handle), 29) << f.name.toStdString();
                listed.insert(f.name);
            }
        // An empty set is contained in any other, so without this the next check could pass on
        // nothing.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_TRUE(listed.contains(expected));
    }
}

TEST_F(CodeProfileExportTest, WithoutAProgramOnlyTheUnaccountedRowIsWritten)
{
    Open(nullptr);
    ASSERT_EQ(Model()->GetModules().size(), 1);
    const QString path = Dir() + "/empty.txt";
    dialog->ExportText(path);
    const QStringList lines = ReadExportLines(path);
    using D = CCodeProfileExportDialog;
    const QList<int> cw = D::GetCoverageColumnWidths();
    const QList<int> pw = D::GetProfileColumnWidths();
    // Five title lines, two blank lines, eight lines of coverage, two blank lines, eight lines of
    // profile and the empty piece after the last newline make 26.
    ASSERT_EQ(lines.size(), 26);
    EXPECT_EQ(lines[4], "Date:          07 Mar 2024");
    EXPECT_EQ(lines[11], D::MakeHeaderLine(cw, D::MakeModuleHeaders("[Unaccounted]")));
    EXPECT_EQ(lines[12], D::MakeCoverageRow(cw, "[Unaccounted]", 0, 0, 0, 0));
    // Zero of zero is written as 0.0%, not as the result of a division.
    EXPECT_TRUE(lines[12].endsWith("0 /            0           0.0%")) << lines[12].toStdString();
    EXPECT_EQ(lines[14], D::MakeCoverageRow(cw, "Total", 0, 0, 0, 0));
    EXPECT_EQ(lines[21], D::MakeHeaderLine(pw, D::MakeModuleHeaders("[Unaccounted]")));
    EXPECT_EQ(lines[22], D::MakeProfileRow(pw, "[Unaccounted]", 0, 0));
    EXPECT_EQ(lines[24], D::MakeProfileRow(pw, "Total", 0, 0));
    EXPECT_EQ(lines[25], "");
    dialog->ExportCSV(path);
    EXPECT_EQ(ReadExportLines(path).value(1), "[Unaccounted];0;0;0;0;0;0");
}

} // namespace
