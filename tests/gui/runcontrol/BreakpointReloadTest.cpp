// The breakpoints set again after the program file changed: the rows saved on the -O0 build are
// set on the -O2 build, a source line without code there moving to the next line with code and
// an address row becoming the source breakpoint of the line its address maps to.
#include "device/BreakpointSupport.h"
#include "files/FileFinder.h"
#include "gui/runcontrol/BreakpointWindow.h"

#include <QSet>

namespace {

class BreakpointReloadTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        EmptyBreakpointLists(device);
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    }
    void TearDown() override
    {
        window.reset();
        WaitIdle();
        Drain();
        EmptyBreakpointLists(device);
        ElfWrap::Close();
        TvFile::ClearFileFinder();
        DeviceTest::TearDown();
    }
    void Open(const char* name)
    {
        device->LockJobs();
        ElfWrap::Close();
        const int opened = ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR "/") + name);
        device->UnlockJobs();
        ASSERT_EQ(opened, 0) << name;
    }
    void Settle()
    {
        WaitIdle();
        Drain();
        WaitIdle();
        Drain();
    }
    static U32 MainFile()
    {
        QMutexLocker lock(&ElfWrapMutex());
        return ElfWrap::GetFileIndexByName(QStringLiteral("main.c"));
    }
    static QSet<U32> CodeLines(U32 file)
    {
        QSet<U32> lines;
        QMutexLocker lock(&ElfWrapMutex());
        for (U32 line = 1; line < 400; ++line)
            if (ElfWrap::HasLineCode(CSrcLoc(file, line))) lines.insert(line);
        return lines;
    }

    std::unique_ptr<CBreakpointWindow> window;
};

TEST_F(BreakpointReloadTest, SavedRowsMoveToTheNextCodeLineAndToMappedLines)
{
    // What the -O2 build has code for, and one of its code addresses.
    Open("cm4_o2_dw4.elf");
    const U32 file = MainFile();
    ASSERT_NE(file, 0xFFFFFFFFu);
    const QSet<U32> optimised = CodeLines(file);
    ASSERT_FALSE(optimised.isEmpty());
    const U32 firstOptimisedLine = *std::min_element(optimised.begin(), optimised.end());
    const U32 mappedAddress = CBreakpointWindow::GetDerivedAddrs(CSrcLoc(file, firstOptimisedLine)).value(0);
    ASSERT_NE(mappedAddress, 0u);

    // On the -O0 build: a line with code there that has none in the -O2 build, and an address row.
    Open("cm4_o0_dw4.elf");
    ASSERT_EQ(MainFile(), file);
    U32 moved = 0;
    for (U32 line : CodeLines(file)) {
        if (optimised.contains(line) || line < firstOptimisedLine) continue;
        if (moved == 0 || line < moved) moved = line;
    }
    ASSERT_NE(moved, 0u);
    window = std::make_unique<CBreakpointWindow>();
    const CSrcLoc movedLine(file, moved);
    ASSERT_FALSE(CBreakpointWindow::GetDerivedAddrs(movedLine).contains(mappedAddress));
    window->SetSrcLocBP(movedLine, BP_STATE_ON, BP_TYPE_ANY);
    window->SetAddrBP(mappedAddress, BP_STATE_DISABLED, BP_TYPE_ANY);
    Settle();
    ASSERT_EQ(window->GetBreakpointsModel()->GetRows().size(), 2);
    constexpr int kKey = 0x5A5A;
    window->SaveViewState(kKey);
    window->Clear();
    Settle();
    EXPECT_TRUE(window->GetBreakpointsModel()->GetRows().isEmpty());
    ASSERT_EQ(window->GetSavedRows().size(), 2);

    Open("cm4_o2_dw4.elf");
    window->RestoreViewState(kKey, 0);
    Settle();
    CSrcLoc next;
    CSrcLoc mapped;
    {
        QMutexLocker lock(&ElfWrapMutex());
        next = ElfWrap::GetNextCodeLine(movedLine);
        mapped = ElfWrap::GetLastSrcLocAtAddr(mappedAddress);
    }
    ASSERT_FALSE(next.IsNull());
    ASSERT_FALSE(mapped.IsNull());
    EXPECT_GT(next.line, moved);
    QSet<U32> lines;
    for (const CSrcLoc& location : window->GetSrcLocs())
        lines.insert(location.line);
    EXPECT_EQ(lines, QSet<U32>({next.line, mapped.line}));
    EXPECT_EQ(window->GetSrcLocBPState(next), BP_STATE_ON);
    EXPECT_EQ(window->GetSrcLocBPState(mapped), BP_STATE_DISABLED);
    for (const CBreakpointItem::Ptr& row : window->GetBreakpointsModel()->GetRows())
        EXPECT_TRUE(row->isSrcRow) << row->address;
}

} // namespace
