// The probe settings and the new project wizard run by the main window: an accepted probe
// settings dialog configures the device, so the next Debug.Start goes over the chosen host
// interface, and a finished wizard becomes the new project that starts the demo.
#include "MainWindowSupport.h"

#include "../dialogs/DeviceTableSupport.h"
#include "gui/dialogs/ProjectWizard.h"
#include "gui/dialogs/TarvoSettingsDialog.h"
#include "probe/GdbTestServer.h"
#include "script/ScriptApi.h"
#include "ui_ProjectWizard.h"
#include "ui_TarvoSettingsDialog.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace {

using namespace Action;

// Runs the probe settings dialog and the wizard as commands of the real main window, then proves
// the result by starting a debug session. The order is the same in each test: script the dialogs,
// run the command, wait for the device to take the settings, and start to main.
class MainWindowProbeSettingsTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        // The new project's lines run the application's own commands, as at start-up.
        ScriptApi::RegisterHandlers();
    }
    // The order matters: the connection is closed while the window still exists, then the base
    // class tears down. The program file belongs to the project singleton, which outlives the
    // test, so it is cleared last.
    void TearDown() override
    {
        if (device->IsConnected()) {
            window->Disconnect();
            // Disconnect() does not finish the job by itself; the state is polled until the
            // connection is gone.
            WaitUntil([&] { return !device->IsConnected(); });
        }
        MainWindowCommandsTest::TearDown();
        CProject::Instance()->SetProgramFileTime(QString());
    }
    static U32 MainAddr() { return SymAddr("main"); }
    // Debug.Start with a download and a break at main: true once the core halted there.
    bool StartToMain()
    {
        window->SetConnectMode(CM_DOWNLOAD_RESET);
        window->SetResetMode(RM_BREAK_AT_SYMBOL);
        window->SetBreakSymbolAddress(QStringLiteral("main"));
        // Scripted only when the project has file errors, since the dialog would otherwise stay
        // pending and answer for nothing.
        if (!CProject::Instance()->GetFileErrors().isEmpty())
            Script().ExpectDialog(QStringLiteral("Project File Errors"),
                                  {Answer::Press(QDialogButtonBox::Ignore)});
        window->UpdateActions();
        EXPECT_EQ(Action::Trigger(CMD_DebugStart), 0);
        // Each poll drains first, so results of the device thread are handled before the state is
        // read. A halt alone is not enough: the core must stand at the address of main.
        const bool reached = WaitUntil([&] {
            Drain();
            return device->IsConnected() && device->IsHalted() && !device->IsRunning() &&
                   device->GetCurrentPC() == MainAddr();
        });
        // On a time-out the state and the console text go into the failure message, because false
        // alone would not tell how far the start got.
        if (!reached) {
            std::string console;
            for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
                console += line.first.toStdString() + "\n";
            ADD_FAILURE() << std::hex << "pc " << device->GetCurrentPC() << " main " << MainAddr()
                          << " connected " << device->IsConnected() << " halted " << device->IsHalted()
                          << "; console:\n"
                          << console;
        }
        return reached;
    }
    // Its ASSERT needs a void function and leaves only this one, so the caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    void Stop()
    {
        window->Disconnect();
        ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
    }
    // Edit.TarvoSettings with the host interface set by the action and the device picked.
    void EditProbeSettings(const DialogAction& hostChoice, const QString& deviceName)
    {
        // The dialogs nest. The two clicks in the outer dialog open the host and the device dialog
        // in turn, each answered by the next entry below, and only then is Ok pressed in the outer
        // one. The entries must therefore stand in the order in which the dialogs appear.
        Script().ExpectDialog("Tarvo Settings", {Answer::Inspect([](QDialog* shown) {
                                                     auto* d = static_cast<CTarvoSettingsDialog*>(shown);
                                                     d->ui->buttonSelectHostIF->click();
                                                     d->ui->buttonSelectDevice->click();
                                                 }),
                                                 Answer::Press(QDialogButtonBox::Ok)});
        Script().ExpectDialog("Host Interface Settings", {hostChoice, Answer::Press(QDialogButtonBox::Ok)});
        Script().ExpectDialog("Target Device Settings",
                              {ClickDevice(deviceName), Answer::Press(QDialogButtonBox::Ok)});
        // Empties the action's data, so no argument from an earlier run goes into the command.
        Command(CMD_EditTarvoSettings)->setData(QVariant());
        EXPECT_EQ(RunCommand(CMD_EditTarvoSettings), "");
        EXPECT_FALSE(Cancelled(CMD_EditTarvoSettings));
        EXPECT_EQ(Script().PendingCount(), 0);
        // The device has to finish its jobs and the window has to handle their results before the
        // caller reads the configuration.
        WaitIdle();
        Drain();
    }
    // A command ended by Cancel is told by its silent mark; RunCommand() returns an empty error
    // text for Ok and Cancel alike.
    static bool Cancelled(int id) { return Action::IsSilent(id); }

    // As members these exist before SetUp() and until after TearDown(), so they span the whole
    // test.
    ScopedSetting hostHistory{QStringLiteral("AppData/HostInterfaceDialog")};
    ScopedSetting wizardAnswers{QStringLiteral("AppData/ProjectWizard")};
};

TEST_F(MainWindowProbeSettingsTest, ProbeSettingsSwitchTheHostInterface)
{
    std::string why;
    std::unique_ptr<CGdbTestServer> qemu = StartQemu(&why);
    // Without a running QEMU there is no GDB peer, so the test is skipped with the reason and not
    // failed.
    if (!qemu) GTEST_SKIP() << why;
    OpenDemo();
    // The program the simulated target is given at each start.
    CProject::Instance()->SetProgramFileTime(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf"));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(qemu->Port());
    // The address is captured by value, as the action runs later, when the scripted dialog is
    // open.
    const DialogAction toIp = [address](QDialog* shown) {
        shown->findChild<QRadioButton*>("radioButtonIP")->click();
        auto* host = shown->findChild<QLineEdit*>("lineEditHostName");
        // Emptied first, because typed keys would otherwise be added to a host name already in the
        // field.
        host->clear();
        QTest::keyClicks(host, address);
    };
    EditProbeSettings(toIp, QStringLiteral("LM3S6965"));
    const QString settings = QString::fromUtf8(device->GetSettingsText());
    EXPECT_TRUE(settings.contains(address)) << settings.toStdString();
    EXPECT_TRUE(settings.contains("LM3S6965")) << settings.toStdString();
    // Here 2 stands for the connection over IP and 1, checked further down, for USB.
    EXPECT_EQ(device->GetConfigParam(DCP_HOST_IF), 2);
    ASSERT_TRUE(StartToMain()) << "over GDB";
    // The session over GDB must be closed before the interface is switched; the next start then
    // connects over the new one.
    ASSERT_NO_FATAL_FAILURE(Stop());

    const DialogAction toUsb = [](QDialog* shown) {
        shown->findChild<QRadioButton*>("radioButtonUSB")->click();
    };
    EditProbeSettings(toUsb, QStringLiteral("LM3S6965"));
    EXPECT_EQ(device->GetConfigParam(DCP_HOST_IF), 1);
    ASSERT_TRUE(StartToMain()) << "on the simulated target";

    // Connected: the probe group tells the probe's model, library version and serial number.
    Script().ExpectDialog("Tarvo Settings",
                          {Answer::Inspect([](QDialog* shown) {
                               auto* d = static_cast<CTarvoSettingsDialog*>(shown);
                               EXPECT_TRUE(d->ui->frameTarvoInfo->isVisible());
                               EXPECT_FALSE(d->ui->labelModel->text().isEmpty());
                               EXPECT_EQ(d->ui->labelSerialNo->text(),
                                         QString::number(CDevice::GetInstance()->GetSerialNumber()));
                               EXPECT_EQ(d->ui->editBoxHostInterface->text(), "USB");
                               EXPECT_EQ(d->ui->editBoxTargetDevice->text(), "LM3S6965");
                           }),
                           Answer::Press(QDialogButtonBox::Cancel)});
    // Taken while connected and compared after Cancel: looking at the dialog must not change a
    // byte of the settings.
    const QByteArray before = device->GetSettingsText();
    EXPECT_EQ(RunCommand(CMD_EditTarvoSettings), "");
    EXPECT_TRUE(Cancelled(CMD_EditTarvoSettings));
    EXPECT_EQ(device->GetSettingsText(), before);
}

TEST_F(MainWindowProbeSettingsTest, WizardMakesTheProjectThatStartsTheDemo)
{
    const QString program = QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf");
    // The whole wizard runs in this one step. Capturing by reference is fine here, since
    // RunCommand() below returns only after the dialog has been answered.
    Script().ExpectDialog("New Project Wizard", {Answer::Inspect([&](QDialog* shown) {
                              auto* w = static_cast<CProjectWizard*>(shown);
                              w->ui->editBoxTargetDevice->setText("Cortex-M3");
                              w->ui->comboBoxTargetInterface->setCurrentText("SWD");
                              w->ui->comboBoxTIFSpeed->setCurrentText("4 MHz");
                              w->ui->comboBoxHostInterface->setCurrentText("USB");
                              w->ui->editBoxDataFile->setText(program);
                              // One button serves all the pages: the box's Ok button leads on
                              // twice, then carries the text "&Finish" and ends the wizard.
                              QPushButton* next = w->ui->buttonBox->button(QDialogButtonBox::Ok);
                              next->click();
                              next->click();
                              EXPECT_EQ(next->text(), "&Finish");
                              next->click();
                              // The wizard need not close within the click, so the window's
                              // pending work is drained until it is gone.
                              EXPECT_TRUE(WaitUntil([&] {
                                  Drain();
                                  return !w->isVisible();
                              }));
                          })});
    EXPECT_EQ(RunCommand(CMD_FileNewProjectWizard), "");
    EXPECT_EQ(Script().PendingCount(), 0);
    WaitIdle();
    Drain();
    // The project's lines have been run by now, so an error in a generated line would show here,
    // and the two parameters below prove that the lines reached the device.
    EXPECT_FALSE(TvScript::HasError()) << TvScript::GetErrorText().toStdString();
    EXPECT_EQ(device->GetConfigParam(DCP_TARGET_IF), 1);
    EXPECT_EQ(device->GetConfigParam(DCP_HOST_IF), 1);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("wizard.tvdebug");
    ASSERT_EQ(CProject::Instance()->Save(path), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The order of the lines is part of the check: device, host interface, target interface and
    // speed come before File.Open.
    const QString expected = "void OnProjectLoad (void) {\n\n"
                             "  Project.SetDevice (\"Cortex-M3\");\n"
                             "  Project.SetHostIF (\"USB\", \"\");\n"
                             "  Project.SetTargetIF (\"SWD\");\n"
                             "  Project.SetTIFSpeed (\"4 MHz\");\n"
                             "  File.Open (\"" +
                             program + "\");\n}\n";
    // The saved file holds more than this function, so it is searched for the block and not
    // compared as a whole.
    EXPECT_TRUE(text.contains(expected)) << text.toStdString();
    // Nothing is configured by hand in this test: the start relies on what the wizard's project
    // has set.
    ASSERT_TRUE(StartToMain());
}

} // namespace
