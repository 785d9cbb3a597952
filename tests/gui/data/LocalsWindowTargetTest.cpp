// The Local Data window on the simulated target beside the call stack window that unwinds each
// halt: the rows of the frame at the PC, kept within a function and built again in another, a
// caller's frame chosen elsewhere, the window emptied by a run, Auto Mode's globals and the this
// pointer of a member function.
#include "../../elf/GdbAnswers.h"
#include "DockedWindowSupport.h"
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "device/CallStack.h"
#include "device/DeviceDataProvider.h"
#include "device/StepSupport.h"
#include "files/FileFinder.h"
#include "files/SourceTextStore.h"
#include "gui/data/LocalsWindow.h"
#include "gui/data/SymbolsDataModel.h"
#include "gui/framework/ModelCheck.h"
#include "gui/runcontrol/CallStackWindow.h"

#include <QFile>
#include <QMainWindow>
#include <QTreeView>

#include <memory>

namespace {

// As at start-up, the data provider hears of halts before any window.
class CLocalsProviderFirst : public testing::Environment
{
public:
    void SetUp() override { CDeviceDataProvider::GetInstance(); }
};
testing::Environment* const localsProviderFirst = testing::AddGlobalTestEnvironment(new CLocalsProviderFirst);

class LocalsOnTarget : public StepTest
{
protected:
    void TearDown() override
    {
        locals = nullptr;
        host.reset();
        // The frames go as the call stack window drops them on a disconnect, the chosen caller
        // frame with them: a later test's register window would show that frame's registers.
        CCallStack::GetInstance()->ClearFrames();
        ElfWrap::Close();
        StepTest::TearDown();
    }

    // The program's first body line of each function, from its line table.
    void ReadAddresses(const char* file)
    {
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(file)), 0);
        for (const ELF_SYM_HANDLE function : ElfWrap::GetFunctionList()) {
            const QString name = ElfWrap::GetSymQualifiedName(function, true);
            const I64 entry = ElfWrap::GetSymAddress(function);
            if (entry < 0) continue;
            const U32 body = U32(ElfWrap::GetNextLineAddr(U32(entry)));
            bodies.insert(name, body);
            // Members are also found by their class and name.
            const qsizetype scope =
                name.lastIndexOf(QStringLiteral("::"), name.lastIndexOf(QStringLiteral("::")) - 1);
            if (scope > 0) bodies.insert(name.mid(scope + 2), body);
        }
    }

    // The call stack and local data docks in a host window, then the program stopped at the
    // function's first body line.
    void Start(const char* file, const QString& function, U32 address = 0)
    {
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        ASSERT_NO_FATAL_FAILURE(ReadAddresses(file));
        if (address != 0) bodies.insert(function, address);
        ASSERT_TRUE(bodies.contains(function)) << function.toStdString();
        host = std::make_unique<QMainWindow>();
        host->resize(900, 600);
        stack = AddDockedWindow<CCallStackWindow>(host.get(), "Call Stack", Qt::RightDockWidgetArea);
        locals = AddDockedWindow<CLocalsWindow>(host.get(), "Local Data", Qt::LeftDockWidgetArea);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        model = locals->GetSymbolsModel();
        tree = qobject_cast<QTreeView*>(locals->GetView());
        ASSERT_NE(tree, nullptr);
        ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, file, bodies.value(function)));
        ASSERT_TRUE(Shows(function)) << locals->windowTitle().toStdString();
    }

    // Waits until the rows are those of the function.
    bool Shows(const QString& function)
    {
        return WaitFor([&] {
            QCoreApplication::processEvents();
            return ShowsNow(function);
        });
    }
    bool ShowsNow(const QString& function) const
    {
        const QString shown = ElfWrap::GetSymQualifiedName(locals->GetShownFunction(), true);
        return (shown == function || shown.endsWith(QStringLiteral("::") + function)) &&
               !model->GetItems().isEmpty();
    }
    void Halt(const QString& function)
    {
        ASSERT_TRUE(bodies.contains(function));
        RunToAddr(listener, bodies.value(function));
        ASSERT_TRUE(Shows(function)) << locals->windowTitle().toStdString();
    }
    QStringList Names() const
    {
        QStringList names;
        for (const CSymbol* item : model->GetItems())
            names << item->GetName();
        return names;
    }
    // The row whose path is path, among the rows of the top-level row its first name names and
    // below them, opened on the way.
    QModelIndex RowOf(const QString& path, const QModelIndex& parent = QModelIndex(), int depth = 0)
    {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex row = model->index(r, 0, parent);
            const CSymbol* symbol = model->GetSymbol(row);
            if (!symbol) continue;
            if (symbol->GetExpression() == path) return row;
            if (!parent.isValid() && !path.startsWith(symbol->GetName())) continue;
            if (depth >= 4 || !symbol->IsExpandable()) continue;
            tree->expand(locals->MapFromSource(row));
            QCoreApplication::processEvents();
            const QModelIndex found = RowOf(path, row, depth + 1);
            if (found.isValid()) return found;
        }
        return QModelIndex();
    }
    QModelIndex Row(const char* name)
    {
        const QList<CSymbol*>& items = model->GetItems();
        for (int row = 0; row < items.size(); ++row)
            if (items.at(row)->GetName() == QLatin1String(name)) return model->index(row, 0);
        return QModelIndex();
    }
    // Paints and delivers until the row's value has come.
    QString ReadValue(const QModelIndex& row)
    {
        // Only rows on screen are read.
        tree->scrollTo(locals->MapFromSource(row));
        const bool read = WaitFor([&] {
            locals->GetView()->viewport()->repaint();
            QCoreApplication::processEvents();
            return locals->GetItemState(row) == 1;
        });
        return read ? row.sibling(row.row(), CSymbolsDataModel::COL_VALUE).data().toString() : QString();
    }

    CStepListener listener;
    QHash<QString, U32> bodies;
    std::unique_ptr<QMainWindow> host;
    CCallStackWindow* stack = nullptr;
    CLocalsWindow* locals = nullptr;
    CSymbolsDataModel* model = nullptr;
    QTreeView* tree = nullptr;
};

TEST_F(LocalsOnTarget, FollowsTheFunctionAtThePCAndKeepsItsExpansion)
{
    ASSERT_NO_FATAL_FAILURE(Start("cm4_o0_dw4.elf", QStringLiteral("FillBuffer")));
    CModelCheck check(model);
    EXPECT_EQ(locals->windowTitle(), "Local Data @ FillBuffer");
    // As gdb lists them: the loops' counters are in their blocks, which the PC is not in yet.
    EXPECT_EQ(Names(), (QStringList{"seed", "buffer", "sum"}));
    EXPECT_EQ(ReadValue(Row("seed")), "0");

    // A step into the first loop lists its counter, keeps the expansion and reads again.
    const QModelIndex buffer = Row("buffer");
    tree->expand(locals->MapFromSource(buffer));
    QCoreApplication::processEvents();
    ASSERT_FALSE(ReadValue(Row("sum")).isEmpty());
    DoStep(listener, JT_STEP_OVER);
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return Names() == QStringList({"seed", "buffer", "sum", "i"});
    })) << Names().join(u' ').toStdString();
    EXPECT_TRUE(tree->isExpanded(locals->MapFromSource(Row("buffer"))));
    EXPECT_EQ(ReadValue(Row("sum")), "0");
    // A step within the same block keeps the rows themselves.
    const QList<CSymbol*> before = model->GetItems();
    DoStep(listener, JT_STEP_INST);
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return !CCallStack::GetInstance()->IsUnwinding();
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(model->GetItems(), before);
    EXPECT_EQ(ReadValue(Row("sum")), "0");

    // Another function: its own rows; back in the first, its expansion comes back.
    ASSERT_NO_FATAL_FAILURE(Halt(QStringLiteral("Factorial")));
    EXPECT_EQ(Names(), QStringList{"n"});
    EXPECT_EQ(locals->windowTitle(), "Local Data @ Factorial");
    ASSERT_NO_FATAL_FAILURE(Halt(QStringLiteral("FillBuffer")));
    EXPECT_EQ(ReadValue(Row("seed")), "1");
    EXPECT_TRUE(tree->isExpanded(locals->MapFromSource(Row("buffer"))));
}

// An unoptimised program stopped by a breakpoint on each function in turn, as gdb stopped it on
// the emulator: the address past the prologue and the arguments gdb's info args showed there.
TEST_F(LocalsOnTarget, ArgumentsAtFunctionBreakpointsAreGdbs)
{
    const GdbAnswers::CRecord gdb = GdbAnswers::Read("lines_o0_dw4");
    ASSERT_GE(gdb.stops.size(), 4);
    ASSERT_EQ(gdb.stops.first().function, "main");
    ASSERT_NO_FATAL_FAILURE(Start("lines_o0_dw4.elf", QStringLiteral("main")));
    for (const GdbAnswers::CStop& stop : gdb.stops.mid(1)) {
        SCOPED_TRACE(stop.function.toStdString());
        int kind = -1;
        I64 address = -1;
        {
            QMutexLocker lock(&ElfWrapMutex());
            address = ElfWrap::ResolveTextToBreakAddr(stop.function, &kind);
        }
        ASSERT_EQ(address, I64(stop.address));
        RunToAddr(listener, U32(address));
        ASSERT_TRUE(Shows(stop.function)) << locals->windowTitle().toStdString();
        for (const auto& [name, value] : stop.args) {
            // gdb adds the character of a char-sized number ("3 '\\003'"); we group digits.
            QString ours = ReadValue(Row(name.toUtf8().constData()));
            ours.remove(QChar(0x2008));
            EXPECT_EQ(ours.section(QLatin1Char(' '), 0, 0), value.section(QLatin1Char(' '), 0, 0))
                << name.toStdString();
        }
    }
}

// A C++ program built for debugging, stopped where gdb stopped it on the emulator: the window
// lists what gdb's info args and info locals list in the innermost frame (this, a lambda's
// captures) and shows the numbers gdb shows.
TEST_F(LocalsOnTarget, CppStopsListGdbsArgumentsAndLocals)
{
    struct CStopAt
    {
        const char* name;
        U32 address;
        int hits;
    };
    // In the order the program reaches them.
    const CStopAt stops[] = {{"filter_ctor", 0x18C, 1},  {"shape_ctor", 0x1E6, 1}, {"sum_third", 0x284, 3},
                             {"virtual_area", 0x266, 1}, {"apply_ref", 0x1D0, 1},  {"lambda", 0x80, 1},
                             {"main_end", 0x146, 1}};
    ASSERT_NO_FATAL_FAILURE(Start("cpp_o0.elf", QStringLiteral("main")));
    for (const CStopAt& stop : stops) {
        SCOPED_TRACE(stop.name);
        const GdbAnswers::CStopAnswers gdb =
            GdbAnswers::ReadStop("cpp_o0.stops.gdb.txt", QLatin1String(stop.name));
        ASSERT_FALSE(gdb.frames.empty());
        const QString function = gdb.frames[0].name;
        for (int hit = 0; hit < stop.hits; ++hit)
            RunToAddr(listener, stop.address);
        ASSERT_TRUE(WaitFor([&] {
            QCoreApplication::processEvents();
            return ElfWrap::GetSymScopedName(locals->GetShownFunction()) == function &&
                   !model->GetItems().isEmpty();
        })) << locals->windowTitle().toStdString();
        QStringList theirs;
        for (const auto& [name, value] : gdb.frames[0].values)
            theirs << name;
        QStringList ours = Names();
        ours.sort();
        theirs.sort();
        EXPECT_EQ(ours, theirs);
        for (const auto& [name, value] : gdb.frames[0].values) {
            I64 expected = 0;
            if (!GdbAnswers::Number(value, &expected)) continue;
            QString text = ReadValue(Row(name.toUtf8().constData()));
            text.remove(QChar(0x2008));
            I64 shown = 0;
            EXPECT_TRUE(GdbAnswers::Number(text, &shown) && shown == expected)
                << name.toStdString() << ": " << text.toStdString() << ", gdb " << value.toStdString();
        }
        // Each number gdb shows inside an aggregate, its base classes' members too, or behind a
        // reference is the value of a row below the local's, reached by the same path; a reference
        // row shows the address gdb shows.
        for (const auto& [name, value] : gdb.frames[0].values) {
            std::vector<std::pair<QString, QString>> parts;
            if (value.startsWith(u'{') || value.startsWith(u'@')) GdbAnswers::Flatten(name, value, parts);
            for (const auto& [reach, part] : parts) {
                I64 expected = 0;
                if (!GdbAnswers::Number(part, &expected)) continue;
                const bool address = reach.startsWith(u'&');
                const QModelIndex row = RowOf(address ? reach.mid(1) : reach);
                ASSERT_TRUE(row.isValid()) << reach.toStdString();
                QString text = ReadValue(row);
                text.remove(QChar(0x2008));
                if (address) text = text.section(u':', 0, 0).mid(1);
                I64 shown = 0;
                EXPECT_TRUE(GdbAnswers::Number(text, &shown) && shown == expected)
                    << reach.toStdString() << ": " << text.toStdString() << ", gdb " << part.toStdString();
            }
        }
        if (QLatin1String(stop.name) == QLatin1String("lambda")) {
            EXPECT_FALSE(SaveWidgetPng(host.get(), QStringLiteral("LocalsOfALambda")).isEmpty());
        }
    }
}

TEST_F(LocalsOnTarget, AReferenceShowsItsAddressAndTheObjectReferredToAsGdb)
{
    ASSERT_NO_FATAL_FAILURE(Start("values_cpp.elf", QStringLiteral("Counter::Bump")));
    RunToAddr(listener, 0x72);
    const GdbAnswers::CStopAnswers gdb = GdbAnswers::ReadStop("values_cpp.gdb.txt", QStringLiteral("bump"));
    ASSERT_FALSE(gdb.frames.empty());
    QString theirs;
    for (const auto& [name, value] : gdb.frames[0].values)
        if (name == QLatin1String("count")) theirs = value;
    ASSERT_TRUE(theirs.startsWith(u'@')) << theirs.toStdString();
    const QModelIndex count = Row("count");
    ASSERT_TRUE(count.isValid());
    // Collapsed, the row reads the object for its text; opened, the object is its row.
    ASSERT_TRUE(WaitFor([&] {
        ReadValue(count);
        return count.sibling(count.row(), CSymbolsDataModel::COL_VALUE).data().toString().contains(u':');
    }));
    EXPECT_EQ(count.sibling(count.row(), CSymbolsDataModel::COL_VALUE).data().toString().toLower(), theirs);
    tree->expand(locals->MapFromSource(count));
    const QModelIndex referred = model->index(0, 0, count);
    ASSERT_TRUE(referred.isValid());
    EXPECT_EQ(ReadValue(referred), theirs.section(QStringLiteral(": "), 1));
}

// A reference argument that the compiler made an implicit pointer to a local in no memory (DWARF
// 5's operation and DWARF 4's GNU one): the row shows the object's value after gdb's mark, has no
// location and takes no edit.
TEST_F(LocalsOnTarget, AnImplicitPointerShowsTheObjectItPointsTo)
{
    const struct
    {
        const char* fixture;
        const char* stop;
    } cases[] = {{"synth_cpp_dw5.elf", "pick_dw5"}, {"synth_cpp_dw4.elf", "pick_dw4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const GdbAnswers::CStopAnswers gdb = GdbAnswers::ReadStop("synth_cpp.gdb.txt", QLatin1String(c.stop));
        ASSERT_FALSE(gdb.frames.empty());
        QString theirs;
        for (const auto& [name, value] : gdb.frames[0].values)
            if (name == QLatin1String("kind")) theirs = value;
        ASSERT_EQ(theirs, QStringLiteral("<synthetic pointer>: ns::Kind::A"));
        ASSERT_NO_FATAL_FAILURE(Start(c.fixture, QStringLiteral("Pick"), 0x4E));
        const QModelIndex kind = Row("kind");
        ASSERT_TRUE(kind.isValid());
        // The enumerator as the window names it, after gdb's mark.
        const QString value = ReadValue(kind);
        const QString mark = theirs.section(QStringLiteral(": "), 0, 0) + QStringLiteral(": ");
        ASSERT_TRUE(value.startsWith(mark)) << value.toStdString();
        EXPECT_EQ(value.mid(mark.size()).section(u' ', 0, 0).section(QStringLiteral("::"), -1),
                  theirs.section(QStringLiteral("::"), -1));
        EXPECT_EQ(kind.sibling(kind.row(), CSymbolsDataModel::COL_LOCATION).data().toString(), QString());
        EXPECT_FALSE(model->flags(kind.sibling(kind.row(), CSymbolsDataModel::COL_VALUE)) &
                     Qt::ItemIsEditable);
        if (c.stop == std::string("pick_dw5")) {
            tree->expand(locals->MapFromSource(kind));
            EXPECT_FALSE(SaveWidgetPng(host.get(), QStringLiteral("LocalsImplicitPointer")).isEmpty());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(LocalsOnTarget, RecursionKeepsTheFirstFramesRows)
{
    ASSERT_NO_FATAL_FAILURE(Start("cm4_o0_dw4.elf", QStringLiteral("Factorial")));
    EXPECT_EQ(ReadValue(Row("n")), "5");
    const QList<CSymbol*> first = model->GetItems();
    RunToAddr(listener, bodies.value(QStringLiteral("Factorial")));
    ASSERT_TRUE(WaitFor([&] { return CCallStack::GetInstance()->GetFrameCount() > 2; }));
    EXPECT_EQ(model->GetItems(), first);
    // The rows stay; their values are read once the new stack is unwound, never from the old
    // frames (a paint between the halt and the unwind read the outer call's n).
    EXPECT_TRUE(WaitFor([&] { return ReadValue(Row("n")) == "4"; })) << ReadValue(Row("n")).toStdString();
}

TEST_F(LocalsOnTarget, ACallerFrameChosenShowsTheCallersLocals)
{
    ASSERT_NO_FATAL_FAILURE(Start("cm4_o0_dw4.elf", QStringLiteral("FillBuffer")));
    ASSERT_TRUE(WaitFor([] { return CCallStack::GetInstance()->GetFrameCount() >= 2; }))
        << CCallStack::GetInstance()->GetFrameCount();
    // Another unwind of the same halt (after a write, or a window shown) makes frame 0 current
    // again in both windows: the caller is chosen until the choice holds.
    ASSERT_TRUE(WaitFor([&] {
        if (locals->GetShownFrame() != 1) emit CCallStack::GetInstance()->EvalFrameDone(1);
        QCoreApplication::processEvents();
        return locals->GetShownFrame() == 1 && ShowsNow(QStringLiteral("main"));
    })) << locals->windowTitle().toStdString()
        << " frame " << locals->GetShownFrame();
    EXPECT_EQ(Names(), (QStringList{"total", "i"}));
    EXPECT_EQ(locals->windowTitle(), "Local Data @ main");
    // The caller's loop counter: the first pass.
    EXPECT_EQ(ReadValue(Row("i")), "0");

    // A plain run empties the window; no title names a function while it runs.
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !device->IsHalted(); })) << "still halted";
    EXPECT_TRUE(model->GetItems().isEmpty());
    EXPECT_EQ(locals->GetShownFunction(), 0u);
    // A plain halt can land in a routine without locals (the soft-float library) while the loop
    // still runs: the halt is followed by a run to main's endless loop (line 64), where `total` is.
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return device->IsHalted(); }));
    I64 endless = -1;
    {
        QMutexLocker lock(&ElfWrapMutex());
        endless =
            ElfWrap::GetSrcLineAddr(CSrcLoc(ElfWrap::GetFileIndexByName(QStringLiteral("main.c")), 64, 0));
    }
    ASSERT_GT(endless, 0);
    RunToAddr(listener, U32(endless));
    ASSERT_TRUE(WaitFor([&] { return Shows(QStringLiteral("main")); }))
        << locals->windowTitle().toStdString();
}

TEST_F(LocalsOnTarget, AutoModeAddsTheGlobalsTheFunctionNames)
{
    ASSERT_NO_FATAL_FAILURE(Start("cm4_o0_dw4.elf", QStringLiteral("main")));
    const QStringList own = Names();
    // Before the loop's block: its counter is not in scope yet.
    EXPECT_EQ(own, (QStringList{"total"}));
    // The function's file is open, as the source window holds it while the program is stepped.
    const QString path = ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QStringLiteral("main.c")));
    QFile file(QStringLiteral(ZELVO_SOURCE_DIR "/tests/firmware/src/main.c"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    CSourceTextStore::GetInstance().Set(path, QString::fromUtf8(file.readAll()));
    locals->actionSymAutoMode->trigger();
    EXPECT_TRUE(locals->IsAutoMode());
    EXPECT_EQ(Names(), own + QStringList({"g_counter", "g_text", "count", "g_sink"}));
    locals->actionSymAutoMode->trigger();
    EXPECT_EQ(Names(), own);
    CSourceTextStore::GetInstance().Close(path);
}

TEST_F(LocalsOnTarget, ThisIsTheLastRowOfAMemberFunction)
{
    ASSERT_NO_FATAL_FAILURE(Start("cpp_dw4_types.elf", QStringLiteral("Rect::Scale")));
    EXPECT_EQ(Names().value(Names().size() - 1), "this");
    EXPECT_EQ(Names().count("this"), 1);
    EXPECT_TRUE(Names().contains("factor"));
    EXPECT_TRUE(locals->windowTitle().endsWith("Rect::Scale")) << locals->windowTitle().toStdString();
}

TEST_F(LocalsOnTarget, InlinedFramesShowTheirOwnArgumentsWithThisOnce)
{
    // inline_cpp.elf at 0xAA: Ring::Scaled inlined in Ring::Put inlined in Fill.
    ASSERT_NO_FATAL_FAILURE(Start("inline_cpp.elf", QStringLiteral("Fill")));
    RunToAddr(listener, 0xAA);
    ASSERT_TRUE(Shows(QStringLiteral("Scaled"))) << locals->windowTitle().toStdString();
    EXPECT_EQ(Names(), (QStringList{"v", "this"}));
    // gdb: optimised out.
    EXPECT_EQ(ReadValue(Row("v")), "not available");
    ASSERT_TRUE(WaitFor([] { return CCallStack::GetInstance()->GetFrameCount() >= 5; }));
    ASSERT_TRUE(WaitFor([&] {
        if (locals->GetShownFrame() != 1) emit CCallStack::GetInstance()->EvalFrameDone(1);
        QCoreApplication::processEvents();
        return locals->GetShownFrame() == 1 && ShowsNow(QStringLiteral("Put"));
    })) << locals->windowTitle().toStdString();
    EXPECT_EQ(Names(), (QStringList{"v", "this"}));
    EXPECT_EQ(locals->windowTitle(), "Local Data @ fx::Ring<int, 8>::Put");
    // v is worked out from memory, a register and Fill's count on entry, which Run's call-site
    // record gives: i + count = 0 + 2.
    EXPECT_EQ(ReadValue(Row("v")), "2");
    EXPECT_FALSE(SaveWidgetPng(host.get(), QStringLiteral("LocalsOfAnInlinedFrame")).isEmpty());
}

// ie::Feed begins with Gauge::Scaled inlined in Gauge::Add inlined there. Stopped as a run to (or
// a breakpoint on) ie::Feed stops there, the call stack and Local Data show Feed at the call site
// with gdb's arguments and locals; each F11 then shows one inlined call more without running.
TEST_F(LocalsOnTarget, StopOnAFunctionBeginningWithInlinedCodeShowsTheFunction)
{
    ASSERT_NO_FATAL_FAILURE(Start("inline_entry_cpp.elf", QStringLiteral("main")));
    QSymHandles functions;
    QList<U32> addrs;
    {
        QMutexLocker lock(&ElfWrapMutex());
        addrs = ElfWrap::ResolveTextToBreakAddrs(QStringLiteral("ie::Feed"), &functions);
    }
    ASSERT_EQ(addrs, QList<U32>{0x40});
    listener.Clear();
    Run(device->ScheduleRunTo(U32(addrs.size()), addrs.constData(), functions.constData()));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x40,3)"); })) << Dump(listener);
    const auto rows = [&] {
        QStringList texts;
        CCallStackDataModel* frames = stack->GetCallStackModel();
        for (int row = 0; row < frames->rowCount(); ++row) {
            const QString source = frames->index(row, CCallStackDataModel::kColumnSource).data().toString();
            texts << frames->index(row, 0).data().toString() + source.mid(source.lastIndexOf(u':'));
        }
        return texts;
    };
    // The frames and names of gdb's answers after break ie::Feed.
    const auto expectGdbs = [&](const char* name, const char* picture) {
        const GdbAnswers::CStopAnswers gdb =
            GdbAnswers::ReadStop("inline_entry_cpp.gdb.txt", QLatin1String(name));
        ASSERT_FALSE(gdb.frames.empty());
        QStringList frames;
        for (const GdbAnswers::CFrameAnswers& frame : gdb.frames)
            frames << QStringLiteral("%1:%2").arg(frame.name).arg(frame.line);
        ASSERT_TRUE(WaitFor([&] {
            QCoreApplication::processEvents();
            return rows().mid(0, frames.size()) == frames &&
                   ElfWrap::GetSymScopedName(locals->GetShownFunction()) == gdb.frames[0].name &&
                   !model->GetItems().isEmpty();
        })) << rows().join(u',').toStdString()
            << " " << locals->windowTitle().toStdString() << " " << Names().join(u',').toStdString();
        QStringList theirs;
        for (const auto& [variable, value] : gdb.frames[0].values)
            theirs << variable;
        QStringList ours = Names();
        ours.sort();
        theirs.sort();
        EXPECT_EQ(ours, theirs);
        EXPECT_FALSE(SaveWidgetPng(host.get(), QLatin1String(picture)).isEmpty());
    };
    ASSERT_NO_FATAL_FAILURE(expectGdbs("feed_function", "InlinedEntryStop"));
    EXPECT_EQ(ReadValue(Row("value")), "1");
    EXPECT_EQ(ReadValue(Row("count")), "3");
    // F11: Add at the call site of Scaled, the PC unchanged.
    DoStep(listener, JT_STEP_INTO);
    EXPECT_EQ(device->GetCurrentPC(), 0x40u);
    ASSERT_NO_FATAL_FAILURE(expectGdbs("add_callee", "InlinedEntryStopAfterF11"));
    EXPECT_EQ(ReadValue(Row("v")), "1");
}

// The example as a user drives it: a breakpoint on Leaf, F5 twice, then a step out to Middle. Each
// stop reads v (R0 in Leaf, R5 in Middle), every time.
TEST_F(LocalsOnTarget, TheExampleReadsItsArgumentAtEachBreakpointAndAfterAStepOut)
{
    ASSERT_NO_FATAL_FAILURE(Start("demo_cm3.elf", QStringLiteral("Top")));
    Run(device->ScheduleSetBreakpoint(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        listener.Clear();
        Run(device->ScheduleContinue(GO_USER));
        ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x50,2)"); })) << Dump(listener);
        ASSERT_TRUE(Shows(QStringLiteral("Leaf"))) << locals->windowTitle().toStdString();
        EXPECT_EQ(ReadValue(Row("v")), QString::number(Reg(0)));
    }
    DoStep(listener, JT_STEP_OUT);
    ASSERT_EQ(device->GetCurrentPC(), 0x68u);
    ASSERT_TRUE(Shows(QStringLiteral("Middle"))) << locals->windowTitle().toStdString();
    EXPECT_EQ(Row("v").sibling(Row("v").row(), CSymbolsDataModel::COL_LOCATION).data().toString(), "R5");
    EXPECT_EQ(ReadValue(Row("v")), QString::number(Reg(5)));
    Run(device->ScheduleSetBreakpoint(kDemoLeaf, BP_STATE_OFF, BP_TYPE_ANY));
}

TEST_F(LocalsOnTarget, AHaltHeardAfterItsUnwindCompletedStillReadsTheValues)
{
    ASSERT_NO_FATAL_FAILURE(Start("cm4_o0_dw4.elf", QStringLiteral("FillBuffer")));
    ASSERT_TRUE(WaitFor([] { return CCallStack::GetInstance()->GetFrameCount() >= 2; }));
    ASSERT_FALSE(CCallStack::GetInstance()->IsUnwinding());
    // The call stack window unwound this halt before the halt reached this window: no unwind is
    // coming to release the reads.
    locals->OnDeviceHaltDone(device->GetCurrentPC(), HALT_REASON_RUN_TO);
    const QModelIndex seed = Row("seed");
    ASSERT_TRUE(seed.isValid());
    EXPECT_TRUE(locals->ShouldUpdateItem(seed));
    EXPECT_FALSE(ReadValue(seed).isEmpty());
}

} // namespace
