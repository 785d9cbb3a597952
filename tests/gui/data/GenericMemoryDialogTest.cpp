// The load, save and fill dialog: its modes, when OK may be pressed, the address field, typing
// that the dialog leaves alone, and the paths it remembers only on OK.
#include "gui/data/GenericMemoryDialog.h"
#include "GuiTest.h"
#include "ScopedSetting.h"
#include "ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The form's widget of that object name.
template <class T> T* Child(QDialog& dialog, const char* name)
{
    // The search covers nested children too, and it matches both object name and type. A miss is
    // only recorded as a failure and null is still returned, so the message gives the name before
    // a caller uses the pointer.
    T* child = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Each test gets its own folder and its own pair of remembered-path settings. PathsChangeOnlyOnOk
// relies on this: its first dialog must start from the home defaults, not from a path another test
// left.
class GenericMemoryDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The two files differ in extension only, so a refusal of notes.txt can't be blamed on a
        // missing file. Each QFile closes as it leaves scope, so the byte is on disk before a test
        // looks.
        QFile bin(dir.filePath(QStringLiteral("image.bin")));
        ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
        bin.write("x");
        QFile text(dir.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("x");
    }
    QPushButton* Ok(CGenericMemoryDialog& dialog)
    {
        // The button is asked for by its standard role because its text changes with the mode:
        // Load, Save or Fill.
        return Child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
    }

    QTemporaryDir dir;
    ScopedSetting saveKey{QStringLiteral("AppData/GenericMemoryDialog/DefaultDirSave")};
    ScopedSetting openKey{QStringLiteral("AppData/GenericMemoryDialog/DefaultDirOpen")};
};

TEST_F(GenericMemoryDialogTest, ModesAndWhenOkIsEnabled)
{
    // Loading needs an existing .bin file, so the folder, notes.txt and missing.bin are all
    // refused. Saving accepts new.bin, which doesn't exist yet, but the extension must be there
    // and in lower case.
    const struct
    {
        U32 mode;
        const char* name; // below the temporary folder; "" for the folder itself
        bool ok;
        const char* title;
        const char* okText;
        const char* label;
    } cases[] = {
        {0, "image.bin", true, "Load Memory Data", "Load", "File:"},
        {0, "", false, "Load Memory Data", "Load", "File:"},
        {0, "notes.txt", false, "Load Memory Data", "Load", "File:"},
        {0, "missing.bin", false, "Load Memory Data", "Load", "File:"},
        {1, "new.bin", true, "Save Memory Data", "Save", "File:"},
        {1, "new.BIN", false, "Save Memory Data", "Save", "File:"},
        {1, "new", false, "Save Memory Data", "Save", "File:"},
        {2, "0x5A", true, "Fill Memory", "Fill", "Fill Value:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + c.name);
        CGenericMemoryDialog dialog;
        // The mode is set before the name, so that the name is judged under the mode of its case.
        dialog.mode = c.mode;
        // In fill mode the text is a value and gets no folder in front. Otherwise an empty name
        // stands for the folder itself: "" starts with the terminating zero, so dir.path() is
        // taken.
        const QString name = c.mode == 2 ? QString::fromLatin1(c.name)
                             : *c.name   ? dir.filePath(QString::fromLatin1(c.name))
                                         : dir.path();
        dialog.SetFileName(name);
        EXPECT_EQ(Ok(dialog)->isEnabled(), c.ok);
        EXPECT_EQ(dialog.windowTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(Ok(dialog)->text(), QString::fromLatin1(c.okText));
        EXPECT_EQ(Child<QLabel>(dialog, "labelFile")->text(), QString::fromLatin1(c.label));
        // The dialog is never shown here, so isVisible() would be false for every child.
        // isHidden() still tells a button that was hidden on purpose.
        EXPECT_EQ(Child<QToolButton>(dialog, "buttonSelectFile")->isHidden(), c.mode == 2);
        EXPECT_EQ(Child<QLineEdit>(dialog, "editBoxSize")->isEnabled(), c.mode != 0);
        EXPECT_EQ(dialog.GetFileName(), name);
        EXPECT_EQ(Child<QLineEdit>(dialog, "editBoxGenVal")->toolTip(), name);
    }
    CGenericMemoryDialog fresh;
    EXPECT_EQ(fresh.mode, 0u) << "load until a caller sets the mode";
    EXPECT_EQ(fresh.objectName(), "GenericMemoryDialog");
    EXPECT_EQ(Child<QLabel>(fresh, "labelAddress")->toolTip(), "Start Address");
}

TEST_F(GenericMemoryDialogTest, AddressField)
{
    CGenericMemoryDialog dialog;
    dialog.SetStartAddr(0xA00);
    EXPECT_EQ(Child<QLineEdit>(dialog, "editBoxAddress")->text(), "A00");
    const struct
    {
        // Text is read as hexadecimal with or without 0x, so "0b11" is the hex number 0xB11 (2833)
        // and not binary 3. A bad digit ("12G4"), an empty field or a value beyond 32 bits
        // ("1FFFFFFFF") gives 0.
        const char* text;
        U32 value;
    } cases[] = {{"0x100", 0x100}, {"100", 0x100},  {"FFFFFFFF", 0xFFFFFFFF}, {"12G4", 0},
                 {"", 0},          {"0b11", 0xB11}, {"1FFFFFFFF", 0}};
    for (const auto& c : cases) {
        Child<QLineEdit>(dialog, "editBoxAddress")->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(dialog.GetStartAddr(), c.value) << c.text;
    }
}

// While the value field has the focus, what is typed stays as typed.
TEST_F(GenericMemoryDialogTest, TypingIsKeptWhileTheFieldHasTheFocus)
{
    CGenericMemoryDialog dialog;
    dialog.mode = 2;
    dialog.SetFileName(QStringLiteral("0"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // A widget only gets the keyboard focus in an active window, hence the activation first and
    // the wait for hasFocus() after.
    dialog.activateWindow();
    Child<QLineEdit>(dialog, "editBoxGenVal")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QLineEdit>(dialog, "editBoxGenVal")->hasFocus(); }, 5000));
    Child<QLineEdit>(dialog, "editBoxGenVal")->clear();
    QTest::keyClicks(Child<QLineEdit>(dialog, "editBoxGenVal"), QStringLiteral("0x 5"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "editBoxGenVal")->text(), "0x 5");
    EXPECT_EQ(dialog.GetFileName(), "0x 5");
    // The key event goes straight to the address field without moving the focus, so an edit
    // elsewhere must not rewrite the half-typed value either.
    QTest::keyClicks(Child<QLineEdit>(dialog, "editBoxAddress"), QStringLiteral("1"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "editBoxGenVal")->text(), "0x 5");
}

// The remembered paths change on OK only; the file dialog adds ".bin" to a bare save name.
TEST_F(GenericMemoryDialogTest, PathsChangeOnlyOnOk)
{
    const QString home = QDir::homePath() + QStringLiteral("/data.bin");
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    const QString target = dir.filePath(QStringLiteral("dump"));
    {
        CGenericMemoryDialog dialog;
        EXPECT_EQ(dialog.lastSavePath, home);
        EXPECT_EQ(dialog.lastLoadPath, home);
        dialog.mode = 1;
        // The answer is queued before the click, since click() runs the button's handler before it
        // returns.
        ScriptedPrompts().ExpectFile(CScriptedPrompter::Kind::SaveFile,
                                     QStringLiteral("Save Memory Data to..."), target);
        Child<QToolButton>(dialog, "buttonSelectFile")->click();
        EXPECT_EQ(dialog.GetFileName(), target + QStringLiteral(".bin"));
        ScriptedPrompts().ExpectDialog(QStringLiteral("Save Memory Data"),
                                       {Answer::Press(QDialogButtonBox::Cancel)});
        Prompt::ExecDialog(&dialog);
        EXPECT_EQ(dialog.GetResult(), 0);
    }
    // After Cancel the key still holds the home default, although dump.bin had been chosen in the
    // dialog.
    EXPECT_EQ(QSettings().value(QStringLiteral("AppData/GenericMemoryDialog/DefaultDirSave")).toString(),
              home);
    {
        CGenericMemoryDialog dialog;
        dialog.mode = 1;
        dialog.SetFileName(target + QStringLiteral(".bin"));
        ScriptedPrompts().ExpectDialog(QStringLiteral("Save Memory Data"),
                                       {Answer::Press(QDialogButtonBox::Ok)});
        Prompt::ExecDialog(&dialog);
        EXPECT_EQ(dialog.GetResult(), 1);
    }
    {
        CGenericMemoryDialog dialog;
        // A new dialog picks up the path accepted by the previous one. The load path is kept under
        // its own key, so saving leaves it at the default.
        EXPECT_EQ(dialog.lastSavePath, target + QStringLiteral(".bin"));
        EXPECT_EQ(dialog.lastLoadPath, home);
        dialog.mode = 0;
        ScriptedPrompts().ExpectFile(CScriptedPrompter::Kind::OpenFile,
                                     QStringLiteral("Load Memory Data from..."), image);
        Child<QToolButton>(dialog, "buttonSelectFile")->click();
        ScriptedPrompts().ExpectDialog(QStringLiteral("Load Memory Data"),
                                       {Answer::Press(QDialogButtonBox::Ok)});
        Prompt::ExecDialog(&dialog);
    }
    // Another new dialog is built so that the path is seen to outlive the one that accepted it.
    EXPECT_EQ(CGenericMemoryDialog().lastLoadPath, image);
}

} // namespace
