// The probe settings dialog: its three summaries over settings texts, the splicing of the
// sub-dialogs' fragments into its copy of the text, and the probe group while connected.
#include "gui/dialogs/TarvoSettingsDialog.h"
#include "DeviceTableSupport.h"
#include "GuiTest.h"
#include "ScopedSetting.h"
#include "ScriptedPrompter.h"
#include "device/DeviceTestSupport.h"
#include "gui/dialogs/SettingsSection.h"
#include "ui_TarvoSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A settings text laid out as the device writes it.
QString SettingsText(const QString& host, const QString& device, const QString& tif)
{
    // The arguments are pasted in as they are, without escaping or added line feeds, so a caller
    // that wants the device's layout brings its own tabs and line ends. The one-line fragments in
    // the summary cases are still accepted, with the section's end tag following on the same line.
    return QStringLiteral("<TarvoSettings>\n\t<HostInterface>\n") + host +
           QStringLiteral("\t</HostInterface>\n\t<TargetDevice>\n") + device +
           QStringLiteral("\t</TargetDevice>\n\t<TargetInterface>\n") + tif +
           QStringLiteral("\t</TargetInterface>\n</TarvoSettings>\n");
}

// Connect mode 1 without a serial number, which the summary shows as plain "USB".
const QString kUsbHost =
    QStringLiteral("\t\t<ConnectMode>0x1</ConnectMode>\n\t\t<UseSerialNo>0x0</UseSerialNo>\n");
// Core index 0 adds nothing to the summary, and the quotes around the name are dropped:
// "Cortex-M3".
const QString kDevice =
    QStringLiteral("\t\t<CoreIndex>0x0</CoreIndex>\n\t\t<DeviceName>\"Cortex-M3\"</DeviceName>\n");
// Interface 1 is shown as SWD, and 0xFA0 is 4000 kHz, so the summary reads "SWD: 4 MHz".
const QString kSwd = QStringLiteral("\t\t<TargetIF>0x1</TargetIF>\n\t\t<Speed>0xFA0</Speed>\n");

class TarvoSettingsDialogTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes up before the dialog is built, and the dialog is destroyed before
        // the base goes down, so the dialog never outlives what DeviceTest provides.
        DeviceTest::SetUp();
        dialog = std::make_unique<CTarvoSettingsDialog>();
    }
    void TearDown() override
    {
        dialog.reset();
        // AcceptedFlagAndProbeGroup leaves the connected state set; clearing it here keeps the
        // next test from starting connected.
        CDeviceTestAccess::SetConnected(false);
        DeviceTest::TearDown();
    }
    bool OkEnabled() const { return dialog->ui->buttonBox->button(QDialogButtonBox::Ok)->isEnabled(); }

    std::unique_ptr<CTarvoSettingsDialog> dialog;
    // The interface dialogs remember what was typed; no test sees another's.
    ScopedSetting hostHistory{QStringLiteral("AppData/HostInterfaceDialog")};
};

TEST_F(TarvoSettingsDialogTest, SummariesOfSettingsTexts)
{
    // The first three texts are the inputs of the three sections, the last three the summaries
    // expected from them. Numbers may be hexadecimal, octal or decimal: 0x75BCD15 gives 123456789
    // and 017 gives 15. A missing ConnectMode counts as USB and a missing TargetIF as SWD.
    const struct
    {
        const char* name;
        QString host;
        QString device;
        QString tif;
        const char* hostSummary;
        const char* deviceSummary;
        const char* tifSummary;
    } cases[] = {
        {"USB alone", kUsbHost, kDevice, kSwd, "USB", "Cortex-M3", "SWD: 4 MHz"},
        {"USB by serial number in hexadecimal",
         "<ConnectMode>1</ConnectMode><UseSerialNo>1</UseSerialNo><USBSerialNo>0x75BCD15</USBSerialNo>",
         kDevice, kSwd, "USB: SN=123456789", "Cortex-M3", "SWD: 4 MHz"},
        {"USB by serial number in octal", "<UseSerialNo>1</UseSerialNo><USBSerialNo>017</USBSerialNo>",
         kDevice, kSwd, "USB: SN=15", "Cortex-M3", "SWD: 4 MHz"},
        {"TCP/IP with its host", "<ConnectMode>2</ConnectMode><HostName> \"127.0.0.1\" </HostName>", kDevice,
         kSwd, "TCP/IP: 127.0.0.1", "Cortex-M3", "SWD: 4 MHz"},
        {"unknown connect mode", "<ConnectMode>3</ConnectMode>", kDevice, kSwd, "", "Cortex-M3",
         "SWD: 4 MHz"},
        {"JTAG at 500 kHz", kUsbHost, kDevice, "<TargetIF>0</TargetIF><Speed>500</Speed>", "USB", "Cortex-M3",
         "JTAG: 500 kHz"},
        {"speed 0", kUsbHost, kDevice, "<TargetIF>1</TargetIF><Speed>0</Speed>", "USB", "Cortex-M3",
         "SWD: auto"},
        {"max speed beats adaptive", kUsbHost, kDevice,
         "<UseMaxSpeed>1</UseMaxSpeed><UseAdaptive>1</UseAdaptive><Speed>500</Speed>", "USB", "Cortex-M3",
         "SWD: auto speed"},
        {"adaptive", kUsbHost, kDevice, "<UseAdaptive>1</UseAdaptive><Speed>500</Speed>", "USB", "Cortex-M3",
         "SWD: adaptive speed"},
        {"scan chain", kUsbHost, kDevice,
         "<TargetIF>0</TargetIF><Speed>4000</Speed><MultipleTargets>1</MultipleTargets><DRPre>2</DRPre>"
         "<IRPre>8</IRPre>",
         "USB", "Cortex-M3", "JTAG: 4 MHz, DRPre=2, IRPRE=8"},
        {"unknown interface", kUsbHost, kDevice, "<TargetIF>7</TargetIF><Speed>4000</Speed>", "USB",
         "Cortex-M3", ": 4 MHz"},
        {"second core", kUsbHost, "<DeviceName>\"STM32H745XI\"</DeviceName><CoreIndex>1</CoreIndex>", kSwd,
         "USB", "STM32H745XI, Core #1", "SWD: 4 MHz"},
        {"no device name", kUsbHost, "<CoreIndex>0</CoreIndex>", kSwd, "USB", "", "SWD: 4 MHz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One dialog serves all cases, so a value left over from the previous text would show up
        // as a wrong summary in the next.
        dialog->SetSettingsXml(SettingsText(c.host, c.device, c.tif));
        EXPECT_EQ(dialog->GetHostInterfaceSummary(), c.hostSummary);
        EXPECT_EQ(dialog->GetTargetDeviceSummary(), c.deviceSummary);
        EXPECT_EQ(dialog->GetTargetInterfaceSummary(), c.tifSummary);
        EXPECT_EQ(dialog->ui->editBoxHostInterface->text(), c.hostSummary);
        EXPECT_EQ(dialog->ui->editBoxTargetDevice->text(), c.deviceSummary);
        EXPECT_EQ(dialog->ui->editBoxTargetInterface->text(), c.tifSummary);
        // Dereferencing a summary reads its first character, which is zero for an empty string, so
        // OK is expected only when all three summaries have text. The unknown connect mode and the
        // missing device name therefore disable it, while the unknown interface still yields ": 4
        // MHz" and leaves it enabled.
        EXPECT_EQ(OkEnabled(), *c.hostSummary && *c.deviceSummary && *c.tifSummary);
        // Even an empty device summary brings no message here, because the text itself could be
        // read.
        EXPECT_TRUE(dialog->ui->editBoxTargetDevice->placeholderText().isEmpty());
    }
}

TEST_F(TarvoSettingsDialogTest, UnreadableTextGivesTheDefaultsAndSaysSo)
{
    // Nothing at all, markup cut off inside a section, and plain words: all three must end in the
    // same defaults.
    for (const char* text : {"", "<TarvoSettings><HostInterface>", "not xml at all"}) {
        SCOPED_TRACE(text);
        dialog->SetSettingsXml(QLatin1String(text));
        EXPECT_EQ(dialog->ui->editBoxHostInterface->text(), "USB");
        EXPECT_EQ(dialog->ui->editBoxTargetInterface->text(), "SWD: auto");
        // There is no default device, so this box stays empty. That also lets the message appear,
        // since a line edit shows its placeholder only while it has no text.
        EXPECT_EQ(dialog->ui->editBoxTargetDevice->text(), "");
        EXPECT_EQ(dialog->ui->editBoxTargetDevice->placeholderText(), "The probe settings could not be read");
        EXPECT_FALSE(OkEnabled());
    }
}

TEST_F(TarvoSettingsDialogTest, ReplaceXmlSectionKeepsTheRestByteForByte)
{
    QByteArray deviceText;
    CDevice::GetSettingsXml(device->GetConfig(), deviceText);
    const QString original = QString::fromUtf8(deviceText);
    // The splices below search for the section tags, so a device text without them would make the
    // comparison meaningless.
    ASSERT_TRUE(original.contains("<HostInterface>"));
    dialog->SetSettingsXml(original);

    // Each fragment as its dialog writes it: the interface ones end in a line feed, the device's
    // with its end tag.
    const QString host =
        SettingsSection::Print("HostInterface", {{"ConnectMode", "0x2"}, {"HostName", "gdb"}});
    // 0x1F4 is 500, so after the splice the summary reads "JTAG: 500 kHz".
    const QString tif = SettingsSection::Print("TargetInterface", {{"TargetIF", "0x0"}, {"Speed", "0x1F4"}});
    const QString device =
        QStringLiteral("<TargetDevice>\n<DeviceName>\"LM3S6965\"</DeviceName>\n</TargetDevice>");
    ASSERT_TRUE(host.endsWith('\n'));
    // The expected text is spliced here independently of the dialog and carried from one fragment
    // to the next, so a later splice that damaged an earlier section would be noticed.
    QString expected = original;
    for (const QString& fragment : {host, tif, device}) {
        // The name is what stands between the first angle brackets: in "<HostInterface>" the
        // closing bracket is at index 14, so 13 characters are taken from index 1.
        const QString name = fragment.mid(1, fragment.indexOf('>') - 1);
        const qsizetype start = expected.indexOf('<' + name + '>');
        const QString endTag = "</" + name + '>';
        qsizetype end = expected.indexOf(endTag) + endTag.size();
        // A fragment that brings its own line feed also replaces the one after the old end tag;
        // otherwise a blank line would appear. The device fragment has none, so the text's own
        // line feed stays.
        if (fragment.endsWith('\n')) ++end;
        ASSERT_GE(start, 0);
        // The range begins at the start tag's bracket, which leaves the indentation in front of it
        // untouched.
        expected.replace(start, end - start, fragment);
        EXPECT_EQ(dialog->ReplaceXmlSection(fragment), 0);
        EXPECT_EQ(dialog->GetSettingsXml(), expected) << name.toStdString();
    }
    // The summaries follow the spliced text without another SetSettingsXml call.
    EXPECT_EQ(dialog->GetHostInterfaceSummary(), "TCP/IP: gdb");
    EXPECT_EQ(dialog->GetTargetInterfaceSummary(), "JTAG: 500 kHz");
    EXPECT_EQ(dialog->GetTargetDeviceSummary(), "LM3S6965");
    EXPECT_TRUE(expected.startsWith(original.left(original.indexOf("<HostInterface>"))));
    EXPECT_TRUE(expected.endsWith("</TarvoSettings>\n"));

    // Nothing changes for a fragment whose head is missing, whose tail is missing, or whose tail
    // stands only before its head.
    const QString before = dialog->GetSettingsXml();
    // The first fragment names a section the text lacks. The second opens with a tag that is
    // present but closes with HostInterfaceX, which is not. The third is empty and has neither.
    const QString strays[] = {
        QStringLiteral("<OtherSection>\n<A>1</A>\n</OtherSection>\n"),
        QStringLiteral("<HostInterface>\n<A>1</A>\n</HostInterfaceX>"),
        QString(),
    };
    // The end tag is at index 0 and the start tag at 15, so a range from head to tail would run
    // backwards. Finding both tags is not enough; their order counts too.
    const QString tailFirst = QStringLiteral("</TargetDevice><TargetDevice>");
    dialog->SetSettingsXml(tailFirst);
    EXPECT_EQ(dialog->ReplaceXmlSection(QStringLiteral("<TargetDevice>abc</TargetDevice>")), -1);
    // The text is not well-formed, yet the dialog hands it back unchanged.
    EXPECT_EQ(dialog->GetSettingsXml(), tailFirst);
    // Puts the readable text back, so that the stray fragments are tried against real sections.
    dialog->SetSettingsXml(before);
    for (const QString& stray : strays) {
        SCOPED_TRACE(stray.toStdString());
        EXPECT_EQ(dialog->ReplaceXmlSection(stray), -1);
        EXPECT_EQ(dialog->GetSettingsXml(), before);
    }
}

// Each "..." button runs its dialog on the current copy; an accepted one changes its section
// only, a cancelled one nothing.
TEST_F(TarvoSettingsDialogTest, SubDialogsEditTheirSections)
{
    const QString original = SettingsText(kUsbHost, kDevice, kSwd);
    dialog->SetSettingsXml(original);

    // The answer is queued before the click, because the sub-dialog runs and is answered within
    // it.
    ScriptedPrompts().ExpectDialog("Host Interface Settings", {Answer::Press(QDialogButtonBox::Cancel)});
    dialog->ui->buttonSelectHostIF->click();
    ScriptedPrompts().ExpectDialog("Target Interface Settings", {Answer::Press(QDialogButtonBox::Cancel)});
    dialog->ui->buttonSelectTargetIF->click();
    ScriptedPrompts().ExpectDialog("Target Device Settings", {Answer::Press(QDialogButtonBox::Cancel)});
    dialog->ui->buttonSelectDevice->click();
    // Byte equality also shows that a cancelled sub-dialog does not reformat its section.
    EXPECT_EQ(dialog->GetSettingsXml(), original);
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);

    ScriptedPrompts().ExpectDialog("Target Device Settings", {ClickDevice(QStringLiteral("LM3S6965")),
                                                              Answer::Press(QDialogButtonBox::Ok)});
    dialog->ui->buttonSelectDevice->click();
    EXPECT_EQ(dialog->ui->editBoxTargetDevice->text(), "LM3S6965");

    ScriptedPrompts().ExpectDialog(
        "Target Interface Settings",
        {Answer::Inspect([](QDialog* shown) {
             // The speed is left alone, so the 4 MHz in the new summary must have come from the
             // current settings text.
             shown->findChild<QComboBox*>("comboBoxTargetIF")->setCurrentText("JTAG");
         }),
         Answer::Press(QDialogButtonBox::Ok)});
    dialog->ui->buttonSelectTargetIF->click();
    EXPECT_EQ(dialog->ui->editBoxTargetInterface->text(), "JTAG: 4 MHz");

    ScriptedPrompts().ExpectDialog(
        "Host Interface Settings",
        {Answer::Inspect([](QDialog* shown) { shown->findChild<QRadioButton*>("radioButtonIP")->click(); }),
         Answer::Type("127.0.0.1", "lineEditHostName"), Answer::Press(QDialogButtonBox::Ok)});
    dialog->ui->buttonSelectHostIF->click();
    EXPECT_EQ(dialog->ui->editBoxHostInterface->text(), "TCP/IP: 127.0.0.1");
    // Nothing pending means that the scripted dialogs were all really opened.
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);

    // Everything outside the three sections is as it was.
    const QString edited = dialog->GetSettingsXml();
    EXPECT_TRUE(edited.startsWith("<TarvoSettings>\n\t<HostInterface>"));
    EXPECT_TRUE(edited.endsWith("</TargetInterface>\n</TarvoSettings>\n"));
    // A count of one shows that the new section replaced the old one instead of being added beside
    // it.
    EXPECT_EQ(edited.count("<HostInterface>"), 1);
    EXPECT_EQ(edited.count("<TargetDevice>"), 1);
    EXPECT_EQ(edited.count("<TargetInterface>"), 1);
}

TEST_F(TarvoSettingsDialogTest, AcceptedFlagAndProbeGroup)
{
    // OK is enabled only with three non-empty summaries, so complete settings are loaded before it
    // is pressed.
    dialog->SetSettingsXml(SettingsText(kUsbHost, kDevice, kSwd));
    ScriptedPrompts().ExpectDialog("Tarvo Settings", {Answer::Inspect([](QDialog* shown) {
                                                          auto* d = static_cast<CTarvoSettingsDialog*>(shown);
                                                          // isHidden() asks for the widget's own hidden state,
                                                          // whereas isVisible() would also depend on its
                                                          // parents being shown.
                                                          EXPECT_TRUE(d->ui->frameTarvoInfo->isHidden());
                                                          EXPECT_TRUE(d->ui->line->isHidden());
                                                      }),
                                                      Answer::Press(QDialogButtonBox::Ok)});
    Prompt::ExecDialog(dialog.get());
    EXPECT_EQ(dialog->GetResult(), 1);

    // The same dialog object runs again, so the probe group cannot be settled once at
    // construction: hidden in the first run, it must appear in this one.
    CDeviceTestAccess::SetConnected(true);
    ScriptedPrompts().ExpectDialog("Tarvo Settings",
                                   {Answer::Inspect([](QDialog* shown) {
                                        auto* d = static_cast<CTarvoSettingsDialog*>(shown);
                                        EXPECT_FALSE(d->ui->frameTarvoInfo->isHidden());
                                        EXPECT_FALSE(d->ui->labelModel->text().contains("compiled"));
                                    }),
                                    Answer::Escape()});
    Prompt::ExecDialog(dialog.get());
    // The first run left 1 here, so a result that was not reset would make Escape look like an
    // accepted dialog.
    EXPECT_EQ(dialog->GetResult(), 0);
}

} // namespace
