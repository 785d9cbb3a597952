// The terminal window without a target: status lines, appended text, read results, polling,
// the input line and its history, and the jobs each sends.
#include "TerminalSupport.h"

#include "app/SysVar.h"
#include "app/TextUtil.h"

#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <climits>
#include <functional>
#include <utility>
#include <vector>

namespace {

using Jobs = std::vector<std::string>;

QStringList g_terminalMessages;

void RecordTerminalMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    g_terminalMessages << QString::number(int(type)) + QStringLiteral(": ") + text;
}

// Calls back for each event of one type that reaches the objects it filters.
class CEventProbe : public QObject
{
public:
    CEventProbe(QEvent::Type type, std::function<void()> seen) : m_type(type), m_seen(std::move(seen)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type) m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

TEST_F(TerminalTest, FormSwitchesAndFlags)
{
    EXPECT_TRUE(terminal->windowTitle().isEmpty());
    EXPECT_FALSE(terminal->IsClearOnHide());
    EXPECT_FALSE(terminal->IsClearOnDisconnect());
    EXPECT_TRUE(terminal->IsContentsModifiable());
    EXPECT_FALSE(terminal->GetUpdateTimer()->isActive());
    EXPECT_EQ(terminal->GetUpdateTimer()->interval(), 20);
    EXPECT_FALSE(terminal->GetOutputPane()->isHidden()) << "the pane shows also while empty";
    EXPECT_EQ(dock->focusProxy(), terminal->GetInputField());
    for (QAction* action :
         {terminal->actionWinClear, terminal->actionTerminalEnableSWO, terminal->actionTerminalEnableKVT,
          terminal->actionTerminalEnableSemi, terminal->actionTerminalConfigure})
        EXPECT_TRUE(terminal->actions().contains(action)) << action->objectName().toStdString();
    // The window filters the whole application's events for the input line: other widgets paint
    // as they would without it (no empty-window text drawn over them).
    QWidget other;
    other.resize(300, 100);
    const QImage image = other.grab().toImage();
    EXPECT_EQ(image.pixel(150, 50), image.pixel(3, 3));
    // The switches are the system variables.
    SetVar(VAR_SWO_ENABLED, 1);
    SetVar(VAR_KVT_ENABLED, 0);
    SetVar(VAR_SEMIHOSTING_ENABLED, 1);
    terminal->UpdateActions();
    EXPECT_TRUE(terminal->IsCapturingSWO());
    EXPECT_FALSE(terminal->IsCapturingKVT());
    EXPECT_TRUE(terminal->IsSemihostingEnabled());
    terminal->actionTerminalEnableSemi->setEnabled(false);
    EXPECT_FALSE(terminal->IsSemihostingEnabled()) << "a disabled switch captures nothing";
    terminal->UpdateActions();
    EXPECT_TRUE(terminal->IsSemihostingEnabled());
}

// Each status line of the switches with the jobs sent, as one table.
TEST_F(TerminalTest, SwitchStatusLinesAndJobs)
{
    const struct
    {
        const char* what;
        bool connected;
        bool demo; // the program with the control block is open
        std::function<void()> prepare;
        std::function<void()> action;
        QString added;
        Jobs jobs;
        std::function<void()> check;
    } cases[] = {
        {"SWO on twice while connected",
         true,
         false,
         [] { SetVar(VAR_SWO_ENABLED, 0); },
         [this] {
             terminal->SetCaptureSWO(true);
             terminal->OnDeviceStartSWOTraceDone(0, 0, 1);
             terminal->SetCaptureSWO(true);
             terminal->OnDeviceStartSWOTraceDone(0, 0, 1);
         },
         ">> Output via SWO active\n",
         {"StartSWO(0)", "StartSWO(0)"},
         [] { EXPECT_EQ(Var(VAR_SWO_ENABLED), 1u); }},
        {"SWO on while disconnected",
         false,
         false,
         [] { SetVar(VAR_SWO_ENABLED, 0); },
         [this] { terminal->SetCaptureSWO(true); },
         ">> Output via SWO active\n",
         {},
         nullptr},
        {"SWO off while disconnected",
         false,
         false,
         [] { SetVar(VAR_SWO_ENABLED, 1); },
         [this] { terminal->SetCaptureSWO(false); },
         ">> Output via SWO inactive\n",
         {},
         [this] { EXPECT_FALSE(terminal->actionTerminalEnableSWO->isChecked()); }},
        {"SWO off while connected stops all ports",
         true,
         false,
         [] { SetVar(VAR_SWO_ENABLED, 1); },
         [this] {
             terminal->SetCaptureSWO(false);
             terminal->OnDeviceStopSWOTraceDone(0xFFFFFFFF);
         },
         ">> Output via SWO inactive\n",
         {"StopSWO(4294967295)"},
         nullptr},
        {"KVT on without the control block, was off",
         false,
         false,
         [] { SetVar(VAR_KVT_ENABLED, 0); },
         [this] { terminal->SetCaptureKVT(true); },
         ">> Failed to activate Kivet Transfer. Please verify that the target application uses Halvik's KVT "
         "library.\n",
         {"FlushKVT(0)"},
         [] { EXPECT_EQ(Var(VAR_KVT_ENABLED), 0u); }},
        {"KVT on without the control block, was on",
         false,
         false,
         [] { SetVar(VAR_KVT_ENABLED, 1); },
         [this] { terminal->SetCaptureKVT(true); },
         ">> Failed to activate Kivet Transfer. Please verify that the target application uses Halvik's KVT "
         "library.\n>> Kivet IO inactive\n",
         {"FlushKVT(0)"},
         [] { EXPECT_EQ(Var(VAR_KVT_ENABLED), 0u); }},
        {"KVT on with the control block, connected",
         true,
         true,
         [] { SetVar(VAR_KVT_ENABLED, 0); },
         [this] { terminal->SetCaptureKVT(true); },
         ">> Kivet IO active\n",
         {"StartKVT(0)", "FlushKVT(0)"},
         [this] { EXPECT_TRUE(terminal->actionTerminalEnableKVT->isChecked()); }},
        {"KVT off with the control block, connected",
         true,
         true,
         [] { SetVar(VAR_KVT_ENABLED, 1); },
         [this] { terminal->SetCaptureKVT(false); },
         ">> Kivet IO inactive\n",
         {"StopKVT(0)", "FlushKVT(0)"},
         nullptr},
        {"semihosting prints on every call",
         false,
         false,
         [] { SetVar(VAR_SEMIHOSTING_ENABLED, 1); },
         [this] {
             terminal->SetSemihostingEnabled(true);
             terminal->SetSemihostingEnabled(true);
             terminal->SetSemihostingEnabled(false);
         },
         ">> Semihosting IO active\n>> Semihosting IO active\n>> Semihosting IO inactive\n",
         {},
         [] { EXPECT_EQ(Var(VAR_SEMIHOSTING_ENABLED), 0u); }},
        {"KVT write error quotes the line",
         false,
         false,
         nullptr,
         [this] {
             U8 data[] = {'p', 'i', 'n', 'g'};
             terminal->OnDeviceWriteKVTFailed(0, 4, data);
         },
         "Error writing \"ping\" to target's Kivet terminal buffer.\n",
         {},
         nullptr},
        {"SWO start failure switches SWO off",
         false,
         false,
         [] { SetVar(VAR_SWO_ENABLED, 1); },
         [this] {
             device->SetErrorMsg(ERR_MSG_SWO, "SWO trace not supported");
             terminal->OnDeviceStartSWOTraceFailed(0, 0, 1);
         },
         ">> failed to activate SWO data capture: SWO trace not supported\n>> Output via SWO inactive\n",
         {},
         [this] {
             EXPECT_EQ(Var(VAR_SWO_ENABLED), 0u);
             EXPECT_FALSE(terminal->actionTerminalEnableSWO->isChecked());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.demo && !ElfWrap::IsElfLoaded()) {
            ASSERT_NO_FATAL_FAILURE(OpenDemo());
        }
        if (!c.demo && ElfWrap::IsElfLoaded()) ElfWrap::Close();
        CDeviceTestAccess::SetConnected(c.connected);
        terminal->SetRememberedSWO(false);
        if (c.prepare) c.prepare();
        Jobs jobs;
        const QString added = Added([&] { jobs = JobsOf(c.action); });
        CDeviceTestAccess::SetConnected(false);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(jobs, c.jobs);
        if (c.check) c.check();
    }
}

TEST_F(TerminalTest, SpeedFailuresGoOutAsQtMessages)
{
    g_terminalMessages.clear();
    const QtMessageHandler old = qInstallMessageHandler(RecordTerminalMessage);
    device->SetErrorMsg(ERR_MSG_SWO, "could not determine core frequency");
    const QString added = Added([&] {
        terminal->OnDeviceMeasureCoreSpeedFailed();
        terminal->OnDeviceSWOGetCompatSpeedsFailed(72000000, 10, nullptr);
    });
    qInstallMessageHandler(old);
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(g_terminalMessages,
              QStringList({QString::number(QtCriticalMsg) + ": could not determine core frequency",
                           QString::number(QtWarningMsg) +
                               ": Could not determine compatible SWO speeds for CPU frequency 72 MHz"}));
}

// What the pane shows of a text, with suppression on and off.
TEST_F(TerminalTest, AddTextSuppressesControlCharactersWhenOn)
{
    const auto shown = [this](const QString& text, U32 suppress) {
        SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, suppress);
        terminal->Clear();
        terminal->AddText(text);
        return terminal->GetText();
    };
    QPlainTextEdit plain;
    const QString kept = QStringLiteral("a\tb\r\n");
    const struct
    {
        QString text;
        QString whenOn; // the text that shows as it would unsuppressed
    } cases[] = {
        {kept, kept},
        {QStringLiteral("a\x07\tb\r\n"), kept},
        {QStringLiteral("x\x7F") + QChar(0xE9) + QChar(0x80) + QStringLiteral("y"), QStringLiteral("xy")},
        {QStringLiteral("\x1B[0m"), QStringLiteral("[0m")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(shown(c.text, 1), shown(c.whenOn, 0));
        plain.clear();
        plain.insertPlainText(c.text);
        EXPECT_EQ(shown(c.text, 0), plain.toPlainText()) << "nothing dropped when off";
    }
    EXPECT_EQ(shown(kept, 1), shown(kept, 0));
    // A zero byte of SWO data stays a character when off and goes when on.
    for (const U32 suppress : {0u, 1u}) {
        SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, suppress);
        terminal->Clear();
        U8 data[] = {'a', 0, 'b', 'c'};
        terminal->OnDeviceReadSWOTraceDone(0, 3, 4, data);
        EXPECT_EQ(terminal->GetText(),
                  suppress ? QStringLiteral("ab") : QStringLiteral("a") + QChar(0) + "b");
    }
    SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, 1);
}

// The texts of one event-loop turn go into the pane as one insert, in order and each filtered by
// the suppression setting of its time; the pane paints only with all of them in, scrolled to the
// newest text at the left edge, also after the user scrolled away.
TEST_F(TerminalTest, TextsOfOneTurnGoInAsOneInsertAndShowTheNewest)
{
    QPlainTextEdit* pane = terminal->GetOutputPane();
    QScrollBar* vertical = pane->verticalScrollBar();
    QScrollBar* horizontal = pane->horizontalScrollBar();
    const auto atNewest = [&] {
        return vertical->value() == vertical->maximum() && horizontal->value() == 0;
    };
    int inserts = 0;
    QObject::connect(pane->document(), &QTextDocument::contentsChange,
                     [&](int, int, int added) { inserts += added > 0 ? 1 : 0; });
    QString shown; // the text that each paint is to show
    int paints = 0;
    int stalePaints = 0;
    int scrollPaints = 0; // of the user's own scrolling, which shows what the user asked for
    bool userScrolling = false;
    CEventProbe probe(QEvent::Paint, [&] {
        if (userScrolling) {
            ++scrollPaints;
            return;
        }
        ++paints;
        if (pane->toPlainText() != shown || !atNewest()) ++stalePaints;
    });
    pane->viewport()->installEventFilter(&probe);
    QCoreApplication::processEvents(); // the paints of the set-up are done

    // The same texts appended one by one to a plain pane, as each would go in on its own.
    QPlainTextEdit plain;
    const auto appendPlain = [&](const QString& text) {
        plain.moveCursor(QTextCursor::End);
        plain.insertPlainText(text);
    };
    QString expected;
    for (int i = 0; i < 3000; ++i) {
        const bool suppress = i < 2000;
        SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, suppress ? 1 : 0);
        const QString line = QString::number(i) + QString(i % 7 == 0 ? 300 : 20, QLatin1Char('x'));
        // Line ends as LF, as CR LF, and as CR LF split over two texts.
        const QString end = i % 3 == 0 ? QStringLiteral("\x07\n") : QStringLiteral("\x07\r\n");
        const QStringList texts =
            i % 5 == 0 ? QStringList{line + end.chopped(1), end.right(1)} : QStringList{line + end};
        for (const QString& text : texts) {
            terminal->AddText(text);
            appendPlain(suppress ? QString(text).remove(QChar(7)) : text);
        }
        // A CR ending one text is a line end of its own.
        const bool splitCrLf = i % 5 == 0 && i % 3 != 0;
        expected += line + (suppress ? QString() : QStringLiteral("\x07")) +
                    (splitCrLf ? QStringLiteral("\n\n") : QStringLiteral("\n"));
    }
    SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, 1);
    shown = expected;
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints > 0 && pane->toPlainText() == expected; }));
    EXPECT_EQ(terminal->GetText(), expected);
    EXPECT_EQ(plain.toPlainText(), expected);
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(stalePaints, 0);
    EXPECT_TRUE(atNewest());
    ASSERT_GT(vertical->maximum(), 0);
    ASSERT_GT(horizontal->maximum(), 0);

    // A user who scrolled away is brought back to the newest text by the next append. The paint
    // of the scrolling itself is done before the append: it shows the view the user chose.
    userScrolling = true;
    vertical->setValue(0);
    horizontal->setValue(horizontal->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollPaints > 0; }));
    QCoreApplication::processEvents();
    userScrolling = false;
    paints = 0;
    shown += QStringLiteral("after scrolling away\n");
    terminal->AddText(QStringLiteral("after scrolling away\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints > 0 && atNewest(); }));
    EXPECT_EQ(terminal->GetText(), expected + "after scrolling away\n");
    EXPECT_EQ(inserts, 2);
    EXPECT_EQ(stalePaints, 0);

    // Asked for before the turn ends, the text is there; cleared, the gathered text goes too.
    pane->viewport()->removeEventFilter(&probe);
    terminal->AddText(QStringLiteral("a\r\nb"));
    EXPECT_TRUE(terminal->GetText().endsWith(QStringLiteral("away\na\nb")));
    terminal->AddText(QStringLiteral("dropped"));
    terminal->Clear();
    EXPECT_TRUE(terminal->IsEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(terminal->GetText().isEmpty());
}

// What the pane is to show of a text, made the plain way: suppression through the 8-bit
// conversion and the control-character filter, then CR LF and a lone CR replaced by LF.
QString PlainShownText(const QString& text, bool suppress)
{
    QString shown = suppress ? Util::RemoveControlChars(QString::fromLatin1(text.toLatin1())) : text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// A deterministic stream of texts of the characters that matter: line ends in every
// combination, control characters, DEL, 8-bit characters, characters beyond 8 bits and surrogate
// pairs, mixed with printable runs of varied length. The line separator U+2028 can be left out:
// the view counts it as a line end only in a block it has laid out, which depends on what it
// painted before.
class CTextStream
{
public:
    explicit CTextStream(bool lineSeparators = true) : m_pieces(lineSeparators ? 17 : 16) {}
    QString Next()
    {
        static const char16_t pieces[] = {u'\r', u'\n', u'\t', 0,     7,      27,     31,     127,   128,
                                          0xA0,  0xE9,  0xFF,  0x100, 0xD83D, 0xDE00, 0xFFFF, 0x2028};
        QString text;
        const int length = int(Draw(24));
        for (int i = 0; i < length; ++i) {
            const U32 kind = Draw(4);
            if (kind == 0)
                text += QString(int(Draw(40)) + 1, QLatin1Char(char('a' + Draw(26))));
            else
                text += QChar(pieces[Draw(m_pieces)]);
        }
        return text;
    }
    U32 Draw(U32 bound)
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return U32(m_state >> 33) % bound;
    }

private:
    U32 m_pieces;
    U64 m_state = 0x5EED;
};

// The shown text of each text alone equals the plain way's, for every UTF-16 code unit at the
// start, between a CR and an LF, and at the end of a text, in both suppression modes, and for a
// stream of mixed texts.
TEST(TerminalShownText, EqualsThePlainFilterAndLineEnds)
{
    const auto shown = [](const QString& text, bool suppress) {
        QString result = QStringLiteral("kept");
        CTerminalWindow::AppendShownText(result, text, suppress);
        return result;
    };
    for (const bool suppress : {false, true}) {
        SCOPED_TRACE(suppress);
        int mismatches = 0;
        for (U32 u = 0; u <= 0xFFFF; ++u) {
            const QChar c{char16_t(u)};
            const QString text = c + QStringLiteral("\r") + c + QStringLiteral("\n") + c;
            if (shown(text, suppress) != QStringLiteral("kept") + PlainShownText(text, suppress))
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
        CTextStream stream;
        for (int i = 0; i < 2000; ++i) {
            const QString text = stream.Next();
            ASSERT_EQ(shown(text, suppress), QStringLiteral("kept") + PlainShownText(text, suppress))
                << i << ": " << text.toStdString();
        }
    }
}

// Turn by turn, the pane holds what a plain pane holds that took each text on its own, filtered
// the plain way with the suppression setting of its time: the same blocks, characters and
// formats, and the same view, scrolled to the newest text at the left edge.
TEST_F(TerminalTest, EachTurnShowsWhatAPlainPaneTakingEachTextShows)
{
    QPlainTextEdit* pane = terminal->GetOutputPane();
    QPlainTextEdit plain;
    plain.setFont(pane->font());
    plain.setFrameShape(pane->frameShape());
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.setUndoRedoEnabled(false);
    plain.setReadOnly(true);
    plain.resize(pane->size());
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    ASSERT_EQ(plain.viewport()->size(), pane->viewport()->size());

    const auto formatsOf = [](const QTextDocument* document) {
        QStringList formats;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            QString line = QString::number(block.blockFormatIndex()) + QLatin1Char(':');
            for (auto it = block.begin(); !it.atEnd(); ++it)
                line += QString::number(it.fragment().charFormatIndex()) + QLatin1Char('/') +
                        QString::number(it.fragment().length()) + QLatin1Char(' ');
            formats << line;
        }
        return formats;
    };
    CTextStream stream(false);
    for (int turn = 0; turn < 60; ++turn) {
        SCOPED_TRACE(turn);
        // Cleared, the panes lose their scroll bars, which a large turn brings in again.
        if (turn == 30) {
            terminal->Clear();
            plain.clear();
            QCoreApplication::processEvents();
            ASSERT_EQ(pane->verticalScrollBar()->maximum(), 0);
        }
        const int texts = 1 + int(stream.Draw(turn % 10 == 9 || turn == 30 ? 400 : 12));
        for (int i = 0; i < texts; ++i) {
            const bool suppress = stream.Draw(3) != 0;
            SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, suppress ? 1 : 0);
            const QString text = stream.Next();
            terminal->AddText(text);
            plain.moveCursor(QTextCursor::End);
            plain.insertPlainText(PlainShownText(text, suppress));
            plain.verticalScrollBar()->setValue(INT_MAX);
            plain.horizontalScrollBar()->setValue(INT_MIN);
        }
        QCoreApplication::processEvents();
        // The plain pane's paint may bring in the horizontal scroll bar, which raises the bottom of
        // its view: scrolled again, it shows the newest line as the terminal does at once.
        plain.verticalScrollBar()->setValue(INT_MAX);
        QCoreApplication::processEvents();
        ASSERT_EQ(pane->toPlainText(), plain.toPlainText());
        EXPECT_EQ(pane->document()->blockCount(), plain.document()->blockCount());
        EXPECT_EQ(formatsOf(pane->document()), formatsOf(plain.document()));
        EXPECT_EQ(pane->document()->allFormats(), plain.document()->allFormats());
        EXPECT_EQ(pane->verticalScrollBar()->maximum(), plain.verticalScrollBar()->maximum());
        EXPECT_EQ(pane->verticalScrollBar()->value(), plain.verticalScrollBar()->value());
        EXPECT_EQ(pane->horizontalScrollBar()->value(), plain.horizontalScrollBar()->value());
        EXPECT_EQ(pane->textCursor().position(), plain.textCursor().position());
    }
    EXPECT_GT(pane->verticalScrollBar()->maximum(), 0);
    SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, 1);
}

// Text given while the window is hidden is in the pane when it comes into view, before any
// event-loop turn, in order and with what a clear dropped left out; every way to the pane finds it.
TEST_F(TerminalTest, TextGivenWhileHiddenIsInThePaneAtTheShow)
{
    auto* pane = terminal->findChild<QPlainTextEdit*>(QStringLiteral("textEditor"));
    ASSERT_NE(pane, nullptr);
    dock->hide();
    QCoreApplication::processEvents();
    ASSERT_FALSE(terminal->isVisible());
    terminal->AddText(QStringLiteral("dropped\n"));
    terminal->Clear();
    terminal->AddText(QStringLiteral("one\r"));
    terminal->AddText(QStringLiteral("\ntwo\n"));
    EXPECT_FALSE(terminal->IsEmpty());
    dock->show();
    ASSERT_TRUE(terminal->isVisible());
    EXPECT_EQ(pane->toPlainText(), QStringLiteral("one\n\ntwo\n"));
    terminal->AddText(QStringLiteral("three\n"));
    EXPECT_EQ(terminal->GetOutputPane()->toPlainText(), QStringLiteral("one\n\ntwo\nthree\n"));
}

TEST_F(TerminalTest, PreferenceNoticeOnChangeOnly)
{
    SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, 1);
    EXPECT_EQ(Added([&] { terminal->SetPreference(PREF_TERMINAL_NO_CONTROL_CHARS, 1); }), "")
        << "the value the window started with is no news";
    EXPECT_EQ(Added([&] { terminal->SetPreference(PREF_TERMINAL_NO_CONTROL_CHARS, 0); }),
              ">> Enabled output of control characters\n");
    EXPECT_EQ(Added([&] { terminal->SetPreference(PREF_TERMINAL_NO_CONTROL_CHARS, 1); }),
              ">> Disabled output of control characters\n");
    EXPECT_EQ(Added([&] { terminal->SetPreference(PREF_TAB_SPACING, 0); }), "");
}

TEST_F(TerminalTest, KvtResultsAfterAFlushAreDroppedAndTextEndsAtZero)
{
    ASSERT_NO_FATAL_FAILURE(OpenDemo());
    EXPECT_EQ(JobsOf([&] { terminal->FlushKVT(); }), Jobs{"FlushKVT(0)"});
    EXPECT_EQ(terminal->GetLastKVTByteCount(), 0xFFFFFFFFu);
    // Exactly n bytes: nothing is read or written past them (ASan).
    std::vector<U8> stale = {'o', 'l', 'd'};
    EXPECT_EQ(Added([&] { terminal->OnDeviceReadKVTDone(0, 4000, 3, stale.data()); }), "");
    EXPECT_EQ(terminal->GetLastKVTByteCount(), 3u);
    std::vector<U8> fresh = {'a', 'b', 0, 'c', 'd'};
    EXPECT_EQ(Added([&] { terminal->OnDeviceReadKVTDone(0, 4000, 5, fresh.data()); }), "ab");
    EXPECT_EQ(terminal->GetLastKVTByteCount(), 3u) << "running: the count is kept for halts only";
    CDeviceTestAccess::SetHalted(true);
    std::vector<U8> more = {'e', 'f', 'g', 'h'};
    EXPECT_EQ(Added([&] { terminal->OnDeviceReadKVTDone(0, 2, 4, more.data()); }), "ef")
        << "at most the size";
    EXPECT_EQ(terminal->GetLastKVTByteCount(), 2u);
}

TEST_F(TerminalTest, PollingStopsAfterFiveIdleTicksWhileHaltedAndFollowsVisibility)
{
    ASSERT_NO_FATAL_FAILURE(OpenDemo());
    SetVar(VAR_SWO_ENABLED, 1);
    SetVar(VAR_KVT_ENABLED, 1);
    terminal->UpdateActions();
    QTimer* timer = terminal->GetUpdateTimer();

    // Running: every tick reads both channels.
    terminal->OnDeviceResumeDone(GO_USER);
    ASSERT_TRUE(timer->isActive());
    for (int tick = 0; tick < 7; ++tick)
        EXPECT_EQ(JobsOf([&] { terminal->OnUpdateTimerTimeout(); }), (Jobs{"ReadSWO(0)", "ReadKVT(0)"}));
    EXPECT_TRUE(timer->isActive());

    // Halted: the tick after the halt is no idle one; the fifth idle tick stops the timer.
    CDeviceTestAccess::SetHalted(true);
    terminal->OnDeviceHaltDone(0x80, HALT_REASON_BREAKPOINT);
    for (int tick = 0; tick < 5; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(JobsOf([&] { terminal->OnUpdateTimerTimeout(); }).size(), 2u);
        EXPECT_TRUE(timer->isActive());
    }
    EXPECT_EQ(JobsOf([&] { terminal->OnUpdateTimerTimeout(); }), Jobs{});
    EXPECT_FALSE(timer->isActive());
    // Data arriving while halted keeps it going.
    terminal->OnDeviceStepped(0x82);
    EXPECT_TRUE(timer->isActive());
    for (int tick = 0; tick < 8; ++tick) {
        // Through JobsOf, so no read is left queued for the checks below.
        JobsOf([&] { terminal->OnUpdateTimerTimeout(); });
        U8 byte = 'x';
        terminal->OnDeviceReadSWOTraceDone(0, 4000, 1, &byte);
    }
    EXPECT_TRUE(timer->isActive());

    // Hidden, the window reads nothing; shown, the device follows the switches.
    timer->stop();
    dock->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(JobsOf([&] { terminal->OnUpdateTimerTimeout(); }), Jobs{});
    CDeviceTestAccess::SetConnected(true);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    EXPECT_EQ(JobsOf([&] { terminal->OnVisibilityChanged(true); }), (Jobs{"StartSWO(0)", "StartKVT(0)"}));
    EXPECT_EQ(JobsOf([&] { terminal->OnVisibilityChanged(false); }), Jobs{});
    CDeviceTestAccess::SetConnected(false);

    terminal->OnDeviceDisconnectDone();
    EXPECT_FALSE(timer->isActive());
    SetVar(VAR_SWO_ENABLED, 0);
    SetVar(VAR_KVT_ENABLED, 0);
}

// Two windows polling at once while halted: each stops after five idle ticks of its own.
TEST_F(TerminalTest, EachWindowCountsItsOwnIdleTicks)
{
    auto* otherDock = new CDockWindow(host.get());
    otherDock->setObjectName(QStringLiteral("Terminal 2"));
    auto* other = new CTerminalWindow(otherDock);
    otherDock->setWidget(other);
    host->addDockWidget(Qt::BottomDockWidgetArea, otherDock);
    CDeviceTestAccess::SetHalted(true);
    for (CTerminalWindow* window : {terminal, other}) {
        window->OnDeviceHaltDone(0x80, HALT_REASON_BREAKPOINT);
        window->OnUpdateTimerTimeout(); // the tick after the halt is no idle one
    }
    for (int tick = 0; tick < 4; ++tick) {
        SCOPED_TRACE(tick);
        terminal->OnUpdateTimerTimeout();
        other->OnUpdateTimerTimeout();
        EXPECT_TRUE(terminal->GetUpdateTimer()->isActive());
        EXPECT_TRUE(other->GetUpdateTimer()->isActive());
    }
    terminal->OnUpdateTimerTimeout();
    EXPECT_FALSE(terminal->GetUpdateTimer()->isActive());
    EXPECT_TRUE(other->GetUpdateTimer()->isActive());
    other->OnUpdateTimerTimeout();
    EXPECT_FALSE(other->GetUpdateTimer()->isActive());
}

TEST_F(TerminalTest, InputLinesGoToKvtOrAWaitingReadAndIntoTheHistory)
{
    QLineEdit* line = terminal->GetInputField();
    const auto enter = [&](const QString& text) {
        line->setText(text);
        return JobsOf([&] { QTest::keyClick(line, Qt::Key_Return); });
    };
    EXPECT_EQ(enter(QStringLiteral("one")), Jobs{"WriteKVT(0)"});
    EXPECT_TRUE(line->text().isEmpty());
    enter(QStringLiteral("two"));
    enter(QStringLiteral("two"));
    // An empty line goes to KVT too; the device refuses it.
    const QString added = Added([&] { EXPECT_EQ(enter(QString()), Jobs{"WriteKVT(0)"}); });
    EXPECT_EQ(added, "Error writing \"\" to target's Kivet terminal buffer.\n");
    EXPECT_EQ(terminal->GetHistory(), QStringList({"one", "two"}));
    EXPECT_EQ(terminal->GetHistoryIndex(), 2);

    const QStringList walk = {"two", "one", "two", "one", "two"};
    const Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down};
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(line, keys[i]);
        EXPECT_EQ(line->text(), walk[i]) << i;
    }

    // A waiting semihosting read takes the line; an empty one is kept back.
    CSemiHostTestAccess::SetPendingInput(5);
    EXPECT_EQ(enter(QStringLiteral("abcde")), Jobs{"SetInput(5)"});
    EXPECT_EQ(enter(QString()), Jobs{});
    CSemiHostTestAccess::SetPendingInput(0);

    for (int i = 0; i < CTerminalWindow::kMaxHistory + 5; ++i)
        enter(QString::number(i));
    ASSERT_EQ(terminal->GetHistory().size(), CTerminalWindow::kMaxHistory);
    EXPECT_EQ(terminal->GetHistory().last(), QString::number(CTerminalWindow::kMaxHistory + 4));
    EXPECT_EQ(terminal->GetHistory().first(), QStringLiteral("5"));
}

TEST_F(TerminalTest, CoreClockChainAndCompatibleSpeeds)
{
    SetVar(VAR_SWO_ENABLED, 1);
    SetVar(VAR_SWO_CPU_SPEED, 0);
    CDeviceTestAccess::SetConnected(true);
    EXPECT_EQ(JobsOf([&] { terminal->OnDeviceRunToSymbolDone(0x80); }), Jobs{"MeasureCore(0)"});
    EXPECT_EQ(JobsOf([&] { terminal->OnDeviceResetDone(0, RM_BREAK_AT_SYMBOL); }), Jobs{});
    EXPECT_EQ(JobsOf([&] { terminal->OnDeviceResetDone(0, RM_RESET_HALT); }), Jobs{"MeasureCore(0)"});
    terminal->SetRememberedSWO(true);
    const Jobs jobs = JobsOf([&] { terminal->OnDeviceMeasureCoreSpeedDone(72000000); });
    EXPECT_EQ(jobs, (Jobs{"StartSWO(0)", "GetSWOSpeeds(72000000)"}));
    // The clock is measured again after every reset: a capture running with unchanged settings
    // goes on, since a start throws away what the target wrote and nobody read yet.
    CDeviceTestAccess::SetSWOStarted(true);
    EXPECT_EQ(JobsOf([&] { terminal->OnDeviceMeasureCoreSpeedDone(72000000); }),
              Jobs{"GetSWOSpeeds(72000000)"});
    CDeviceTestAccess::SetMeasuredCoreSpeed(64000000);
    EXPECT_EQ(JobsOf([&] { terminal->OnDeviceMeasureCoreSpeedDone(64000000); }),
              (Jobs{"StartSWO(0)", "GetSWOSpeeds(64000000)"}));
    CDeviceTestAccess::SetMeasuredCoreSpeed(0);
    CDeviceTestAccess::SetSWOStarted(false);
    CTerminalSettingsDialog* dialog = terminal->GetSettingsDialog();
    U32 speeds[10] = {6000000, 3000000, 2000000};
    terminal->OnDeviceSWOGetCompatSpeedsDone(72000000, 3, speeds);
    const QComboBox* swo = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxSWOClock"));
    ASSERT_EQ(swo->count(), 3);
    EXPECT_EQ(swo->itemText(2), "2000000");
    // A clock chosen by hand is no reason to measure.
    SetVar(VAR_SWO_CPU_SPEED, 48000000);
    EXPECT_EQ(JobsOf([&] { terminal->OnDeviceRunToSymbolDone(0x80); }), Jobs{});
    EXPECT_EQ(JobsOf([&] { terminal->OnDeviceMeasureCoreSpeedDone(72000000); }), Jobs{});
    CDeviceTestAccess::SetConnected(false);
    SetVar(VAR_SWO_CPU_SPEED, 0);
    SetVar(VAR_SWO_ENABLED, 0);
}

} // namespace
