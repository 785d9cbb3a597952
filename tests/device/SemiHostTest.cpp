// The semihosting service against the simulated target's registers and memory: each call is set up
// in R0, R1 and a parameter block, served by HandleInterrupt, and its answer read back from R0,
// target memory, the signals and the host files.
#include "TargetTestSupport.h"

#include "app/ProjectPaths.h"
#include "device/SemiHost.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <tuple>

namespace {

constexpr U32 kTrapPC = 0x9C;
constexpr U32 kBlock = 0x20020000; // parameter blocks
constexpr U32 kData = 0x20021000;  // texts and buffers, on a 4096-byte boundary
constexpr U32 kFail = 0xFFFFFFFFu;
constexpr U32 kDemoDefaultHandler = 0xFC; // an endless loop in demo_cm3.elf

std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class SemiHostTest : public TargetTest
{
protected:
    void SetUp() override
    {
        TargetTest::SetUp();
        ASSERT_TRUE(m_dirs[0].isValid() && m_dirs[1].isValid() && m_dirs[2].isValid() && m_dirs[3].isValid());
        semi = CSemiHost::GetInstance();
        CDevice::SetSemiHostService(semi);
        semi->SetEnabled(true);
        semi->SetAutoResume(false);
        semi->AbortInterrupt();
        m_context = new QObject();
        QObject::connect(semi, &CSemiHost::PrintError, m_context, [this](const QString& t) {
            errors.push_back(t.toLatin1().toStdString());
            order.push_back('E');
        });
        QObject::connect(semi, &CSemiHost::PrintDebug, m_context, [this](const QString& t) {
            debugs.push_back(t.toLatin1().toStdString());
            order.push_back('D');
        });
        QObject::connect(semi, &CSemiHost::HandlingInterrupt, m_context,
                         [this](U32 pc, U32 op) { interrupts.emplace_back(pc, op); });
        QObject::connect(semi, &CSemiHost::HandlingInputInterrupt, m_context,
                         [this](U32 n) { inputRequests.push_back(n); });
        m_savedArguments = App::GetProcessArguments();
        m_savedCwd = QDir::currentPath();
        // Relative names never follow the process's working directory.
        QDir::setCurrent(OtherDir());
        App::SetProjectFilePath(ProjectDir() + "/test.tvdebug");
        App::SetProgramFilePath(ProgramDir() + "/program.elf");
        ConnectAndDownload();
    }

    void TearDown() override
    {
        delete m_context;
        OnDevice([&] {
            semi->OnTargetReset();
            return 0;
        });
        semi->SetEnabled(false);
        semi->AbortInterrupt();
        CDevice::SetSemiHostService(nullptr);
        App::SetProjectFilePath(QString());
        App::SetProgramFilePath(QString());
        App::SetProcessArguments(m_savedArguments);
        QDir::setCurrent(m_savedCwd);
        TargetTest::TearDown();
    }

    QString ProjectDir() const { return QDir(m_dirs[0].path()).canonicalPath(); }
    QString ProgramDir() const { return QDir(m_dirs[1].path()).canonicalPath(); }
    QString OtherDir() const { return QDir(m_dirs[2].path()).canonicalPath(); }
    QString AbsDir() const { return QDir(m_dirs[3].path()).canonicalPath(); }

    void ClearHeard()
    {
        errors.clear();
        debugs.clear();
        order.clear();
        interrupts.clear();
        inputRequests.clear();
    }

    // Serves one call; R0 afterwards is in r0.
    char Call(U32 op, U32 r1)
    {
        ClearHeard();
        EXPECT_EQ(TARVOARM_WriteReg(0, op), 0);
        EXPECT_EQ(TARVOARM_WriteReg(1, r1), 0);
        const char status = OnDevice([&] { return semi->HandleInterrupt(kTrapPC); });
        r0 = TARVOARM_ReadReg(0);
        return status;
    }
    // A call with a parameter block of the words.
    char CallBlock(U32 op, std::vector<U32> words)
    {
        EXPECT_EQ(TARVOARM_WriteMem(kBlock, U32(words.size() * 4), words.data()), 0);
        return Call(op, kBlock);
    }
    static U32 Put(U32 address, const std::string& bytes)
    {
        EXPECT_EQ(TARVOARM_WriteMem(address, U32(bytes.size()), bytes.data()), 0);
        return address;
    }
    // Console input as the input job gives it, and the jobs it schedules run.
    void Type(const char* text)
    {
        OnDevice([&] {
            semi->SetInputText(text);
            return 0;
        });
        WaitIdle();
        Drain();
    }
    // SYS_OPEN of the name (its length given, or its own); the handle or -1.
    U32 Open(const std::string& name, U32 mode, I64 length = -1)
    {
        Put(kData, name);
        CallBlock(0x01, {kData, mode, length < 0 ? U32(name.size()) : U32(length)});
        return r0;
    }

    CSemiHost* semi = nullptr;
    U32 r0 = 0;
    std::vector<std::string> errors;
    std::vector<std::string> debugs;
    std::string order;
    std::vector<std::pair<U32, U32>> interrupts;
    std::vector<U32> inputRequests;

private:
    QTemporaryDir m_dirs[4];
    QObject* m_context = nullptr;
    QStringList m_savedArguments;
    QString m_savedCwd;
};

TEST_F(SemiHostTest, HostFileNamesResolveAgainstTheProjectOrTheProgram)
{
    ASSERT_TRUE(QDir(ProjectDir()).mkdir("sub"));
    const std::string longName(254, 'n');
    struct Case
    {
        const char* what;
        std::string name;
        bool project;
        QString expected; // empty: nothing opens
        U32 errorNumber;
    };
    const Case cases[] = {
        {"relative", "out.txt", true, ProjectDir() + "/out.txt", 0},
        {"absolute", (AbsDir() + "/abs.txt").toStdString(), true, AbsDir() + "/abs.txt", 0},
        {"backslashes", "sub\\back.txt", true, ProjectDir() + "/sub/back.txt", 0},
        {"name of 254 bytes", longName, true, ProjectDir() + "/" + QString::fromStdString(longName), 0},
        {"NUL in the name", std::string("bad\0name.txt", 12), true, QString(), 22},
        {"no project", "noproject.txt", false, ProgramDir() + "/noproject.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App::SetProjectFilePath(c.project ? ProjectDir() + "/test.tvdebug" : QString());
        const U32 handle = Open(c.name, 4);
        EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
        EXPECT_EQ(interrupts, (std::vector<std::pair<U32, U32>>{{kTrapPC, 0x01}}));
        if (c.expected.isEmpty()) {
            EXPECT_EQ(handle, kFail);
            Call(0x13, 0);
            EXPECT_EQ(r0, c.errorNumber);
            continue;
        }
        ASSERT_GE(handle, U32(CSemiHost::kFirstFileHandle));
        ASSERT_NE(handle, kFail);
        Put(kData + 0x800, "data");
        CallBlock(0x05, {handle, kData + 0x800, 4});
        EXPECT_EQ(r0, 0u);
        CallBlock(0x02, {handle});
        EXPECT_EQ(r0, 0u);
        EXPECT_EQ(ReadHostFile(c.expected), "data");
        EXPECT_FALSE(QFile::exists(OtherDir() + "/" + QString::fromStdString(c.name)));
    }
    EXPECT_EQ(QDir(OtherDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    App::SetProjectFilePath(ProjectDir() + "/test.tvdebug");
    // The console opens in any mode, each open with a number of its own as QEMU gives them, and no
    // file is stored. Closing a console handle, a fixed one too, answers 0 and says nothing.
    for (U32 mode : {0u, 4u, 8u}) {
        EXPECT_EQ(Open(":tt", mode), mode / 4 + 1);
    }
    EXPECT_EQ(OnDevice([&] { return semi->GetOpenFileCount(); }), 0);
    for (U32 handle : {2u, 3u, 1u, CSemiHost::kConsoleHandle, 1u}) {
        CallBlock(0x02, {handle});
        EXPECT_EQ(r0, 0u) << handle;
        EXPECT_TRUE(errors.empty() && debugs.empty()) << handle;
    }
    CallBlock(0x09, {3});
    EXPECT_EQ(r0, 0u) << "a closed console handle is no terminal";
    CallBlock(0x02, {3});
    EXPECT_EQ(r0, kFail);
    EXPECT_EQ(errors, std::vector<std::string>{"Command SYS_CLOSE failed. Invalid file handle.\n"});
    EXPECT_EQ(Open(":tt", 4), 1u) << "the lowest free number again";
    // A file that does not exist does not open for reading; mode 4 creates it.
    EXPECT_EQ(Open("missing.txt", 0), kFail);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(QFile::exists(ProjectDir() + "/missing.txt"));
    Call(0x13, 0);
    EXPECT_EQ(r0, U32(ENOENT));
    EXPECT_EQ(Open(std::string(255, 'x'), 4), kFail);
    EXPECT_EQ(errors, std::vector<std::string>{"Command SYS_OPEN failed: max. file name size exceeded\n"});
    // A name the target memory cannot give.
    CallBlock(0x01, {kHole, 4, 8});
    EXPECT_EQ(r0, kFail);
    EXPECT_EQ(errors, std::vector<std::string>{"Command SYS_OPEN failed: target memory could not be read\n"});
}

TEST_F(SemiHostTest, FilesAreWrittenSoughtMeasuredAndReadBack)
{
    const U32 file = Open("f.bin", 6);
    ASSERT_GE(file, U32(CSemiHost::kFirstFileHandle));
    Put(kData, "0123456789");
    CallBlock(0x05, {file, kData, 10});
    EXPECT_EQ(r0, 0u);
    CallBlock(0x0A, {file, 4});
    EXPECT_EQ(r0, 0u);
    Put(kData, "AB");
    CallBlock(0x05, {file, kData, 2});
    CallBlock(0x0C, {file});
    EXPECT_EQ(r0, 10u);
    CallBlock(0x09, {file});
    EXPECT_EQ(r0, 0u);
    CallBlock(0x0A, {file, 0});
    Put(kData + 0x100, std::string(12, '.'));
    CallBlock(0x06, {file, kData + 0x100, 12});
    EXPECT_EQ(r0, 2u) << "bytes not read";
    EXPECT_EQ(Text(RawRead(kData + 0x100, 12)), "0123AB6789..");
    // A read the target memory cannot take gives nothing and leaves the file where it was.
    CallBlock(0x0A, {file, 6});
    CallBlock(0x06, {file, kHole, 4});
    EXPECT_EQ(r0, 4u);
    EXPECT_EQ(errors.size(), 1u);
    CallBlock(0x06, {file, kData + 0x100, 4});
    EXPECT_EQ(r0, 0u);
    EXPECT_EQ(Text(RawRead(kData + 0x100, 4)), "6789");
    // A write whose bytes cannot be read writes nothing.
    CallBlock(0x05, {file, kHole, 4});
    EXPECT_EQ(r0, 4u);
    EXPECT_EQ(errors,
              std::vector<std::string>{"Command SYS_WRITE failed. target memory could not be read.\n"});
    // 999999 bytes (the flash and its program) are the most one write takes.
    CallBlock(0x0A, {file, 0});
    CallBlock(0x05, {file, 0, 999999});
    EXPECT_EQ(r0, 0u);
    CallBlock(0x0C, {file});
    EXPECT_EQ(r0, 999999u);
    CallBlock(0x05, {file, 0, 1000000});
    EXPECT_EQ(r0, kFail);
    EXPECT_EQ(errors, std::vector<std::string>{"Command SYS_WRITE failed. data limit exceeded.\n"});
    CallBlock(0x06, {file, kData, 1000000});
    EXPECT_EQ(r0, kFail);
    EXPECT_EQ(errors, std::vector<std::string>{"Command SYS_READ failed. data size exceeds limit.\n"});
    // Length 0 answers 0 without touching the buffer.
    for (U32 op : {0x05u, 0x06u}) {
        CallBlock(op, {file, kHole, 0});
        EXPECT_EQ(r0, 0u);
        EXPECT_TRUE(errors.empty());
    }
    CallBlock(0x02, {file});
    EXPECT_EQ(r0, 0u);
    EXPECT_EQ(QFileInfo(ProjectDir() + "/f.bin").size(), 999999);
    EXPECT_EQ(ReadHostFile(ProjectDir() + "/f.bin").substr(0, 64), Text(RawRead(0, 64)));

    // Modes 10 and 11 append and may read.
    QFile keep(ProjectDir() + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("start");
    keep.close();
    const U32 append = Open("keep.txt", 10);
    ASSERT_NE(append, kFail);
    Put(kData, "+end");
    CallBlock(0x05, {append, kData, 4});
    CallBlock(0x02, {append});
    EXPECT_EQ(ReadHostFile(ProjectDir() + "/keep.txt"), "start+end");
}

TEST_F(SemiHostTest, InvalidHandlesAndUnreadableBlocks)
{
    const U32 closed = Open("gone.txt", 4);
    CallBlock(0x02, {closed});
    struct Case
    {
        U32 op;
        std::vector<U32> block;
        const char* error;
        const char* debug;
    };
    const Case badHandles[] = {
        {0x02, {closed}, "Command SYS_CLOSE failed. Invalid file handle.\n", nullptr},
        {0x05, {closed, kData, 4}, "Command SYS_WRITE failed. Invalid file handle.\n", nullptr},
        {0x06, {closed, kData, 4}, nullptr, nullptr},
        {0x0A, {CSemiHost::kStdoutHandle, 0}, "Command SYS_SEEK failed. Invalid file handle.\n", nullptr},
        {0x0C, {closed}, nullptr, "Command SYS_FLEN failed. Invalid file handle.\n"},
    };
    for (const Case& c : badHandles) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(CallBlock(c.op, c.block), 0);
        EXPECT_EQ(r0, kFail);
        EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        EXPECT_EQ(debugs, c.debug ? std::vector<std::string>{c.debug} : std::vector<std::string>{});
        Call(0x13, 0);
        EXPECT_EQ(r0, 9u);
    }
    const Case unreadable[] = {
        {0x01, {}, "Command SYS_OPEN failed: target memory could not be read\n", nullptr},
        {0x02, {}, "Command SYS_CLOSE failed. target memory could not be read.\n", nullptr},
        {0x05, {}, "Command SYS_WRITE failed. target memory could not be read.\n", nullptr},
        {0x06, {}, "Semihosting Command SYS_READ failed. could not read target memory.\n", nullptr},
        {0x09, {}, "Command SysIsTty failed. target memory could not be read.\n", nullptr},
        {0x0A, {}, nullptr, "Command SYS_SEEK failed. Target memory could not be read.\n"},
        {0x0C, {}, nullptr, "Command SYS_FLEN failed. Target memory could not be read.\n"},
        {0x15, {}, nullptr, nullptr},
    };
    for (const Case& c : unreadable) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(Call(c.op, kHole), 0);
        EXPECT_EQ(r0, kFail);
        EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        EXPECT_EQ(debugs, c.debug ? std::vector<std::string>{c.debug} : std::vector<std::string>{});
    }
    EXPECT_EQ(Call(0x16, kHole), 0);
    EXPECT_EQ(r0, 0u);
    EXPECT_EQ(errors,
              std::vector<std::string>{"Command SYS_HeapInfo failed: target memory could not be read.\n"});
    EXPECT_EQ(Call(0x03, kHole), 0);
    EXPECT_EQ(errors, std::vector<std::string>{"Command SYS_WRITEC failed. Could not read target memory.\n"});
    // The console handles are terminals; every other number is not.
    for (const auto& [handle, tty] : {std::pair<U32, U32>{1, 1}, {0xFFFFFF00u, 1}, {0, 0}, {closed, 0}}) {
        CallBlock(0x09, {handle});
        EXPECT_EQ(r0, tty) << handle;
    }
    CallBlock(0x0C, {CSemiHost::kConsoleHandle});
    EXPECT_EQ(r0, 0u);
}

TEST_F(SemiHostTest, ConsoleOutput)
{
    Put(kData, std::string("Hi\0there", 8));
    CallBlock(0x05, {CSemiHost::kStdoutHandle, kData, 8});
    EXPECT_EQ(r0, 0u);
    EXPECT_EQ(debugs, std::vector<std::string>{"Hi"});
    CallBlock(0x05, {CSemiHost::kConsoleHandle, kData, 2});
    EXPECT_EQ(debugs, std::vector<std::string>{"Hi"});
    Put(kData, "Q");
    Call(0x03, kData);
    EXPECT_EQ(r0, 0u);
    EXPECT_EQ(debugs, std::vector<std::string>{"Q"});

    struct Case
    {
        const char* what;
        std::string text; // written at kData with a zero after it
        std::string shown;
    };
    const std::string longText(300, 'x');
    const Case cases[] = {
        {"300 characters", longText, longText}, {"lone LF", "a\nb", "a\r\nb"},
        {"CR LF", "a\r\nb", "a\r\nb"},          {"LF first", "\nab", "\nab"},
        {"Latin-1", "caf\xE9", "caf\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(kData, c.text + std::string(1, '\0'));
        // A give-up asked for an earlier call does not cut this one short.
        semi->AbortInterrupt();
        EXPECT_EQ(Call(0x04, kData), 0);
        EXPECT_EQ(r0, 0u);
        EXPECT_EQ(debugs, std::vector<std::string>{c.shown});
        EXPECT_TRUE(errors.empty());
    }
    // No zero in 4096 bytes from a boundary: the failure, then the text read. The program's line
    // is ended first: a note waits for that.
    auto endLine = [&] {
        Put(kData, std::string("\n\0", 2));
        Call(0x04, kData);
    };
    endLine();
    const std::string full(4096, 'y');
    Put(kData, full);
    Put(kData + 4096, std::string(1, '\0'));
    Call(0x04, kData);
    EXPECT_EQ(errors,
              std::vector<std::string>{
                  "Command SYS_WRITE0 failed. Could not find string terminating 0. 4096 bytes read.\n"});
    EXPECT_EQ(debugs, std::vector<std::string>{full});
    EXPECT_EQ(order, "ED");
    // A string in memory that cannot be read.
    endLine();
    Call(0x04, kHole);
    EXPECT_EQ(errors, std::vector<std::string>{
                          "Command SYS_WRITE0 failed. Could not find string terminating 0. 0 bytes read.\n"});
    EXPECT_EQ(debugs, std::vector<std::string>{""});
}

// Target memory as the running core's reader gives it: the bytes read before a hole.
U32 ReadTarget(void*, U32 address, U32 count, U8* data)
{
    const int read = TARVOARM_ReadMemEx(address, count, data, TARVO_AW_AUTO);
    return read < 0 ? 0 : U32(read);
}

// The console writes a running core's handler serves give the signals and R0 of the same call
// served at a stop; every other call, and a write whose answer needs more than its text (a
// message, a host file, a string longer than its first piece), is left to the stop, untouched.
TEST_F(SemiHostTest, ConsoleWritesServedWhileRunningAreThoseAStopServes)
{
    const U32 file = Open("run.txt", 4);
    const U32 tt = Open(":tt", 0);
    constexpr U32 kText = kData + 0x100;
    Put(kText, std::string("abc\0def\nline\n\0", 14));
    Put(kData + 0x200, std::string(300, 'x') + std::string(1, '\0'));
    // A string whose first piece ends at a 4096-byte boundary, terminated there.
    Put(kData + 4096 - 3, std::string("ab\0", 3));
    struct Case
    {
        const char* what;
        U32 op;
        U32 r1;
        std::vector<U32> block; // written at kBlock for R1 when not empty
        bool served;
    };
    const Case cases[] = {
        {"character", 0x03, kText, {}, true},
        {"string with line feeds", 0x04, kText + 4, {}, true},
        {"string ending at a boundary", 0x04, kData + 4096 - 3, {}, true},
        {"write to the standard output", 0x05, 0, {CSemiHost::kStdoutHandle, kText, 14}, true},
        {"write to the console", 0x05, 0, {CSemiHost::kConsoleHandle, kText + 4, 9}, true},
        {"write to an open :tt", 0x05, 0, {tt, kText, 3}, true},
        {"character in a hole", 0x03, kHole, {}, false},
        {"string in a hole", 0x04, kHole, {}, false},
        {"string longer than a piece", 0x04, kData + 0x200, {}, false},
        {"write block in a hole", 0x05, kHole, {}, false},
        {"write of a hole", 0x05, 0, {CSemiHost::kStdoutHandle, kHole, 4}, false},
        {"write of nothing", 0x05, 0, {CSemiHost::kStdoutHandle, kText, 0}, false},
        {"write to a host file", 0x05, 0, {file, kText, 3}, false},
        {"write to no file", 0x05, 0, {0x7777, kText, 3}, false},
        {"open", 0x01, 0, {kText, 0, 3}, false},
        {"exit", 0x18, 0x20026, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.block.empty()) {
            EXPECT_EQ(TARVOARM_WriteMem(kBlock, U32(c.block.size() * 4), c.block.data()), 0);
        }
        const U32 r1 = c.block.empty() ? c.r1 : kBlock;
        ClearHeard();
        U32 answer = 0x5A5A5A5A;
        const bool served = semi->ServeRunning(kTrapPC, c.op, r1, &ReadTarget, nullptr, &answer);
        EXPECT_EQ(served, c.served);
        // The signals wait for their burst's delivery (or the device's next report).
        EXPECT_TRUE(order.empty() && interrupts.empty()) << order;
        if (!served) {
            EXPECT_EQ(answer, 0x5A5A5A5Au);
            continue;
        }
        semi->DeliverServedWhileRunning();
        const auto heard = std::make_tuple(answer, debugs, errors, order, interrupts);
        Call(c.op, r1);
        EXPECT_EQ(heard, std::make_tuple(r0, debugs, errors, order, interrupts));
    }
    semi->SetEnabled(false);
    U32 answer = 0;
    EXPECT_FALSE(semi->ServeRunning(kTrapPC, 0x03, kText, &ReadTarget, nullptr, &answer));
    semi->SetEnabled(true);
    // The program's line ends: no note of a later test waits for it.
    Call(0x04, kText + 12);
}

// The signals of calls served while the core runs reach their receivers once, in the calls' order,
// whichever way they go: the burst's own queued delivery on the service's thread, the device's
// delivery before it reports a halt (which leaves that burst's queued delivery with nothing to
// send), or a call served at a stop, whose signals follow them.
TEST_F(SemiHostTest, SignalsOfCallsServedWhileRunningArriveOnceAndInOrder)
{
    constexpr U32 kChars = kData + 0x300;
    Put(kChars, "abcde");
    const auto serve = [&](U32 index) {
        U32 answer = kFail;
        EXPECT_TRUE(
            semi->ServeRunning(kTrapPC + 2 * index, 0x03, kChars + index, &ReadTarget, nullptr, &answer));
        EXPECT_EQ(answer, 0u);
    };
    // Waits for n calls heard, handling this thread's events; then a while longer, in which
    // nothing more may come.
    const auto heardAfterEvents = [&](size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (interrupts.size() < n && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto settle =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * CSemiHost::kBurstMs);
        while (std::chrono::steady_clock::now() < settle)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    ClearHeard();
    serve(0);
    serve(1);
    EXPECT_TRUE(interrupts.empty());
    heardAfterEvents(2);
    serve(2);
    semi->DeliverServedWhileRunning();
    EXPECT_EQ(debugs, (std::vector<std::string>{"a", "b", "c"}));
    serve(3);
    heardAfterEvents(4);
    // A call served at a stop on the device thread comes after what the running core's left.
    serve(4);
    EXPECT_EQ(TARVOARM_WriteReg(0, 0x03), 0);
    EXPECT_EQ(TARVOARM_WriteReg(1, kChars), 0);
    EXPECT_EQ(OnDevice([&] { return semi->HandleInterrupt(kTrapPC + 10); }), 0);
    heardAfterEvents(6);
    EXPECT_EQ(debugs, (std::vector<std::string>{"a", "b", "c", "d", "e", "a"}));
    EXPECT_EQ(order, "DDDDDD");
    const std::vector<std::pair<U32, U32>> calls = {{kTrapPC, 3},     {kTrapPC + 2, 3}, {kTrapPC + 4, 3},
                                                    {kTrapPC + 6, 3}, {kTrapPC + 8, 3}, {kTrapPC + 10, 3}};
    EXPECT_EQ(interrupts, calls);
    // The program's line ends: no note of a later test waits for it.
    Call(0x04, Put(kChars + 8, std::string("\n\0", 2)));
}

// Records the jobs the console input is delivered with, in their order.
class CInputListener : public CTargetListener
{
public:
    void OnDeviceWriteMemDone(U32 address, U32 size, U8* data) override
    {
        Add("WriteMem(" + Hex(address) + "," + std::string(reinterpret_cast<char*>(data), size) + ")");
    }
    void OnDeviceWriteRegDone(U32 reg, I64 value) override
    {
        Add("WriteReg(" + std::to_string(reg) + "," + Hex(U64(value)) + ")");
    }
    void OnDeviceResumeDone(RESUME_MODES mode) override { Add("Resume(" + std::to_string(mode) + ")"); }
};

TEST_F(SemiHostTest, ConsoleInputIsWrittenWhenEnoughHasBeenTyped)
{
    CInputListener listener;
    Put(kData, "ZZZZZZZZ");
    EXPECT_EQ(CallBlock(0x06, {CSemiHost::kStdoutHandle, kData, 5}), 1);
    EXPECT_EQ(inputRequests, std::vector<U32>{5});
    EXPECT_TRUE(semi->IsInputInProgress());
    Type("abc");
    EXPECT_TRUE(semi->IsInputInProgress());
    EXPECT_TRUE(listener.calls.empty());
    Type("abcdefg");
    EXPECT_FALSE(semi->IsInputInProgress());
    EXPECT_EQ(Text(RawRead(kData, 8)), "abcdeZZZ");
    EXPECT_EQ(TARVOARM_ReadReg(0), 0u);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"WriteMem(0x20021000,abcde)", "WriteReg(0,0x0)"}));

    // One character goes into R0 and nowhere else; with auto-resume the target runs on after it,
    // here in the demo's endless fault loop.
    ASSERT_EQ(TARVOARM_WriteReg(15, kDemoDefaultHandler), 0);
    semi->SetAutoResume(true);
    listener.Clear();
    EXPECT_EQ(Call(0x07, 0), 1);
    EXPECT_EQ(inputRequests, std::vector<U32>{1});
    Type("\xE4x");
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"WriteReg(0,0xE4)", "Resume(0)"}));
    EXPECT_EQ(Text(RawRead(kData, 8)), "abcdeZZZ");
    semi->SetAutoResume(false);
    Run(device->ScheduleHalt());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (device->IsRunning() || TARVOARM_IsHalted() != 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the halt was not seen";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // A given-up read takes no input.
    EXPECT_EQ(CallBlock(0x06, {CSemiHost::kConsoleHandle, kData, 2}), 1);
    semi->AbortInterrupt();
    EXPECT_FALSE(semi->IsInputInProgress());
    listener.Clear();
    Type("no");
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(SemiHostTest, DeclinedUnsupportedAndHostAnswers)
{
    struct Case
    {
        U32 op;
        char status;
        U32 r0;
        const char* error;
        const char* debug;
    };
    const Case cases[] = {
        {0x0D, 0, kFail, "Command SYS_TMPNAM failed: declined for security reasons.\n", nullptr},
        {0x0E, 0, kFail,
         "Command SYS_REMOVE failed: target tries to remove file. Declined for security reasons.\n", nullptr},
        {0x0F, 0, kFail,
         "Command SYS_RENAME failed: target tries to rename file. Declined for security reasons.\n", nullptr},
        {0x12, 0, kFail,
         "Command SYS_SYSTEM failed: target tries to pass a command to host command interpreter. Declined "
         "for "
         "security reasons.\n",
         nullptr},
        {0x30, 0, kFail, "Command SYS_ELAPSED failed: command is not supported.\n", nullptr},
        {0x31, 0, kFail, nullptr, "Command SYS_TICKFREQ failed: command not supported.\n"},
        {0x08, 0, 0, nullptr, nullptr},
        {0x17, 2, 0x17, nullptr, nullptr},
        {0x21, 2, 0x21, "Unsupported semihosting functionality (R0 = 0x21).\n\n", nullptr},
        {0x00, 2, 0x00, "Unsupported semihosting functionality (R0 = 0x00).\n\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(Call(c.op, kHole), c.status);
        EXPECT_EQ(r0, c.r0);
        EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        EXPECT_EQ(debugs, c.debug ? std::vector<std::string>{c.debug} : std::vector<std::string>{});
    }

    // Every exit ends the program (kExited) with the target halted at the trap and R0 untouched; a code
    // other than 0 (QEMU's: 0 for an application exit, the block's code for an extended one) is said.
    constexpr const char* kNormal = "Target application exited normally.\n";
    constexpr const char* kError = "Target application exited with error.\n";
    constexpr const char* kCode1 = "Target application exited with code 1.\n";
    struct Exit
    {
        const char* what;
        U32 op;
        std::vector<U32> block; // at kBlock; empty: R1 is the value itself
        U32 r1;
        std::vector<std::string> debugs;
    };
    const Exit exits[] = {
        {"reason in R1", 0x18, {}, 0x20026, {kNormal}},
        {"error reason in R1", 0x18, {}, 0x20023, {std::string(kError) + kCode1}},
        {"reason word at R1", 0x18, {0x20026}, kBlock, {kNormal}},
        {"unknown reason word",
         0x18,
         {0x12345},
         kBlock,
         {std::string("Target application exited with unknown status (0x12345).\n") + kCode1}},
        {"unreadable reason",
         0x18,
         {},
         kHole,
         {std::string("Target application exited with unknown status (0x30000000).\n") + kCode1}},
        {"extended, code 0", 0x20, {0x20026, 0}, kBlock, {kNormal}},
        {"extended, code 3",
         0x20,
         {0x20026, 3},
         kBlock,
         {std::string(kNormal) + "Target application exited with code 3.\n"}},
        {"extended, error", 0x20, {0x20023, 0}, kBlock, {std::string(kError) + kCode1}},
        {"extended, unreadable",
         0x20,
         {},
         kHole,
         {std::string("Target application exited with unknown status (0x30000000).\n") + kCode1}},
    };
    for (const Exit& e : exits) {
        SCOPED_TRACE(e.what);
        if (!e.block.empty()) {
            EXPECT_EQ(TARVOARM_WriteMem(kBlock, U32(e.block.size() * 4), e.block.data()), 0);
        }
        EXPECT_EQ(Call(e.op, e.r1), ISemiHostService::kExited);
        EXPECT_EQ(r0, e.op);
        EXPECT_EQ(debugs, e.debugs);
        EXPECT_TRUE(errors.empty());
    }

    const U32 before = U32(QDateTime::currentSecsSinceEpoch());
    Call(0x11, 0);
    EXPECT_GE(r0, before);
    EXPECT_LE(r0, U32(QDateTime::currentSecsSinceEpoch()));
    const U32 beforeCs = U32(U64(QDateTime::currentMSecsSinceEpoch()) / 10);
    Call(0x10, 0);
    EXPECT_GE(r0, beforeCs);
    EXPECT_LE(r0, U32(U64(QDateTime::currentMSecsSinceEpoch()) / 10));

    Put(kData, std::string(16, '\xFF'));
    CallBlock(0x16, {kData});
    EXPECT_EQ(r0, 0u);
    EXPECT_EQ(RawRead(kData, 16), Bytes(16, 0));

    // The command line, cut to what the buffer holds.
    App::SetProcessArguments({"/no/such/zelvo", "0123456789abcdefghij"});
    ASSERT_EQ(App::GetCommandLine().size(), 35);
    Put(kData, std::string(16, '#'));
    CallBlock(0x15, {kData, 10});
    EXPECT_EQ(r0, 0u);
    EXPECT_EQ(Text(RawRead(kData, 11)), std::string("/no/such/\0#", 11));
    U32 stored = 0;
    ASSERT_EQ(TARVOARM_ReadMemU32(kBlock + 4, 1, &stored, nullptr), 1);
    EXPECT_EQ(stored, 9u);
    Put(kData, std::string(16, '#'));
    CallBlock(0x15, {kData, 0});
    EXPECT_EQ(r0, kFail);
    EXPECT_EQ(Text(RawRead(kData, 4)), "####");
}

TEST_F(SemiHostTest, DisabledDisconnectedAndReset)
{
    semi->SetEnabled(false);
    EXPECT_EQ(Call(0x04, kData), 0);
    EXPECT_EQ(r0, kFail);
    EXPECT_TRUE(interrupts.empty() && debugs.empty() && errors.empty());
    semi->SetEnabled(true);

    // A reset of the target closes what its program had opened.
    const U32 handle = Open("kept.txt", 4);
    ASSERT_NE(handle, kFail);
    EXPECT_EQ(OnDevice([&] { return semi->GetOpenFileCount(); }), 1);
    Run(device->ScheduleReset(RM_RESET_HALT));
    EXPECT_EQ(OnDevice([&] { return semi->GetOpenFileCount(); }), 0);
    CallBlock(0x02, {handle});
    EXPECT_EQ(r0, kFail);

    EXPECT_EQ(CallBlock(0x06, {CSemiHost::kStdoutHandle, kData, 2}), 1);
    OnDevice([&] { return device->Disconnect(); });
    EXPECT_EQ(OnDevice([&] { return int(U8(semi->HandleInterrupt(kTrapPC))); }), 0xFF);
    Type("ok");
    EXPECT_TRUE(semi->IsInputInProgress());
}

// The feature block as QEMU gives it: read, sought, measured and closed like a file.
TEST_F(SemiHostTest, FeatureBlockReadsAsQemuGivesIt)
{
    EXPECT_EQ(Open(":semihosting-features", 4), kFail) << "only for reading";
    const U32 handle = Open(":semihosting-features", 0);
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(Open(":tt", 0), 2u);
    Put(kData, std::string(8, '#'));
    CallBlock(0x06, {handle, kData, 8});
    EXPECT_EQ(r0, 3u) << "three bytes not read";
    EXPECT_EQ(Text(RawRead(kData, 8)), std::string("SHFB\x03###", 8));
    CallBlock(0x0C, {handle});
    EXPECT_EQ(r0, 5u);
    CallBlock(0x09, {handle});
    EXPECT_EQ(r0, 0u);
    CallBlock(0x0A, {handle, 4});
    EXPECT_EQ(r0, 0u);
    CallBlock(0x06, {handle, kData, 2});
    EXPECT_EQ(r0, 1u);
    CallBlock(0x02, {handle});
    EXPECT_EQ(r0, 0u);
    EXPECT_TRUE(errors.empty() && debugs.empty());
    EXPECT_EQ(OnDevice([&] { return semi->GetOpenFileCount(); }), 0);
}

// A note waits for the end of the program's open line and stands on a line of its own; the clock
// refusals are said once per program run.
TEST_F(SemiHostTest, NotesStandOnLinesOfTheirOwnAndClockRefusalsAreSaidOnce)
{
    const U32 tt = Open(":tt", 4);
    auto write = [&](const std::string& text) {
        Put(kData, text);
        return CallBlock(0x05, {tt, kData, U32(text.size())});
    };
    write("t=");
    std::vector<std::string> heard;
    std::string heardOrder;
    auto keep = [&] {
        heard.insert(heard.end(), debugs.begin(), debugs.end());
        heard.insert(heard.end(), errors.begin(), errors.end());
        heardOrder += order;
    };
    Call(0x30, 0);
    EXPECT_EQ(r0, kFail);
    EXPECT_TRUE(errors.empty() && debugs.empty()) << "held while the line is open";
    Call(0x31, 0);
    Call(0x30, 0);
    Call(0x31, 0);
    write("12 ticks\nnext");
    keep();
    EXPECT_EQ(heardOrder, "DEDD");
    EXPECT_EQ(debugs, (std::vector<std::string>{
                          "12 ticks\n", "Command SYS_TICKFREQ failed: command not supported.\n", "next"}));
    EXPECT_EQ(errors, std::vector<std::string>{"Command SYS_ELAPSED failed: command is not supported.\n"});
    // The exit ends the open line before its note.
    EXPECT_EQ(Call(0x18, 0x20026), ISemiHostService::kExited);
    EXPECT_EQ(debugs, std::vector<std::string>{"\nTarget application exited normally.\n"});
    // A new run of the program hears the refusals again.
    OnDevice([&] {
        semi->OnTargetReset();
        return 0;
    });
    Call(0x30, 0);
    EXPECT_EQ(errors, std::vector<std::string>{"Command SYS_ELAPSED failed: command is not supported.\n"});
}

} // namespace
