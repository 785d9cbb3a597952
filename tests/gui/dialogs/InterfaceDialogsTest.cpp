// The host and target interface dialogs: the sections of the probe settings text they read and
// the fragments they print, their OK rules, the remembered host texts, where they open, and the
// fragments taken up by the device.
#include "GuiTest.h"
#include "ScopedSetting.h"
#include "ScriptedPrompter.h"
#include "device/DeviceTestSupport.h"
#include "gui/dialogs/HostInterfaceDialog.h"
#include "gui/dialogs/TargetInterfaceDialog.h"
#include "ui_HostInterfaceDialog.h"
#include "ui_TargetInterfaceDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace {

// Puts the section behind a foreign one that has a Speed element of its own. A reader that
// searched the whole text for the tag would pick up 50, and 50 kHz is a real item of the speed
// list, so the mistake would show in the target dialog's cases.
QString Wrap(const QString& section)
{
    return "<TarvoSettings>\n\t<Other>\n\t\t<Speed>50</Speed>\n\t</Other>\n" + section + "</TarvoSettings>\n";
}

// Reads the button itself, so it shows whether the dialog has already reacted to the last change.
// The dialog must have a button box with an OK button, as neither pointer is tested.
bool OkEnabled(QDialog* dialog)
{
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
}

// The position that puts the middle of the dialog under the cursor, raised by the height of the
// title bar. With the cursor at 500, 400, a dialog of 400 by 200, a title bar of 20 and extraLeft
// 3, the result is 297, 280. It uses the current size, so it has to be called while the dialog is
// open.
QPoint CursorFormula(const QWidget* dialog, int extraLeft)
{
    const int titleBar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog);
    return QCursor::pos() - QPoint(dialog->width() / 2 + extraLeft, dialog->height() / 2 + titleBar);
}

// ---- Host interface ------------------------------------------------------------------------

TEST(HostInterfaceDialog, ReadsTheSectionAndPrintsTheFragment)
{
    // Only the fields of the connect mode in force are filled. The USB case drops the host name of
    // the settings, and the TCP/IP case drops serial number 17 and prints 0x0. An unknown mode
    // falls back to USB and ignores UseSerialNo, while a missing section or a text that is no XML
    // gives the defaults with serial number 0.
    const struct
    {
        const char* name;
        QString settings;
        bool ip;
        bool useSerialNo;
        // The field shows decimal digits whatever the settings use: 0x75BCD15 is read as 123456789
        // and printed as 0x75BCD15 again.
        QString serialNo;
        QString hostName;
        // Entities are not repeated letter for letter. A quotation mark arrives as an entity and
        // leaves as a plain character, while the apostrophe, the ampersand and the angle brackets
        // are escaped again.
        QString fragment;
    } cases[] = {
        {"USB with serial number",
         Wrap("\t<HostInterface>\n\t\t<ConnectMode>0x1</ConnectMode>\n\t\t<USBSerialNo>0x75BCD15</"
              "USBSerialNo>\n"
              "\t\t<HostName>localhost</HostName>\n\t\t<UseSerialNo>0x1</UseSerialNo>\n\t</HostInterface>\n"),
         false, true, "123456789", "",
         "<HostInterface>\n\t<ConnectMode>0x1</ConnectMode>\n\t<USBSerialNo>0x75BCD15</USBSerialNo>\n"
         "\t<HostName/>\n\t<UseSerialNo>0x1</UseSerialNo>\n</HostInterface>\n"},
        {"TCP/IP with entities",
         Wrap("<HostInterface><ConnectMode>2</ConnectMode><USBSerialNo>17</USBSerialNo>"
              "<HostName>a&amp;b&lt;c&gt;&apos;d&quot;e</HostName></HostInterface>"),
         true, false, "", "a&b<c>'d\"e",
         "<HostInterface>\n\t<ConnectMode>0x2</ConnectMode>\n\t<USBSerialNo>0x0</USBSerialNo>\n"
         "\t<HostName>a&amp;b&lt;c&gt;&apos;d\"e</HostName>\n\t<UseSerialNo>0x0</UseSerialNo>\n</"
         "HostInterface>\n"},
        {"no section", Wrap(""), false, false, "0", "",
         "<HostInterface>\n\t<ConnectMode>0x1</ConnectMode>\n\t<USBSerialNo>0x0</USBSerialNo>\n\t<HostName/"
         ">\n"
         "\t<UseSerialNo>0x0</UseSerialNo>\n</HostInterface>\n"},
        {"unknown connect mode",
         "<HostInterface><ConnectMode>3</ConnectMode><UseSerialNo>1</UseSerialNo></HostInterface>", false,
         false, "", "",
         "<HostInterface>\n\t<ConnectMode>0x1</ConnectMode>\n\t<USBSerialNo>0x0</USBSerialNo>\n\t<HostName/"
         ">\n"
         "\t<UseSerialNo>0x0</UseSerialNo>\n</HostInterface>\n"},
        {"not XML", "<<HostInterface", false, false, "0", "",
         "<HostInterface>\n\t<ConnectMode>0x1</ConnectMode>\n\t<USBSerialNo>0x0</USBSerialNo>\n\t<HostName/"
         ">\n"
         "\t<UseSerialNo>0x0</UseSerialNo>\n</HostInterface>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHostInterfaceDialog dialog;
        dialog.SetSettings(c.settings);
        EXPECT_EQ(dialog.ui->radioButtonIP->isChecked(), c.ip);
        EXPECT_EQ(dialog.ui->radioButtonUSB->isChecked(), !c.ip);
        EXPECT_EQ(dialog.ui->checkBoxUseSerialNo->isChecked(), c.useSerialNo);
        EXPECT_EQ(dialog.ui->lineEditSerialNo->text(), c.serialNo);
        EXPECT_EQ(dialog.ui->lineEditHostName->text(), c.hostName);
        EXPECT_EQ(dialog.GetSettings(), c.fragment);
        // The result is 0 as long as the dialog has not been run.
        EXPECT_EQ(dialog.GetResult(), 0);
    }
}

TEST(HostInterfaceDialog, SerialNumberTexts)
{
    // The field takes decimal digits only, so "0x10" is refused although the settings text may
    // hold hexadecimal numbers. 2147483647 is the largest value printed as a number; 2147483648 is
    // accepted but gives an empty element, and 4294967296, one more than 32 bits can hold, is
    // refused and gives 0x0.
    const struct
    {
        const char* text;
        const char* element;
        bool valid; // with "Serial No." checked
    } cases[] = {
        {"123456789", "<USBSerialNo>0x75BCD15</USBSerialNo>", true},
        {"12ab", "<USBSerialNo>0x0</USBSerialNo>", false},
        {"", "<USBSerialNo>0x0</USBSerialNo>", false},
        {"0x10", "<USBSerialNo>0x0</USBSerialNo>", false},
        {"2147483647", "<USBSerialNo>0x7FFFFFFF</USBSerialNo>", true},
        {"2147483648", "<USBSerialNo/>", true},
        {"4294967296", "<USBSerialNo>0x0</USBSerialNo>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CHostInterfaceDialog dialog;
        dialog.ui->lineEditSerialNo->setText(c.text);
        // Unchecked, OK does not look at the field, and the fragment still carries it.
        EXPECT_TRUE(OkEnabled(&dialog));
        EXPECT_TRUE(dialog.GetSettings().contains(c.element)) << dialog.GetSettings().toStdString();
        EXPECT_TRUE(dialog.GetSettings().contains("<UseSerialNo>0x0</UseSerialNo>"));
        // Checking the box alone must bring the rule into force, since the text does not change
        // after this point.
        dialog.ui->checkBoxUseSerialNo->setChecked(true);
        EXPECT_EQ(OkEnabled(&dialog), c.valid);
        // IsValid and the OK button must agree, as they express the same rule.
        EXPECT_EQ(dialog.IsValid(), c.valid);
    }
}

TEST(HostInterfaceDialog, TcpIpHidesTheSerialFieldsAndNeedsAnAddress)
{
    CHostInterfaceDialog dialog;
    // The dialog is never shown in this test, so isVisible would be false for all its widgets.
    // isHidden tells whether a widget was hidden by itself.
    const auto shown = [&](QWidget* w) { return !w->isHidden(); };
    EXPECT_TRUE(shown(dialog.ui->checkBoxUseSerialNo));
    EXPECT_FALSE(shown(dialog.ui->lineEditSerialNo));
    EXPECT_FALSE(shown(dialog.ui->lineEditHostName));
    EXPECT_FALSE(shown(dialog.ui->labelHostName));
    // The box decides whether the serial number field is shown; until it is checked, USB mode
    // shows the box alone.
    QTest::mouseClick(dialog.ui->checkBoxUseSerialNo, Qt::LeftButton);
    EXPECT_TRUE(shown(dialog.ui->lineEditSerialNo));
    dialog.ui->lineEditSerialNo->setText("x");
    EXPECT_FALSE(OkEnabled(&dialog));

    dialog.ui->radioButtonIP->click();
    EXPECT_FALSE(shown(dialog.ui->checkBoxUseSerialNo));
    EXPECT_FALSE(shown(dialog.ui->lineEditSerialNo));
    EXPECT_TRUE(shown(dialog.ui->lineEditHostName));
    EXPECT_TRUE(shown(dialog.ui->labelHostName));
    EXPECT_FALSE(OkEnabled(&dialog)); // no address yet; the bad serial text no longer counts
    // The address needs to be non-empty and nothing more; its form is not examined.
    dialog.ui->lineEditHostName->setText("not checked: any text");
    EXPECT_TRUE(OkEnabled(&dialog));
    dialog.ui->lineEditHostName->clear();
    EXPECT_FALSE(OkEnabled(&dialog));

    // The checked box and the bad text "x" survived the time in TCP/IP mode, so going back shows
    // the field again and blocks OK again.
    dialog.ui->radioButtonUSB->click();
    EXPECT_FALSE(dialog.ui->radioButtonIP->isChecked());
    EXPECT_TRUE(shown(dialog.ui->lineEditSerialNo));
    EXPECT_FALSE(OkEnabled(&dialog));
}

TEST(HostInterfaceDialog, RemembersTheTextsAndFillsOnlyEmptyFields)
{
    // The first block below relies on both keys being absent after these two lines. The blocks
    // then build on each other through the stored values, so their order matters.
    ScopedSetting host("AppData/HostInterfaceDialog/IP Address");
    ScopedSetting serial("AppData/HostInterfaceDialog/Serial Number");
    const QString usb = "<HostInterface><ConnectMode>1</ConnectMode><USBSerialNo>5</USBSerialNo>"
                        "<UseSerialNo>1</UseSerialNo></HostInterface>";

    // Nothing remembered: the fields show the settings.
    {
        CHostInterfaceDialog dialog;
        // The same word stands in the middle of the settings keys used here, so renaming the
        // object would call for a look at the keys.
        EXPECT_EQ(dialog.objectName(), "HostInterfaceDialog");
        dialog.SetSettings(usb);
        ScriptedPrompts().ExpectDialog("Host Interface Settings",
                                       {Answer::Inspect([](QDialog* shown) {
                                            auto* d = static_cast<CHostInterfaceDialog*>(shown);
                                            EXPECT_EQ(d->ui->lineEditSerialNo->text(), "5");
                                            EXPECT_EQ(d->ui->lineEditHostName->text(), "");
                                        }),
                                        Answer::Press(QDialogButtonBox::Cancel)});
        EXPECT_EQ(Prompt::ExecDialog(&dialog), QDialog::Rejected);
        EXPECT_EQ(dialog.GetResult(), 0);
        // Cancel must not store anything, even though the field held a serial number.
        EXPECT_FALSE(QSettings().contains("AppData/HostInterfaceDialog/Serial Number"));
    }
    // Stands in for an earlier OK with other texts. Both values differ from those in the settings,
    // so the next block can tell where a text came from.
    QSettings().setValue("AppData/HostInterfaceDialog/IP Address", "10.0.0.7");
    QSettings().setValue("AppData/HostInterfaceDialog/Serial Number", "77");
    {
        // The remembered address fills the empty field of the other mode; the settings' serial stays.
        CHostInterfaceDialog dialog;
        dialog.SetSettings(usb);
        ScriptedPrompts().ExpectDialog("Host Interface Settings",
                                       {Answer::Inspect([](QDialog* shown) {
                                            auto* d = static_cast<CHostInterfaceDialog*>(shown);
                                            EXPECT_EQ(d->ui->lineEditSerialNo->text(), "5");
                                            EXPECT_EQ(d->ui->lineEditHostName->text(), "10.0.0.7");
                                        }),
                                        Answer::Press(QDialogButtonBox::Ok)});
        // The return value of running the dialog and GetResult report the same outcome in two
        // ways: Accepted goes with 1, Rejected with 0.
        EXPECT_EQ(Prompt::ExecDialog(&dialog), QDialog::Accepted);
        EXPECT_EQ(dialog.GetResult(), 1);
        EXPECT_TRUE(dialog.GetSettings().contains("<USBSerialNo>0x5</USBSerialNo>"));
        // Filling in the address of the other mode must not switch the mode, so the fragment still
        // says USB.
        EXPECT_TRUE(dialog.GetSettings().contains("<ConnectMode>0x1</ConnectMode>"));
        // OK remembers both texts, the hidden address too.
        EXPECT_EQ(QSettings().value("AppData/HostInterfaceDialog/IP Address").toString(), "10.0.0.7");
        EXPECT_EQ(QSettings().value("AppData/HostInterfaceDialog/Serial Number").toString(), "5");
    }
    {
        // The serial number expected here is 5 and not 77, because OK in the block before replaced
        // the stored value. The host name given in the settings wins over the stored address.
        CHostInterfaceDialog dialog;
        dialog.SetSettings(
            "<HostInterface><ConnectMode>2</ConnectMode><HostName>probe.lan</HostName></HostInterface>");
        ScriptedPrompts().ExpectDialog("Host Interface Settings", {Answer::Escape()});
        Prompt::ExecDialog(&dialog);
        EXPECT_EQ(dialog.GetResult(), 0);
        EXPECT_EQ(dialog.ui->lineEditHostName->text(), "probe.lan");
        EXPECT_EQ(dialog.ui->lineEditSerialNo->text(), "5");
    }
}

TEST(HostInterfaceDialog, OpensAtTheCursorOrAtTheParentsWidth)
{
    // A precondition: the position is compared with the cursor rule alone, so no active window may
    // be left over from another test.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    QCursor::setPos(500, 400);
    QPoint expected;
    CHostInterfaceDialog dialog;
    // The position is compared while the dialog is open, because its size and place are final only
    // then.
    ScriptedPrompts().ExpectDialog(
        "Host Interface Settings",
        {Answer::Inspect([&](QDialog* shown) { EXPECT_EQ(shown->pos(), CursorFormula(shown, 3)); }),
         Answer::Press(QDialogButtonBox::Cancel)});
    Prompt::ExecDialog(&dialog);

    // Declared before the child so that it is destroyed after it. The other way round, the parent
    // would delete a child that lives on the stack.
    QWidget parent;
    parent.resize(640, 480);
    CHostInterfaceDialog child(&parent);
    ScriptedPrompts().ExpectDialog("Host Interface Settings", {Answer::Inspect([&](QDialog* shown) {
                                                                   // The parent's width is taken over before the
                                                                   // position is worked out. With 640 pixels the left
                                                                   // edge lies 320 + 3 to the left of the cursor, at
                                                                   // 500 - 323 = 177.
                                                                   EXPECT_EQ(shown->width(), 640);
                                                                   EXPECT_EQ(shown->pos(),
                                                                             CursorFormula(shown, 3));
                                                               }),
                                                               Answer::Press(QDialogButtonBox::Cancel)});
    Prompt::ExecDialog(&child);
}

// ---- Target interface ----------------------------------------------------------------------

QString TargetSection(const char* tif, const char* drPre, const char* irPre, const char* multiple,
                      const char* speed, const char* adaptive, const char* maxSpeed)
{
    // The values go in as they stand, so a case can write "0x1", "1" or "auto" and test how the
    // dialog reads each form. All seven are put in by one call, in the order of the placeholders.
    return QString(
               "\t<TargetInterface>\n\t\t<TargetIF>%1</TargetIF>\n\t\t<DRPre>%2</DRPre>\n\t\t<IRPre>%3</"
               "IRPre>\n"
               "\t\t<MultipleTargets>%4</MultipleTargets>\n\t\t<Speed>%5</Speed>\n"
               "\t\t<UseAdaptive>%6</UseAdaptive>\n\t\t<UseMaxSpeed>%7</UseMaxSpeed>\n\t</TargetInterface>\n")
        .arg(tif, drPre, irPre, multiple, speed, adaptive, maxSpeed);
}

// The fragment as the dialog prints it: the section one level up.
QString TargetFragment(const char* tif, const char* drPre, const char* irPre, const char* multiple,
                       const char* speed, const char* adaptive, const char* maxSpeed)
{
    // Takes one tab from each line: remove handles the first line, which no newline precedes, and
    // replace handles the others. "\n\t\t<Speed>" becomes "\n\t<Speed>", because replace goes on
    // behind the text it has just changed and so takes a single tab per line.
    return TargetSection(tif, drPre, irPre, multiple, speed, adaptive, maxSpeed)
        .remove(0, 1)
        .replace("\n\t", "\n");
}

TEST(TargetInterfaceDialog, OffersTheSpeedVariablesFixedChoices)
{
    CTargetInterfaceDialog dialog;
    QStringList items;
    for (int i = 0; i < dialog.ui->comboBoxSpeed->count(); ++i)
        items << dialog.ui->comboBoxSpeed->itemText(i);
    // The whole list is compared, so an added, missing or reordered frequency fails. The cases
    // below depend on it: 4 MHz and 50 MHz are items, 4500 kHz is not.
    EXPECT_EQ(items, QStringList({"1 kHz",   "2 kHz",   "5 kHz",  "10 kHz", "20 kHz", "50 kHz", "100 kHz",
                                  "200 kHz", "500 kHz", "1 MHz",  "2 MHz",  "3 MHz",  "4 MHz",  "5 MHz",
                                  "8 MHz",   "10 MHz",  "12 MHz", "15 MHz", "20 MHz", "25 MHz", "50 MHz"}));
    // The two labels have to be equally wide as soon as the dialog is built, without being shown.
    EXPECT_EQ(dialog.ui->labelDRPre->width(), dialog.ui->labelIRPre->width());
}

TEST(TargetInterfaceDialog, ReadsTheSectionAndPrintsTheFragment)
{
    // Values outside the lists fall back to a default: 4500 kHz and the words "auto" and
    // "adaptive" show 1 MHz, interface 7 shows JTAG, and position 9 becomes 0. When both speed
    // flags are set, adaptive is kept and the maximum speed flag is printed as 0.
    const struct
    {
        const char* name;
        QString settings;
        const char* tif;
        // Holds the object name of the button, since the test finds it by name. A name that does
        // not exist would give a null pointer at the check below.
        const char* mode; // the checked speed radio button
        const char* speed;
        bool multiple;
        const char* position;
        // Taken from the settings as it is and not worked out from the position: position 7 comes
        // with 0x10, which shows as 16, and a position reset to 0 keeps its 3.
        const char* irPre;
        // Numbers are printed in one form whatever form they came in: "0" and "07" become 0x0 and
        // 0x7. The speed is the exception and stays decimal, in kHz.
        QString fragment;
    } cases[] = {
        {"SWD at 4 MHz in a chain", Wrap(TargetSection("0x1", "0x2", "0x8", "0x1", "4000", "0x0", "0x0")),
         "SWD", "radioButtonSpeedManual", "4 MHz", true, "2", "8",
         TargetFragment("0x1", "0x2", "0x8", "0x1", "4000", "0x0", "0x0")},
        {"4500 kHz is no item", Wrap(TargetSection("0", "9", "3", "0", "4500", "0", "0")), "JTAG",
         "radioButtonSpeedManual", "1 MHz", false, "0", "3",
         TargetFragment("0x0", "0x0", "0x3", "0x0", "1000", "0x0", "0x0")},
        {"auto speed", Wrap(TargetSection("1", "1", "4", "1", "auto", "0", "1")), "SWD",
         "radioButtonSpeedAuto", "1 MHz", true, "1", "4",
         TargetFragment("0x1", "0x1", "0x4", "0x1", "1000", "0x0", "0x1")},
        {"adaptive wins over max", Wrap(TargetSection("1", "0", "0", "0", "adaptive", "1", "1")), "SWD",
         "radioButtonSpeedAdaptive", "1 MHz", false, "0", "0",
         TargetFragment("0x1", "0x0", "0x0", "0x0", "1000", "0x1", "0x0")},
        {"unknown interface", Wrap(TargetSection("7", "07", "0x10", "1", "50000", "0", "0")), "JTAG",
         "radioButtonSpeedManual", "50 MHz", true, "7", "16",
         TargetFragment("0x0", "0x7", "0x10", "0x1", "50000", "0x0", "0x0")},
        {"no section", Wrap(""), "JTAG", "radioButtonSpeedManual", "1 MHz", false, "0", "0",
         TargetFragment("0x0", "0x0", "0x0", "0x0", "1000", "0x0", "0x0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so a value that was not read shows the default and not the
        // previous case's value.
        CTargetInterfaceDialog dialog;
        dialog.SetSettings(c.settings);
        EXPECT_EQ(dialog.ui->comboBoxTargetIF->currentText(), c.tif);
        EXPECT_TRUE(dialog.findChild<QRadioButton*>(c.mode)->isChecked());
        EXPECT_EQ(dialog.ui->comboBoxSpeed->currentText(), c.speed);
        EXPECT_EQ(dialog.ui->groupBoxMultipleTargets->isChecked(), c.multiple);
        EXPECT_EQ(dialog.ui->comboBoxDRPre->currentText(), c.position);
        EXPECT_EQ(dialog.ui->lineEditIRPre->text(), c.irPre);
        EXPECT_EQ(dialog.GetSettings(), c.fragment);
    }
}

TEST(TargetInterfaceDialog, ScanChainAndSpeedChoices)
{
    CTargetInterfaceDialog dialog;
    dialog.SetSettings(Wrap(TargetSection("0", "0", "0", "1", "1000", "0", "0")));
    // Choosing a position overwrites IRPre with a value that suits it, here 12 for position 3. A
    // value typed by hand must therefore come after the position.
    dialog.ui->comboBoxDRPre->setCurrentIndex(3);
    EXPECT_EQ(dialog.ui->lineEditIRPre->text(), "12");
    EXPECT_TRUE(OkEnabled(&dialog));
    dialog.ui->lineEditIRPre->setText("twelve");
    EXPECT_FALSE(OkEnabled(&dialog));
    // The text "twelve" is still in the field. Without multiple targets it no longer counts, and
    // it blocks OK again as soon as the group is checked once more.
    dialog.ui->groupBoxMultipleTargets->setChecked(false);
    EXPECT_TRUE(OkEnabled(&dialog));
    // An unchecked QGroupBox disables the widgets inside it, so the position cannot be changed but
    // keeps its value.
    EXPECT_FALSE(dialog.ui->comboBoxDRPre->isEnabled());
    dialog.ui->groupBoxMultipleTargets->setChecked(true);
    EXPECT_FALSE(OkEnabled(&dialog));
    dialog.ui->lineEditIRPre->setText("12");
    EXPECT_TRUE(OkEnabled(&dialog));

    // Unchecked, the fragment still carries the position and IRPre shown.
    dialog.ui->groupBoxMultipleTargets->setChecked(false);
    // Position 3 prints as 0x3 and IRPre 12 as 0xC, while the element for multiple targets says
    // 0x0.
    EXPECT_EQ(dialog.GetSettings(), TargetFragment("0x0", "0x3", "0xC", "0x0", "1000", "0x0", "0x0"));

    // Auto with 12 MHz in the list: the frequency stays, the mode is the flag.
    dialog.ui->comboBoxSpeed->setCurrentText("12 MHz");
    dialog.ui->comboBoxTargetIF->setCurrentText("SWD");
    dialog.ui->radioButtonSpeedAuto->click();
    EXPECT_EQ(dialog.GetSettings(), TargetFragment("0x1", "0x3", "0xC", "0x0", "12000", "0x0", "0x1"));
    // The speed modes exclude each other: this click clears the maximum speed flag and sets the
    // adaptive one, and 12000 stays in the fragment as before.
    dialog.ui->radioButtonSpeedAdaptive->click();
    EXPECT_FALSE(dialog.ui->radioButtonSpeedAuto->isChecked());
    EXPECT_EQ(dialog.GetSettings(), TargetFragment("0x1", "0x3", "0xC", "0x0", "12000", "0x1", "0x0"));

    ScriptedPrompts().ExpectDialog("Target Interface Settings", {Answer::Press(QDialogButtonBox::Ok)});
    Prompt::ExecDialog(&dialog);
    EXPECT_EQ(dialog.GetResult(), 1);
    // The same dialog is run a second time to show that Cancel replaces the 1 left by the OK
    // before it.
    ScriptedPrompts().ExpectDialog("Target Interface Settings", {Answer::Press(QDialogButtonBox::Cancel)});
    Prompt::ExecDialog(&dialog);
    EXPECT_EQ(dialog.GetResult(), 0);
}

TEST(TargetInterfaceDialog, OpensCentredOnTheCursor)
{
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    QCursor::setPos(300, 700);
    CTargetInterfaceDialog dialog;
    // This dialog is centred without the extra three pixels to the left that the host dialog has.
    ScriptedPrompts().ExpectDialog(
        "Target Interface Settings",
        {Answer::Inspect([](QDialog* shown) { EXPECT_EQ(shown->pos(), CursorFormula(shown, 0)); }),
         Answer::Escape()});
    Prompt::ExecDialog(&dialog);
    // Escape counts as Cancel.
    EXPECT_EQ(dialog.GetResult(), 0);
}

// ---- The device takes the fragments ----------------------------------------------------------

class InterfaceFragments : public DeviceTest
{
protected:
    void TearDown() override
    {
        // The test changes the device's configuration, so the defaults are put back here, before
        // the base class does its own clean-up.
        CDeviceTestAccess::RestoreDefaultConfig();
        DeviceTest::TearDown();
    }

    // The settings text with the fragment in place of its section, as the probe settings dialog
    // splices it: from the fragment's start tag to its last 14 characters.
    static QString Splice(const QString& text, const QString& fragment)
    {
        // Fourteen characters are enough to tell the sections apart: they are "<HostInterface" for
        // one and "<TargetInterfa" for the other.
        const qsizetype start = text.indexOf(fragment.left(14));
        // The last 14 characters include the final newline, as in "ostInterface>\n". The host
        // start tag ends in the same characters, so the search runs from the back to reach the end
        // tag.
        const qsizetype end = text.lastIndexOf(fragment.right(14));
        // A text without the section comes back unchanged. Configure notices this, because the
        // fragment is then usually missing from the text.
        if (start < 0 || end < start) return text;
        // The end position is where the 14 characters begin, so skipping them drops the old end
        // tag with its newline and keeps what follows.
        return text.left(start) + fragment + text.mid(end + 14);
    }
    // The section of the device's settings text, without its indentation.
    QString DeviceSection(const QString& name)
    {
        // The device indents its sections differently from the dialogs, so the tabs are removed
        // here and the callers remove them from the fragment too. A section that is not there
        // gives an empty string, which fails the comparison.
        const QString text = device->GetSettingsText();
        const qsizetype start = text.indexOf('<' + name + '>');
        const QString close = "</" + name + ">\n";
        const qsizetype end = text.indexOf(close);
        if (start < 0 || end < start) return QString();
        return text.mid(start, end + close.size() - start).remove('\t');
    }
    // Replaces one section of the device's current settings and hands the whole text back, so the
    // other sections stay as they are. The assertions leave this helper only; the checks that
    // follow in the test still run.
    void Configure(const QString& fragment)
    {
        const QString text = Splice(device->GetSettingsText(), fragment);
        ASSERT_TRUE(text.contains(fragment));
        // The UTF-8 copy is a temporary that lives until this statement ends, so the pointer is
        // valid for the call and no longer.
        ASSERT_EQ(device->ScheduleConfigure(text.toUtf8().constData()), 0);
        // The configuration is only scheduled by the call above. Reading the settings before the
        // device is idle could still show the old ones.
        WaitIdle();
        Drain();
    }
};

TEST_F(InterfaceFragments, TheDeviceTakesEachFragment)
{
    CHostInterfaceDialog host;
    // The dialog starts from what the device reports, so this covers the way from the device to
    // the dialog as well as the way back.
    host.SetSettings(device->GetSettingsText());
    host.ui->radioButtonIP->click();
    host.ui->lineEditHostName->setText("192.168.7.9:2331");
    Configure(host.GetSettings());
    // The tabs are removed from a copy, as remove changes the string it is called on.
    EXPECT_EQ(DeviceSection("HostInterface"), QString(host.GetSettings()).remove('\t'));
    EXPECT_STREQ(device->GetConfig().hostName, "192.168.7.9:2331");

    // The same dialog goes on to the other mode, so the second fragment has to replace the first
    // one in the device.
    host.ui->radioButtonUSB->click();
    host.ui->checkBoxUseSerialNo->setChecked(true);
    host.ui->lineEditSerialNo->setText("123456789");
    Configure(host.GetSettings());
    EXPECT_EQ(DeviceSection("HostInterface"), QString(host.GetSettings()).remove('\t'));
    // The fragment carries the number in hexadecimal, so the parameter proves that the device read
    // the value and did not just keep the text.
    EXPECT_EQ(device->GetConfigParam(DCP_USB_SERIAL_NO), 123456789);

    CTargetInterfaceDialog target;
    target.SetSettings(Wrap(TargetSection("0x1", "0x2", "0x8", "0x1", "4000", "0x0", "0x0")));
    Configure(target.GetSettings());
    EXPECT_EQ(DeviceSection("TargetInterface"), QString(target.GetSettings()).remove('\t'));
    // The fragment gives the speed in kHz and the parameter gives it in Hz: 4000 becomes 4000000.
    EXPECT_EQ(device->GetConfigParam(DCP_SPEED), 4000000);

    // Auto: the device keeps the mode and forgets the frequency.
    target.ui->radioButtonSpeedAuto->click();
    target.ui->comboBoxTargetIF->setCurrentText("JTAG");
    Configure(target.GetSettings());
    // The expected text is written out and not taken from the dialog, because the two differ here:
    // the dialog still prints 4000, and the device answers "auto". The position, IRPre and
    // multiple targets come back unchanged.
    EXPECT_EQ(DeviceSection("TargetInterface"),
              QString(TargetFragment("0x0", "0x2", "0x8", "0x1", "auto", "0x0", "0x1")).remove('\t'));
    EXPECT_EQ(device->GetConfigParam(DCP_USE_MAX_SPEED), 1);
}

} // namespace
