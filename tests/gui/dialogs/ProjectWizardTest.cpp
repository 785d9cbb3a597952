// The new project wizard: its pages and buttons, the remembered answers, the device pick with its
// peripheral description file, and the command lines of a finish after the device's answer.
#include "gui/dialogs/ProjectWizard.h"
#include "DeviceTableSupport.h"
#include "GuiTest.h"
#include "ScopedSetting.h"
#include "ScriptedPrompter.h"
#include "app/App.h"
#include "device/DeviceTestSupport.h"
#include "gui/source/CommandStubs.h"
#include "script/Action.h"
#include "ui_ProjectWizard.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Writes down the device-information answers beside the wizard.
class CDeviceInfoListener : public CDeviceEventListener
{
public:
    // Joins both texts into one entry, for example "STM32F407VG: Cortex-M4F", so that a test can
    // compare device and core at once. The order of the list is the order of the answers.
    void OnDeviceGetDeviceInfoDone(const char* name, char* coreName) override
    {
        answers << QString::fromUtf8(name) + QStringLiteral(": ") + QString::fromUtf8(coreName);
    }
    // A failed query leaves an entry too, so a test can tell a refusal from an answer that never
    // came.
    void OnDeviceGetDeviceInfoFailed(const char* name) override
    {
        answers << QString::fromUtf8(name) + QStringLiteral(": failed");
    }
    QStringList answers;
};

// Gives each test a fresh wizard on top of the device set up by DeviceTest. A finish has two
// halves: the button on the last page asks the device for information, and the answer, which
// arrives later, makes the wizard emit Finished with the script lines. Tests either let Finish()
// wait for that answer or hold it back with LockJobs to look at the state in between.
class ProjectWizardTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        // The base comes first, so the wizard is built when the device is already there. TearDown
        // goes the other way round.
        DeviceTest::SetUp();
        wizard = std::make_unique<CProjectWizard>();
    }
    void TearDown() override
    {
        // The wizard saves its answers as it goes. It must be gone before the fixture members are
        // destroyed, or the saved answers would be written after the settings were put in order.
        wizard.reset();
        // The folder is shared by the whole process, so it is reset here even for tests that
        // stopped at a failed assertion.
        App::SetAppDir(QString());
        DeviceTest::TearDown();
    }
    // The standard OK button serves as Next on the first two pages and as Finish on the last.
    QPushButton* Next() const { return wizard->ui->buttonBox->button(QDialogButtonBox::Ok); }
    // The standard Yes button serves as Back, so a lookup by meaning would not find it.
    QPushButton* Back() const { return wizard->ui->buttonBox->button(QDialogButtonBox::Yes); }
    // The wizard of the next run: the answers are saved when the last one goes.
    void Reopen()
    {
        // The separate reset matters: a plain assignment would build the new wizard first, and it
        // would read the settings before the old one had saved its answers.
        wizard.reset();
        wizard = std::make_unique<CProjectWizard>();
    }
    // Counts the emissions of Finished into the number.
    void CountFinished(int& count)
    {
        // The connection keeps a reference to the number, so the number must live as long as
        // Finished can be emitted. It ends with this wizard: after Reopen the new one is not
        // counted.
        QObject::connect(wizard.get(), &CProjectWizard::Finished, [&count](QStringList&) { ++count; });
    }
    int Page() const { return wizard->ui->stackedWidget->currentIndex(); }
    // Presses Finish on the last page and lets the device answer; the lines emitted, each list
    // one emission.
    QList<QStringList> Finish()
    {
        QList<QStringList> emitted;
        // Collects every emission, not just the last, so callers can check that there was exactly
        // one.
        const auto connection = QObject::connect(wizard.get(), &CProjectWizard::Finished,
                                                 [&](QStringList& lines) { emitted << lines; });
        // Jumps straight to the last page, where the same button means Finish. The fields must
        // have been filled before.
        wizard->ui->stackedWidget->setCurrentIndex(2);
        Next()->click();
        Next()->click(); // a second press while the answer is pending does nothing
        // The answer comes from the device later, so events are drained until the wizard stops
        // waiting. The limit of 30 seconds turns a lost answer into a failure instead of a hang.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                Drain();
                return !wizard->IsWaitingForDevice();
            },
            30000));
        // The wizard may stop waiting while something else is still queued. Waiting and draining
        // again brings in a possible second emission before the list is returned.
        WaitIdle();
        Drain();
        // The lambda refers to the local list, so it must be disconnected before the function
        // returns. It also keeps a later Finish() on the same wizard from writing into a dead
        // list.
        QObject::disconnect(connection);
        return emitted;
    }
    // Sets every input of the wizard, so a case inherits nothing from the one before it, nor from
    // the remembered answers.
    void Fill(const QString& device, const QString& peripherals, const QString& tif, const QString& speed,
              const QString& host, const QString& option, const QString& dataFile)
    {
        wizard->ui->editBoxTargetDevice->setText(device);
        wizard->ui->editBoxTargetPeripherals->setText(peripherals);
        wizard->ui->comboBoxTargetInterface->setCurrentText(tif);
        wizard->ui->comboBoxTIFSpeed->setCurrentText(speed);
        // Must come before the option: changing the host interface replaces the option text, with
        // an example address for "IP" and with nothing for "USB".
        wizard->ui->comboBoxHostInterface->setCurrentText(host);
        wizard->ui->editBoxHostOption->setText(option);
        wizard->ui->editBoxDataFile->setText(dataFile);
    }

    // Each test starts with the first run's answers and leaves none behind.
    ScopedSetting answers{QStringLiteral("AppData/ProjectWizard")};
    // Supplies the command names that appear in the finished lines. The stubs also record what is
    // run, which lets a test show that the wizard writes commands without running them.
    CCommandStubs commands{{{Action::CMD_SetDevice, "Project.SetDevice"},
                            {Action::CMD_SetHostInterface, "Project.SetHostIF"},
                            {Action::CMD_SetTargetInterface, "Project.SetTargetIF"},
                            {Action::CMD_SetTIFSpeed, "Project.SetTIFSpeed"},
                            {Action::CMD_ProjAddSvdFile, "Project.AddSvdFile"},
                            {Action::CMD_FileOpen, "File.Open"}}};
    std::unique_ptr<CProjectWizard> wizard;
};

TEST_F(ProjectWizardTest, PagesAndButtons)
{
    EXPECT_EQ(wizard->windowTitle(), "New Project Wizard");
    EXPECT_EQ(Page(), 0);
    EXPECT_EQ(wizard->ui->labelTitle->text(), "Target Device");
    EXPECT_EQ(wizard->ui->editBoxTargetDevice->text(), "");
    // Without a device there is nothing to go on with, so the first page holds the user until the
    // field has text.
    EXPECT_FALSE(Next()->isEnabled());
    EXPECT_FALSE(Back()->isEnabled());
    EXPECT_EQ(Next()->text(), "&Next >");
    EXPECT_EQ(Back()->text(), "< &Back");
    EXPECT_TRUE(Next()->isDefault());
    // The defaults of a first run.
    EXPECT_EQ(wizard->ui->comboBoxTargetInterface->currentText(), "JTAG");
    EXPECT_EQ(wizard->ui->comboBoxTIFSpeed->currentText(), "1 MHz");
    EXPECT_EQ(wizard->ui->comboBoxTIFSpeed->count(), 21);
    EXPECT_EQ(wizard->ui->comboBoxHostInterface->currentText(), "USB");

    // Setting the text from code is enough to enable the button, so a device picked in the dialog
    // has the same effect as a typed one.
    wizard->ui->editBoxTargetDevice->setText("STM32F407VG");
    EXPECT_TRUE(Next()->isEnabled());
    const struct
    {
        int page;
        const char* title;
        const char* subtitle;
        const char* next;
    } pages[] = {
        {1, "Connection Settings", "Choose a Target and Host Interface", "&Next >"},
        {2, "Data File", "Choose the Program to be debugged", "&Finish"},
    };
    // Each round presses the button once and checks the page it leads to, so the rows must stay in
    // page order. The press made in the second round still says Next; only then does the text
    // change to Finish.
    for (const auto& p : pages) {
        Next()->click();
        EXPECT_EQ(Page(), p.page);
        EXPECT_EQ(wizard->ui->labelTitle->text(), p.title);
        EXPECT_EQ(wizard->ui->labelSubTitle->text(), p.subtitle);
        EXPECT_EQ(Next()->text(), p.next);
        EXPECT_TRUE(Back()->isEnabled());
    }
    Back()->click();
    Back()->click();
    EXPECT_EQ(Page(), 0);
    EXPECT_FALSE(Back()->isEnabled());
    // Clicking a disabled button does nothing in Qt, so the page index cannot fall below 0.
    Back()->click();
    EXPECT_EQ(Page(), 0);
    // The button follows the field in both directions, not just when text first appears.
    wizard->ui->editBoxTargetDevice->clear();
    EXPECT_FALSE(Next()->isEnabled());
}

// USB is the default, so the test goes to IP first; selecting USB straight away would be no change
// and would prove nothing.
TEST_F(ProjectWizardTest, HostInterfaceChoiceSetsTheOption)
{
    wizard->ui->comboBoxHostInterface->setCurrentText("IP");
    EXPECT_EQ(wizard->ui->labelHostOption->text(), "IP Address");
    EXPECT_EQ(wizard->ui->editBoxHostOption->text(), "192.168.0.10");
    wizard->ui->comboBoxHostInterface->setCurrentText("USB");
    EXPECT_EQ(wizard->ui->labelHostOption->text(), "Serial No");
    EXPECT_EQ(wizard->ui->editBoxHostOption->text(), "");
}

// The answers survive even a cancelled wizard. The test goes through three wizards: one that is
// filled and cancelled, one that shows the stored answers, and one that meets a stored speed it
// does not know.
TEST_F(ProjectWizardTest, AnswersAreRememberedAcrossRuns)
{
    Fill("LM3S6965", "/p/lm3s.svd", "SWD", "4 MHz", "IP", "10.1.2.3", "/fw/demo.elf");
    ScriptedPrompts().ExpectDialog("New Project Wizard", {Answer::Press(QDialogButtonBox::Cancel)});
    int finished = 0;
    CountFinished(finished);
    Prompt::ExecDialog(wizard.get());
    EXPECT_EQ(wizard->GetResult(), 0);
    EXPECT_EQ(finished, 0);
    // The settings are written when the old wizard is destroyed, so the checks below read what
    // really went through them.
    Reopen();
    EXPECT_EQ(wizard->ui->editBoxTargetDevice->text(), "LM3S6965");
    EXPECT_EQ(wizard->ui->editBoxTargetPeripherals->text(), "/p/lm3s.svd");
    EXPECT_EQ(wizard->ui->comboBoxTargetInterface->currentText(), "SWD");
    EXPECT_EQ(wizard->ui->comboBoxTIFSpeed->currentText(), "4 MHz");
    EXPECT_EQ(wizard->ui->comboBoxHostInterface->currentText(), "IP");
    EXPECT_EQ(wizard->ui->labelHostOption->text(), "IP Address");
    // The stored option replaces the example the host interface change put in.
    EXPECT_EQ(wizard->ui->editBoxHostOption->text(), "10.1.2.3");
    EXPECT_EQ(wizard->ui->editBoxDataFile->text(), "/fw/demo.elf");

    // A speed that is none of the listed ones leaves the field empty and the line's argument too.
    wizard->ui->comboBoxTIFSpeed->setEditText("7 MHz");
    Reopen();
    EXPECT_EQ(wizard->ui->comboBoxTIFSpeed->currentIndex(), -1);
    EXPECT_EQ(wizard->ui->comboBoxTIFSpeed->currentText(), "");
    // With both optional fields empty, the finish is about the speed alone. The device is still
    // the remembered one.
    wizard->ui->editBoxTargetPeripherals->clear();
    wizard->ui->editBoxDataFile->clear();
    const QList<QStringList> emitted = Finish();
    ASSERT_EQ(emitted.size(), 1);
    // The speed is the fourth line, after device, host interface and target interface, whether or
    // not optional lines follow. value() gives an empty string if the list is too short, so a
    // missing line fails the check instead of stopping the program.
    EXPECT_EQ(emitted[0].value(3), "Project.SetTIFSpeed (\"\");");
}

TEST_F(ProjectWizardTest, DevicePickTakesTheFirstMatchingDescriptionFile)
{
    QTemporaryDir appDir;
    ASSERT_TRUE(appDir.isValid());
    // Temporary folders can lie behind a symbolic link. Resolving it gives one spelling of the
    // root for both the files and the application folder.
    const QString root = QDir(appDir.path()).canonicalPath();
    // Two names begin with STM32F407VG, and the one in the deeper folder is expected. The third
    // differs from its device only in case, and the last belongs to no device.
    for (const char* file :
         {"Config/Peripherals/ST/STM32F4/STM32F407VG.svd", "Config/Peripherals/ST/STM32F407VG_b.xml",
          "Config/Peripherals/ST/stm32f103c8.svd", "Config/Peripherals/readme.txt"}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(file);
        // Opening a file for writing does not create its folders.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    // The wizard already exists at this point, so the description files have to be looked up when
    // a device is picked, not when the wizard is built.
    App::SetAppDir(root);

    // A value chosen by hand, to show that cancelling the device dialog leaves it while accepting
    // a device replaces it.
    wizard->ui->editBoxTargetPeripherals->setText("/chosen/before.svd");
    ScriptedPrompts().ExpectDialog("Target Device Settings", {Answer::Press(QDialogButtonBox::Cancel)});
    // The click returns only after the device dialog has closed, so its answers must be queued
    // beforehand.
    wizard->ui->buttonSelectDevice->click();
    EXPECT_EQ(wizard->ui->editBoxTargetDevice->text(), "");
    EXPECT_EQ(wizard->ui->editBoxTargetPeripherals->text(), "/chosen/before.svd");

    ScriptedPrompts().ExpectDialog("Target Device Settings",
                                   {ClickDevice("STM32F407VG"), Answer::Press(QDialogButtonBox::Ok)});
    wizard->ui->buttonSelectDevice->click();
    EXPECT_EQ(wizard->ui->editBoxTargetDevice->text(), "STM32F407VG");
    // The path is kept with a macro in place of the root, so it does not depend on where the
    // program is installed.
    EXPECT_EQ(wizard->ui->editBoxTargetPeripherals->text(),
              "$(InstallDir)/Config/Peripherals/ST/STM32F4/STM32F407VG.svd");
    EXPECT_TRUE(Next()->isEnabled());

    // The match is case-sensitive: the lower-case file is not the device's.
    ScriptedPrompts().ExpectDialog("Target Device Settings",
                                   {ClickDevice("STM32F103C8"), Answer::Press(QDialogButtonBox::Ok)});
    wizard->ui->buttonSelectDevice->click();
    EXPECT_EQ(wizard->ui->editBoxTargetDevice->text(), "STM32F103C8");
    // Without a match the field is emptied. Keeping the old text would pair the new device with
    // the description of the previous one.
    EXPECT_EQ(wizard->ui->editBoxTargetPeripherals->text(), "");
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);
}

TEST_F(ProjectWizardTest, FileDialogsGoThroughThePrompter)
{
    using Kind = CScriptedPrompter::Kind;
    ScriptedPrompts().ExpectFile(Kind::OpenFile, "Open File", "/svd/chip.svd");
    wizard->ui->buttonSelectPeripherals->click();
    EXPECT_EQ(wizard->ui->editBoxTargetPeripherals->text(), "/svd/chip.svd");
    // An empty answer stands for a cancelled file dialog, which must not clear the file chosen
    // before.
    ScriptedPrompts().ExpectFile(Kind::OpenFile, "Open File", "");
    wizard->ui->buttonSelectPeripherals->click();
    EXPECT_EQ(wizard->ui->editBoxTargetPeripherals->text(), "/svd/chip.svd");
    ScriptedPrompts().ExpectFile(Kind::OpenFile, "Open File", "/fw/app.elf");
    wizard->ui->buttonSelectDataFile->click();
    EXPECT_EQ(wizard->ui->editBoxDataFile->text(), "/fw/app.elf");
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);
}

// The three cases run on the same wizard, which also shows that a finished wizard can be shown and
// finished again.
TEST_F(ProjectWizardTest, FinishWritesTheLinesAfterTheDevicesAnswer)
{
    const struct
    {
        const char* name;
        const char* device;
        const char* peripherals;
        const char* host;
        const char* option;
        const char* dataFile;
        // The entry the listener should record. The device is asked in each case, and a failed
        // answer still lets the wizard finish.
        const char* answer;
        // The order is fixed: device, host interface, target interface, speed, then the optional
        // files. An empty peripherals or data file field drops its line, while an empty host
        // option stays as an empty second argument. In the second case the option a\x is written
        // as a\\x; a single backslash before the n of new.elf would be read back as a line break.
        QStringList lines;
    } cases[] = {
        {"every field",
         "STM32F407VG",
         "$(InstallDir)/Config/Peripherals/STM32F407VG.svd",
         "IP",
         "10.0.0.7",
         "/fw/ab.elf",
         "STM32F407VG: Cortex-M4F",
         {"Project.SetDevice (\"STM32F407VG\");", "Project.SetHostIF (\"IP\", \"10.0.0.7\");",
          "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"4 MHz\");",
          "Project.AddSvdFile (\"$(InstallDir)/Config/Peripherals/STM32F407VG.svd\");",
          "File.Open (\"/fw/ab.elf\");"}},
        {"backslashes are doubled for the script to read them back",
         "Cortex-M3",
         "",
         "IP",
         "a\\x",
         "fw\\new.elf",
         "Cortex-M3: Cortex-M3",
         {"Project.SetDevice (\"Cortex-M3\");", "Project.SetHostIF (\"IP\", \"a\\\\x\");",
          "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"4 MHz\");",
          "File.Open (\"fw\\\\new.elf\");"}},
        {"optional fields empty, unknown device",
         "NoSuchChip",
         "",
         "USB",
         "",
         "",
         "NoSuchChip: failed",
         {"Project.SetDevice (\"NoSuchChip\");", "Project.SetHostIF (\"USB\", \"\");",
          "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"4 MHz\");"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Creating the listener is all it takes to receive answers. A new one per case keeps the
        // answers of the cases apart.
        CDeviceInfoListener answers;
        Fill(c.device, c.peripherals, "SWD", "4 MHz", c.host, c.option, c.dataFile);
        // The finish of the previous case hid the wizard, so it is shown again; otherwise the
        // visibility check below would prove nothing.
        wizard->show();
        const QList<QStringList> emitted = Finish();
        // One entry although Finish() presses the button twice, so the second press sent no second
        // query.
        EXPECT_EQ(answers.answers, QStringList{c.answer});
        ASSERT_EQ(emitted.size(), 1);
        EXPECT_EQ(emitted[0], c.lines);
        EXPECT_EQ(wizard->GetResult(), 1);
        EXPECT_FALSE(wizard->isVisible());
        // The arguments were only borrowed.
        for (int id : {Action::CMD_SetDevice, Action::CMD_SetHostInterface, Action::CMD_FileOpen})
            EXPECT_TRUE(Action::GetArgs(id).isEmpty());
        // The lines are only text for the project script. Nothing was run while they were put
        // together.
        EXPECT_TRUE(commands.ran.isEmpty());
    }
}

// A value with a double quote (or a line break) cannot be written: Finish says so and the wizard
// stays, nothing written and nothing dropped.
// The core's register file of the configuration folder is written through its macro: the
// project moves with the program.
TEST_F(ProjectWizardTest, TheCoresRegisterFileIsNamedThroughTheConfigFolder)
{
    QTemporaryDir appDir;
    ASSERT_TRUE(appDir.isValid());
    const QString root = QDir(appDir.path()).canonicalPath();
    // The file is named after the core the device reports. For the device Cortex-M3 that is the
    // same text.
    const QString file = root + "/Config/CPU/Cortex-M3.svd";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Nothing is written, as an empty file is enough for the name to be found.
    out.close();
    App::SetAppDir(root);
    // The peripherals field is left empty, so an AddSvdFile line can only come from the register
    // file of the core.
    Fill("Cortex-M3", "", "SWD", "4 MHz", "USB", "", "");
    wizard->show();
    const QList<QStringList> emitted = Finish();
    App::SetAppDir(QString());
    // Ends the test if nothing or too much was emitted, as the next check reads the first entry.
    ASSERT_EQ(emitted.size(), 1);
    // Looks for the whole line anywhere in the list, so the test does not depend on its position.
    // The other lines are printed on a failure.
    EXPECT_TRUE(emitted[0].contains("Project.AddSvdFile (\"$(ConfigDir)/CPU/Cortex-M3.svd\");"))
        << emitted[0].join('|').toStdString();
}

// Tries a double quote once in the host option and once in the data file. A quote would end the
// argument early and turn the rest of the value into script code.
TEST_F(ProjectWizardTest, AValueTheScriptCannotHoldIsRefused)
{
    int finished = 0;
    CountFinished(finished);
    for (const auto& [option, dataFile] :
         {std::pair<const char*, const char*>{"\"); Debug.Start(", ""}, {"", "/fw/a\"b.elf"}}) {
        SCOPED_TRACE(option);
        Fill("Cortex-M3", "", "SWD", "4 MHz", "USB", option, dataFile);
        wizard->show();
        wizard->ui->stackedWidget->setCurrentIndex(2);
        // The message carries the title of the wizard itself. It is queued before the click,
        // because the click returns only after the message was answered.
        CScriptedPrompter::Get().ExpectDialog(QStringLiteral("New Project Wizard"),
                                              {Answer::Press(QDialogButtonBox::Ok)});
        Next()->click();
        EXPECT_EQ(CScriptedPrompter::Get().PendingCount(), 0);
        // The values are checked before the device is asked, so a refusal leaves no query pending.
        EXPECT_FALSE(wizard->IsWaitingForDevice());
        EXPECT_TRUE(wizard->isVisible());
        // The text stays as typed, so the user can correct it and press Finish again.
        EXPECT_EQ(wizard->ui->editBoxHostOption->text(), QLatin1String(option));
    }
    EXPECT_EQ(finished, 0);
}

// The wizard hears the answers to all queries, so it must act only when it is waiting and the name
// is that of its own device. The test calls the handlers directly to play the wrong answers.
TEST_F(ProjectWizardTest, OnlyItsOwnPendingAnswerFinishes)
{
    int finished = 0;
    CountFinished(finished);
    Fill("STM32F407VG", "", "SWD", "4 MHz", "USB", "", "");
    // An answer nobody asked for, or to another device, is not the wizard's.
    char core[] = "Cortex-M4F";
    // The right device name, but Finish was not pressed yet, so there is nothing to complete.
    wizard->OnDeviceGetDeviceInfoDone("STM32F407VG", core);
    EXPECT_EQ(finished, 0);
    wizard->ui->stackedWidget->setCurrentIndex(2);
    device->LockJobs(); // the answer stays pending while the test looks
    Next()->click();
    EXPECT_TRUE(wizard->IsWaitingForDevice());
    // Now the wizard is waiting, but the name is another one. It must neither finish nor stop
    // waiting for its own answer.
    wizard->OnDeviceGetDeviceInfoFailed("LM3S6965");
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(wizard->IsWaitingForDevice());
    // Cancelled while pending, then gone: the answer reaches no deleted wizard.
    wizard->ui->buttonBox->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(wizard->IsWaitingForDevice());
    // Destroyed while the device is still locked, so the real answer can only arrive after the
    // wizard is gone.
    wizard.reset();
    device->UnlockJobs();
    // Lets the delayed query run to its end and delivers its events. Without this the last check
    // would come too early to notice a late emission.
    WaitIdle();
    Drain();
    EXPECT_EQ(finished, 0);
}

TEST_F(ProjectWizardTest, EscapeWhilePendingEndsWithoutAProject)
{
    int finished = 0;
    CountFinished(finished);
    Fill("STM32F407VG", "", "SWD", "4 MHz", "USB", "", "");
    // Locks the device from inside the running dialog, just before the press on Finish, so the
    // query is certain to be pending when Escape arrives.
    ScriptedPrompts().ExpectDialog("New Project Wizard", {Answer::Inspect([this](QDialog*) {
                                                              device->LockJobs();
                                                              wizard->ui->stackedWidget->setCurrentIndex(2);
                                                              Next()->click();
                                                          }),
                                                          Answer::Escape()});
    Prompt::ExecDialog(wizard.get());
    // Escape gives 2, whereas Cancel in the test of the remembered answers gives 0 and a finished
    // wizard 1.
    EXPECT_EQ(wizard->GetResult(), 2);
    // As above, the wizard goes before the jobs are released, so the late answer finds no
    // receiver.
    wizard.reset();
    device->UnlockJobs();
    WaitIdle();
    Drain();
    EXPECT_EQ(finished, 0);
}

} // namespace
