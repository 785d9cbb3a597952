/*
 * Exercises the project object through its public calls: opening and saving script files, turning
 * device settings into script lines, listing missing files and deferring an open. The tests share
 * one CProject instance, the TvScript state behind it and the TestNatives record of native calls,
 * so the fixture resets these before and after each test. Commands run from OnProjectLoad land in
 * that record, which lets a test see the arguments the script passed. Files live in a temporary
 * directory per test, and signals are counted by spies created shortly before the step under test.
 */
#include "ScopedSetting.h"
#include "TvScriptTestNatives.h"

#include "device/DeviceConfig.h"
#include "files/FileFinder.h"
#include "script/Action.h"
#include "script/Project.h"
#include "script/ProjectTrust.h"
#include "script/RegisterServices.h"
#include "script/TvScript.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using TestNatives::ReadFile;
using TestNatives::WriteFile;

// Compared as a whole string, so the wording must match the project's message exactly. It is
// expected as the first entry of GetFileErrors until a register service names a CPU description;
// an SVD file added by the user does not remove it.
const QString kCpuLine = QStringLiteral("CPU register set description file not found (specify with "
                                        "'Project.AddSvdFile') - debugging w/o core registers.");

// GoogleTest builds a new fixture object for each test, so the directory and the settings guard
// are fresh, while the project and the script engine are process-wide and need the explicit resets
// below.
class ProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestNatives::Bind();
        TestNatives::Reset();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // directory that could not be created.
        ASSERT_TRUE(m_dir.isValid());
        m_project = CProject::Instance();
        TvScript::Close();
        m_project->New();
    }
    void TearDown() override
    {
        TestNatives::Reset();
        m_project->New();
        TvScript::Close();
    }

    // Returns the full path, which tests compare with what the project reports back.
    QString Write(const QString& name, const QByteArray& data)
    {
        const QString path = m_dir.filePath(name);
        WriteFile(path, data);
        return path;
    }

    // Saves trust what they write; none of it outlives the test.
    ScopedSetting m_trusted{QLatin1String(ProjectTrust::kSettingsKey)};
    // Deletes the directory and what the test wrote there when the fixture is destroyed.
    QTemporaryDir m_dir;
    // Borrowed from CProject::Instance in SetUp; the fixture does not own or delete it.
    CProject* m_project = nullptr;
    // Kept as bytes so that a saved file can be compared byte for byte. The empty function body
    // calls no native command.
    const QByteArray m_minimal = "void OnProjectLoad (void) {\n}\n";
};

TEST_F(ProjectTest, FileErrorsWithNothingSetListOnlyTheCpuLine)
{
    EXPECT_EQ(m_project->GetFileErrors(), QStringList{kCpuLine});
}

TEST_F(ProjectTest, FileErrorsListMissingSvdAndProgramFiles)
{
    // This file exists, so it adds no error line of its own, yet it counts as one of the two SVD
    // files below.
    const QString svd = Write(QStringLiteral("regs.svd"), "<device/>");
    m_project->AddSvdFile(svd);
    m_project->AddSvdFile(QStringLiteral("/no/such/dir/other.svd"));
    m_project->AddSvdFile(QString()); // ignored
    m_project->SetProgramFileTime(QStringLiteral("/no/such/dir/app.elf"));
    EXPECT_EQ(m_project->GetSvdFiles().size(), 2);
    // The order is fixed: the CPU line, then the missing SVD file, then the program file. The two
    // "file not found" texts differ in the space after the colon, and the comparison is exact.
    EXPECT_EQ(m_project->GetFileErrors(),
              (QStringList{kCpuLine, QStringLiteral("file not found: /no/such/dir/other.svd"),
                           QStringLiteral("file not found:/no/such/dir/app.elf")}));

    // A register window that knows the CPU description removes the first line.
    struct : IRegisterServices
    {
        QString GetDefaultCpuSvdFile() override { return QStringLiteral("cm4.svd"); }
    } registers;
    IRegisterServices::Set(&registers);
    EXPECT_EQ(m_project->GetFileErrors().size(), 2);
    // The service is a local object registered by pointer, so it has to be unregistered before the
    // function returns. The check above is an EXPECT, which does not leave the test early and skip
    // this line.
    IRegisterServices::Set(nullptr);
}

TEST_F(ProjectTest, OpenEmitsSignalsAndMissingFileIsNotOpened)
{
    const QString path = Write(QStringLiteral("a.tvdebug"), m_minimal);
    QSignalSpy opened(m_project, &CProject::Opened);
    QSignalSpy modified(m_project, &CProject::ModifiedChanged);
    m_project->Open(path);
    EXPECT_TRUE(m_project->IsOpened());
    EXPECT_EQ(m_project->GetFilePath(), path);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString(), path);
    ASSERT_FALSE(modified.isEmpty());
    // Opening may report the state more than once; what counts is that the last report says
    // unmodified.
    EXPECT_FALSE(modified.last()[0].toBool());
    // The expected side is canonical too, because the temporary directory may itself be reached
    // through a symbolic link.
    EXPECT_EQ(m_project->GetProjectDir(), QDir(m_dir.path()).canonicalPath());

    const QString missing = m_dir.filePath(QStringLiteral("missing.tvdebug"));
    m_project->Open(missing);
    EXPECT_FALSE(m_project->IsOpened());
    // Opened is emitted for the failed attempt as well, with the requested path. A listener has to
    // ask IsOpened to learn whether a project is there.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1][0].toString(), missing);
}

TEST_F(ProjectTest, OpenRequestedWhileOnProjectLoadRunsWaitsForItsReturn)
{
    const QString first =
        Write(QStringLiteral("first.tvdebug"), "void OnProjectLoad (void) {\n  Exec.Reset();\n}\n");
    const QString second = Write(QStringLiteral("second.tvdebug"), m_minimal);
    m_project->Open(first);
    // Created after the first open, so that the spy counts only what the deferred request causes.
    QSignalSpy opened(m_project, &CProject::Opened);
    // Runs when the script calls Exec.Reset, that is, while OnProjectLoad is still executing. The
    // lambda captures by reference, so it must not be called once this test has returned.
    TestNatives::ResetHook() = [&] {
        m_project->RequestOpen(second);
        m_project->OnOpenTimeout(); // a timeout inside the call does nothing
        return 0;
    };
    EXPECT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), 0);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(m_project->GetPendingPath(), second);
    // The timeout inside the call left both the path and the timer in place, so the request is not
    // lost, and the first script stays loaded until its function has returned.
    EXPECT_TRUE(m_project->IsOpenTimerActive());
    EXPECT_EQ(TvScript::GetFilePath(), first);

    // Calling the handler directly stands for the timer firing and spares the test an event loop.
    // Now that no script function is running, the pending file is opened and the request is
    // cleared.
    m_project->OnOpenTimeout();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString(), second);
    EXPECT_FALSE(m_project->IsOpenTimerActive());
    EXPECT_TRUE(m_project->GetPendingPath().isEmpty());
    EXPECT_EQ(TvScript::GetFilePath(), second);
}

TEST_F(ProjectTest, SaveAfterNewWritesAGeneratedFile)
{
    const QString path = Write(QStringLiteral("old.tvdebug"), m_minimal);
    m_project->Open(path);
    // Drops the script loaded a moment ago, so the save below has to generate its text from the
    // project's settings.
    m_project->New();
    const QString target = m_dir.filePath(QStringLiteral("new.tvdebug"));
    QSignalSpy modified(m_project, &CProject::ModifiedChanged);
    ASSERT_EQ(m_project->Save(target), 0);
    const QByteArray saved = ReadFile(target);
    EXPECT_EQ(saved, TvScript::BuildProjectFileText(m_project->BuildScriptCommands()).toUtf8());
    // Guards against New leaving the old script behind, in which case the save would write its
    // text again.
    EXPECT_NE(saved, m_minimal);
    ASSERT_EQ(modified.size(), 1);
    EXPECT_FALSE(modified[0][0].toBool());
    // A loaded project is saved as it is.
    m_project->Open(path);
    // The target still holds the generated text from the first save, so this also shows that
    // saving replaces an existing file.
    ASSERT_EQ(m_project->Save(target), 0);
    EXPECT_EQ(ReadFile(target), m_minimal);
}

TEST_F(ProjectTest, FailedSaveLeavesProjectAndModifiedState)
{
    const QString path = Write(QStringLiteral("p.tvdebug"), m_minimal);
    m_project->Open(path);
    // Even a script without commands marks the project as modified, which gives the failed save a
    // state to preserve.
    m_project->CreateScript({});
    EXPECT_TRUE(m_project->IsModified());
    const QByteArray before = ReadFile(path);
    // An ordinary file used as if it were a directory: no file can be created beneath it, whatever
    // rights the test runs with.
    const QString blocker = Write(QStringLiteral("blocker"), "x");
    QSignalSpy modified(m_project, &CProject::ModifiedChanged);
    EXPECT_EQ(m_project->Save(blocker + QStringLiteral("/p.tvdebug")), -1);
    EXPECT_TRUE(modified.isEmpty());
    EXPECT_TRUE(m_project->IsModified());
    EXPECT_EQ(ReadFile(path), before);
}

TEST_F(ProjectTest, CreateScriptRunsOnProjectLoadAndMarksModified)
{
    QSignalSpy modified(m_project, &CProject::ModifiedChanged);
    // The line becomes part of OnProjectLoad, which runs at once: the native command has been
    // called with LPC1768 by the time CreateScript returns.
    m_project->CreateScript({QStringLiteral("Project.SetDevice (\"LPC1768\");")});
    // Fatal on a wrong count, because the next line indexes the first call.
    ASSERT_EQ(TestNatives::Calls().size(), 1u);
    EXPECT_EQ(TestNatives::Calls()[0].args, QStringList{QStringLiteral("LPC1768")});
    ASSERT_EQ(modified.size(), 1);
    EXPECT_TRUE(modified[0][0].toBool());
}

// Lines made by FormatCommandLine parse and hand their arguments back unchanged, backslashes
// included; a text the script cannot hold gives no line; a line that does not parse is reported.
TEST_F(ProjectTest, FormattedLinesReadBackUnchanged)
{
    const QStringList host{QStringLiteral("IP"), QStringLiteral("a\\x")};
    const QStringList file{QStringLiteral("fw\\new.elf")};
    const QStringList lines{CProject::FormatCommandLine(Action::CMD_SetHostInterface, host),
                            CProject::FormatCommandLine(Action::CMD_FileOpen, file)};
    // The argument is a, one backslash, x. In the script text the backslash is doubled, and the
    // parser turns the pair back into one, so the native receives the original three characters.
    EXPECT_EQ(lines[0], QStringLiteral("Project.SetHostIF (\"IP\", \"a\\\\x\");"));
    ASSERT_EQ(m_project->CreateScript(lines), 0) << TvScript::GetErrorText().toStdString();
    ASSERT_EQ(TestNatives::Calls().size(), 2u);
    EXPECT_EQ(TestNatives::Calls()[0].args, host);
    EXPECT_EQ(TestNatives::Calls()[1].args, file);

    // A quote, a line feed and a carriage return each make the whole command unavailable. The
    // result is a null string, which is more specific than an empty one.
    for (const char* text : {"a\"b", "a\nb", "a\rb"})
        EXPECT_TRUE(CProject::FormatCommandLine(Action::CMD_SetDevice, {QLatin1String(text)}).isNull())
            << text;
    // Drops the two calls recorded above, so that the last check sees only what the broken script
    // did.
    TestNatives::Reset();
    // Here the script text has a single backslash before x, just what the host argument would look
    // like without the doubling. It fails to parse, so no command runs.
    EXPECT_EQ(m_project->CreateScript({QStringLiteral("Project.SetDevice (\"a\\x\");")}), -1);
    EXPECT_TRUE(TvScript::HasError());
    EXPECT_TRUE(TestNatives::Calls().empty());
}

TEST_F(ProjectTest, ScriptCommandsFromSettings)
{
    DEVICE_CONFIG config = GetDefaultDeviceConfig();
    // The copy includes the terminating zero, so the name must be shorter than the array it goes
    // into.
    std::strcpy(config.deviceName, "STM32F407VG");
    config.params[DCP_HOST_IF] = 1;
    config.params[DCP_TARGET_IF] = 1;
    // The speed is in hertz: 4000000 becomes "4 MHz", and 0 further down becomes "auto".
    config.params[DCP_SPEED] = 4000000;
    // The second SVD name contains a quote and yields no line, so two SVD files give one
    // AddSvdFile command and the list has six lines, not seven. The program file comes last.
    EXPECT_EQ(CProject::BuildScriptCommands(config,
                                            {QStringLiteral("C:\\svd\\a.svd"), QStringLiteral("bad\".svd")},
                                            QStringLiteral("/fw/app.elf")),
              (QStringList{QStringLiteral("Project.SetDevice (\"STM32F407VG\");"),
                           QStringLiteral("Project.SetHostIF (\"USB\", \"\");"),
                           QStringLiteral("Project.SetTargetIF (\"SWD\");"),
                           QStringLiteral("Project.SetTIFSpeed (\"4 MHz\");"),
                           QStringLiteral("Project.AddSvdFile (\"C:\\\\svd\\\\a.svd\");"),
                           QStringLiteral("File.Open (\"/fw/app.elf\");")}));
    config.params[DCP_HOST_IF] = 2;
    // A number without a known interface gives an empty name; the line itself stays, so the
    // positions of the later lines do not shift.
    config.params[DCP_TARGET_IF] = 7;
    config.params[DCP_SPEED] = 0;
    // Without SVD files and a program file, just the four device and connection lines remain. The
    // checks use value(), which returns an empty string for a missing index, so a short list fails
    // the test without stopping the run.
    const QStringList lines = CProject::BuildScriptCommands(config, {}, QString());
    EXPECT_EQ(lines.value(1), QStringLiteral("Project.SetHostIF (\"IP\", \"\");"));
    EXPECT_EQ(lines.value(2), QStringLiteral("Project.SetTargetIF (\"\");"));
    EXPECT_EQ(lines.value(3), QStringLiteral("Project.SetTIFSpeed (\"auto\");"));
    EXPECT_EQ(lines.size(), 4);
}

TEST_F(ProjectTest, ProbeScriptNameChangesOnlyInTheFileName)
{
    // The folder name also contains "tvdebug". Replacing that text throughout the path would look
    // in my_tarvo_dir, which does not exist.
    const QString dir = m_dir.filePath(QStringLiteral("my_tvdebug_dir"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/board.tvdebug");
    WriteFile(path, m_minimal);
    m_project->Open(path);
    // The result is empty until the probe script is really on disk; the name alone is not enough.
    EXPECT_TRUE(m_project->GetTarvoSettingsFile().isEmpty());
    WriteFile(dir + QStringLiteral("/board.tarvo"), "");
    EXPECT_EQ(m_project->GetTarvoSettingsFile(), dir + QStringLiteral("/board.tarvo"));
}

TEST_F(ProjectTest, ProgramFileIdAndTime)
{
    const QString elf = Write(QStringLiteral("App.elf"), "x");
    m_project->SetProgramFileTime(elf);
    EXPECT_EQ(m_project->GetProgramFile(), elf);
    EXPECT_TRUE(m_project->GetProgramFileTime().isValid());
    // The id is a hash of the lower-case path, cut to 32 bits, so spellings that differ only in
    // case, such as App.elf and app.elf, share one id.
    EXPECT_EQ(m_project->GetProgramFileId(), U32(qHash(elf.toLower())));
    // New has to clear the time together with the path, or the old program's time would stay
    // behind without a file.
    m_project->New();
    EXPECT_TRUE(m_project->GetProgramFile().isEmpty());
    EXPECT_FALSE(m_project->GetProgramFileTime().isValid());
}

} // namespace
