// The disassembly export dialog without a target: its entities, validation and file dialog, the
// ranges it hands to the device, and the rows it writes from the instruction cache.
#include "gui/analysis/DisassemblyExportDialog.h"
#include "gui/analysis/ExportFile.h"

#include "../../elf/ICacheTestUtil.h"
#include "ScriptedPrompter.h"
#include "elf/ElfWrap.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the export dialog through its own widgets and static functions, with firmware ELF files
// as the only input. A test that needs symbols calls Open first, which opens the ELF and then sets
// up an instruction cache scope over it. From there it either sets widgets, found by object name,
// and reads back the dialog's state, or passes ranges straight to the row writer and inspects the
// resulting file. Output goes to a temporary directory owned by the fixture.
class DisassemblyExportTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Undoes Open in reverse: the cache scope was made on top of the open ELF, so it goes first.
    // Resetting is harmless when no scope was made.
    void TearDown() override
    {
        m_icache.reset();
        ElfWrap::Close();
    }
    void Open(const char* file)
    {
        // A failed assert returns from here, so a cache scope is made only over an ELF that did
        // open.
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(file)), 0);
        m_icache = std::make_unique<CICacheScope>();
    }
    static QLineEdit* Edit(CDisassemblyExportDialog& d, const char* name)
    {
        // An unknown name gives null, and callers use the result unchecked, so names must match
        // the dialog's object names.
        return d.findChild<QLineEdit*>(QLatin1String(name));
    }
    static bool OkEnabled(CDisassemblyExportDialog& d)
    {
        // Calling the timer's slot directly brings the button up to date without waiting for the
        // timer.
        d.OnValidateTimerTimeout();
        return d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
    }
    static QStringList Rows(const QAddrRanges& ranges, const QString& path)
    {
        ExportFile::CWriter writer(QStringLiteral("x: "));
        if (!writer.Open(path)) return {};
        CDisassemblyExportDialog::WriteRows(writer, ranges);
        // Closed before reading back, so that the file is complete. The split leaves one empty
        // last entry after a final line break, which the expected line counts include.
        writer.Close();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split('\n')
                                              : QStringList();
    }
    QString Path(const char* name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }

    std::unique_ptr<CICacheScope> m_icache;
    QTemporaryDir m_dir;
};

TEST_F(DisassemblyExportTest, EntitiesAddressBoxesAndValidation)
{
    Open("demo_cm3.elf");
    CDisassemblyExportDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Export Disassembly Data");
    EXPECT_EQ(dialog.GetEntity(), 1);
    QStringList names;
    for (int i = 0; i < dialog.GetFunctionBox()->count(); ++i)
        names.append(dialog.GetFunctionBox()->itemText(i));
    EXPECT_TRUE(names.contains("Leaf") && names.contains("main"));
    // A set drops duplicates, so equal sizes mean no function name is listed twice.
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());

    dialog.SetAddressRange(0x80, 0x1FF);
    EXPECT_EQ(Edit(dialog, "editBoxStartAddr")->text(), "0x80");
    EXPECT_EQ(Edit(dialog, "editBoxEndAddr")->text(), "0x1FF");
    // The second figure is a size: 0x1FF - 0x80 = 0x17F, so the address in the end box is not
    // itself part of the range.
    EXPECT_EQ(dialog.GetAddressRange(), CAddrRange(0x80, 0x17F));

    auto* group = dialog.findChild<QGroupBox*>("groupBoxSetting");
    const struct
    {
        const char* button;
        int entity;
        const char* title;
        bool enabled;
        bool addresses;
    } entities[] = {{"radioButtonAllFunctions", 0, "Function", false, false},
                    {"radioButtonAddrRange", 2, "Address Range", true, true},
                    {"radioButtonFunction", 1, "Function", true, false}};
    // The dialog starts at entity 1, so the order 0, 2, 1 makes each step a real change and ends
    // on the single function, for which the next check needs only a path. isHidden is used because
    // the dialog is never shown, and isVisible would be false throughout.
    for (const auto& e : entities) {
        SCOPED_TRACE(e.button);
        dialog.findChild<QRadioButton*>(e.button)->setChecked(true);
        EXPECT_EQ(dialog.GetEntity(), e.entity);
        EXPECT_EQ(group->title(), e.title);
        EXPECT_EQ(group->isEnabled(), e.enabled);
        EXPECT_EQ(dialog.findChild<QFrame*>("frameEditBoxes")->isHidden(), !e.addresses);
        EXPECT_EQ(dialog.findChild<QFrame*>("frameComboBox")->isHidden(), e.addresses);
    }

    // OK: a path a file can be made at; for a range also end above start, both hexadecimal.
    Edit(dialog, "editBoxFile")->setText(Path("d.csv"));
    EXPECT_TRUE(OkEnabled(dialog));
    dialog.findChild<QRadioButton*>("radioButtonAddrRange")->setChecked(true);
    const struct
    {
        const char* start;
        const char* end;
        bool ok;
    } boxes[] = {{"0x80", "0x1FF", true},  {"80", "1ff", true},    {"0x80", "0x80", false},
                 {"0x80", "0x10g", false}, {"zz", "0x100", false}, {"0x80", "0x100000000", false}};
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.start + std::string(" ") + b.end);
        Edit(dialog, "editBoxStartAddr")->setText(b.start);
        Edit(dialog, "editBoxEndAddr")->setText(b.end);
        EXPECT_EQ(OkEnabled(dialog), b.ok);
    }
    // The last case left an invalid end, so valid addresses are put back and only the path can
    // disable OK: a directory, a file in a folder that does not exist, and an empty text.
    Edit(dialog, "editBoxStartAddr")->setText("0x80");
    Edit(dialog, "editBoxEndAddr")->setText("0x100");
    for (const QString& bad : {m_dir.path(), Path("missing/d.csv"), QString()}) {
        Edit(dialog, "editBoxFile")->setText(bad);
        EXPECT_FALSE(OkEnabled(dialog)) << bad.toStdString();
    }

    // The file dialog's answer replaces the path, a cancelled one empties it.
    ScriptedPrompts().ExpectFile(CScriptedPrompter::Kind::SaveFile, "Export Disassembly Data", Path("f.csv"));
    dialog.OnButtonSelectFileClicked();
    EXPECT_EQ(Edit(dialog, "editBoxFile")->text(), Path("f.csv"));
    ScriptedPrompts().ExpectFile(CScriptedPrompter::Kind::SaveFile, "Export Disassembly Data", QString());
    dialog.OnButtonSelectFileClicked();
    EXPECT_EQ(Edit(dialog, "editBoxFile")->text(), "");
    EXPECT_FALSE(OkEnabled(dialog));
}

// The device is asked for at most 120,000 bytes a range; the file stops at 30,000 rows a range,
// and every range but the first follows an empty line, also when the first was skipped.
TEST_F(DisassemblyExportTest, RangesAreCutAndSetOff)
{
    Open("many_functions.elf");
    const QSymHandles functions = ElfWrap::GetFunctionList();
    ASSERT_GT(functions.size(), 10000);
    const U32 code = ElfWrap::GetSymAddrRange(functions.first()).start;
    const QAddrRanges ranges = {CAddrRange(0, 0), CAddrRange(code, 0x100000), CAddrRange(code, 0),
                                CAddrRange(0xFFFFFFFF, 4)};
    // The result is a flat list of start and end pairs. The ranges at 0 and 0xFFFFFFFF give none,
    // 0x100000 bytes are cut to 120,000, and size 0 becomes 4 bytes.
    EXPECT_EQ(CDisassemblyExportDialog::GetJobRanges(ranges),
              (std::vector<U32>{code, code + 120000, code, code + 4}));
    const QStringList lines = Rows(ranges, Path("cut.csv"));
    // Header, empty line, 30,000 rows, empty line, one row, and the empty entry after the last
    // line break; the range at 0xFFFFFFFF adds nothing.
    ASSERT_EQ(lines.size(), 1 + 1 + 30000 + 1 + 1 + 1);
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].startsWith("    1;")) << lines[2].toStdString();
    EXPECT_TRUE(lines[30001].startsWith("30000;")) << lines[30001].toStdString();
    EXPECT_EQ(lines[30002], "");
    // A range of size 0 still has its one row, at its start.
    EXPECT_TRUE(
        lines[30003].startsWith(QStringLiteral("    1;%1;").arg(code, 8, 16, QLatin1Char('0')).toUpper()))
        << lines[30003].toStdString();
    EXPECT_EQ(lines.last(), "");
}

} // namespace
