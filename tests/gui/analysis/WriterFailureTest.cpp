// Every file the debugger saves, onto a file system that is full, read-only or vanishes: the
// project (save and save as), a memory image, the data graph's CSV and the trace, profile and
// disassembly exports. Each keeps an earlier file byte for byte (or makes none), reports the
// system's reason once, and never reports success.
#include "ScopedSetting.h"
#include "FileContents.h"
#include "ScopedTmpfs.h"
#include "ScopedWriteFault.h"
#include "TraceWindowSupport.h"
#include "app/ConsoleLines.h"
#include "files/FileWorker.h"
#include "gui/analysis/CodeProfileExportDialog.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/analysis/DisassemblyExportDialog.h"
#include "gui/analysis/ExportFile.h"
#include "gui/analysis/InstTraceExportDialog.h"
#include "gui/framework/ConsoleWindow.h"
#include "script/Action.h"
#include "script/Project.h"
#include "script/ProjectTrust.h"
#include "script/TvScript.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Stage = TvFile::FileWriteStage;
using FileContents::Entries;
using FileContents::ReadAll;
using FileContents::WriteAll;

// What a writer said: its success, and the error it reported (its reason, or its console lines).
struct OUTCOME
{
    bool success = false;
    QString error;
};

QString TakeConsole()
{
    QStringList texts;
    for (const CConsoleLines::Line& line : CConsoleLines::Take())
        texts << line.text;
    return texts.join(QLatin1Char('\n'));
}

const QByteArray kProject = "void OnProjectLoad (void) {\n}\n";

// A project text of that many comment lines of 100 bytes.
QByteArray ProjectText(int lines)
{
    QByteArray text = kProject;
    for (int i = 0; i < lines; ++i)
        text += "// " + QByteArray(96, char('a' + i % 26)) + '\n';
    return text;
}

enum class Condition
{
    WriteFails, // the seam: a write fails with "No space left on device"
    FlushFails, // the seam: the last flush to the disk fails so
    ReadOnly,   // the seam: the file cannot be made, "Read-only file system"
    Vanishes,   // the directory is moved away before the rename
    TmpfsFull,  // a tiny tmpfs filled to the last byte
    TmpfsReadOnly,
};

class WriterFailureTest : public TraceWindowTest
{
protected:
    void SetUp() override
    {
        TraceWindowTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        // The console's own drain is held, so that the lines a long export prints while it
        // processes events stay in the ring for the test.
        for (QTimer* timer : CConsoleWindow::GetInstance()->findChildren<QTimer*>())
            if (timer->isActive()) {
                timer->stop();
                m_consoleTimers << timer;
            }
        CConsoleLines::Reset();
        TvScript::Close();
        CProject::Instance()->New();
    }
    void TearDown() override
    {
        CProject::Instance()->New();
        TvScript::Close();
        CConsoleLines::Reset();
        for (QTimer* timer : m_consoleTimers)
            timer->start();
        TraceWindowTest::TearDown();
    }

    struct WRITER
    {
        const char* name;
        bool overExistingOnly;
        std::function<OUTCOME(const QString& path)> write;
    };

    std::vector<WRITER> Writers()
    {
        const auto project = [this](bool saveAs, int lines) {
            return [this, saveAs, lines](const QString& path) {
                // Save: the project open from the file it is saved to; save as: from another one.
                CProject* p = CProject::Instance();
                p->Open(saveAs ? m_dir.filePath(QStringLiteral("source.tvdebug")) : path);
                EXPECT_EQ(TvScript::Parse(QString::fromUtf8(ProjectText(lines))), 0);
                QString reason;
                const bool saved = p->Save(path, &reason) == 0;
                return OUTCOME{saved, reason};
            };
        };
        const auto memory = [](U32 size) {
            return [size](const QString& path) {
                const QByteArray bytes(int(size), 'm');
                QString reason;
                const bool saved =
                    TvFile::CFileWorker::GetInstance()->SaveFile(path, bytes.constData(), size, &reason) == 0;
                return OUTCOME{saved, reason};
            };
        };
        const auto csv = [](U32 records) {
            return [records](const QString& path) {
                CDataGraphWindow window;
                std::vector<U8> bytes(size_t(records) * 8, 0);
                for (U32 i = 0; i < records; ++i) {
                    const U32 stamp = i * 10;
                    memcpy(bytes.data() + size_t(i) * 8, &stamp, 4);
                }
                for (U32 first = 0; first < records; first += 100)
                    window.hssBuffer.AddData(bytes.data() + size_t(first) * 8,
                                             std::min<U32>(100, records - first) * 8);
                const bool written = window.WriteCsv(path);
                Action::UnlinkWindowActions(&window);
                return OUTCOME{written, TakeConsole()};
            };
        };
        const auto trace = [](int pcs) {
            return [pcs](const QString& path) {
                CInstTraceExportDialog dialog;
                CInstTraceExportDialog::CItems items;
                CInstrTraceWindow::CItem& item = items.emplaceBack();
                const U32 main = SymAddr("main");
                for (int i = 0; i < pcs; ++i)
                    item.pcs.append(main + U32(i % 8) * 2);
                dialog.SetItems(items);
                dialog.SetFilePath(path);
                const bool written = dialog.Export() == 0;
                return OUTCOME{written, TakeConsole()};
            };
        };
        const auto profile = [](bool text) {
            return [text](const QString& path) {
                CCodeProfileWindow window;
                window.GetProfileModel()->Init();
                CCodeProfileExportDialog dialog;
                dialog.SetProfileModel(window.GetProfileModel());
                text ? dialog.ExportText(path) : dialog.ExportCSV(path);
                Action::UnlinkWindowActions(&window);
                const QString error = TakeConsole();
                // The dialog's operations give no result: a report is its failure.
                return OUTCOME{error.isEmpty(), error};
            };
        };
        const auto disassembly = [](U32 size) {
            return [size](const QString& path) {
                ExportFile::CWriter writer(QStringLiteral("Cannot export disassembly data: "));
                bool written = writer.Open(path);
                if (written) {
                    CDisassemblyExportDialog::WriteRows(writer, {CAddrRange{SymAddr("main") & ~1u, size}});
                    written = writer.Close();
                }
                return OUTCOME{written, TakeConsole()};
            };
        };
        return {
            {"project save, small", true, project(false, 0)},
            {"project save, large", true, project(false, 1500)},
            {"project save as, small", false, project(true, 0)},
            {"project save as, large", false, project(true, 1500)},
            {"memory save, small", false, memory(100)},
            {"memory save, large", false, memory(200 * 1024)},
            {"data graph CSV, small", false, csv(3)},
            {"data graph CSV, large", false, csv(20000)},
            {"trace export, small", false, trace(3)},
            {"trace export, large", false, trace(3000)},
            {"profile export, CSV", false, profile(false)},
            {"profile export, text", false, profile(true)},
            {"disassembly export, small", false, disassembly(4)},
            {"disassembly export, large", false, disassembly(0x2000)},
        };
    }

    // Each writer with each content, over an earlier file and to a new name, under the condition.
    void RunTable(Condition condition)
    {
        const QString source = m_dir.filePath(QStringLiteral("source.tvdebug"));
        WriteAll(source, kProject);
        // Nothing a failed save leaves is trusted: the trusted projects stay as they were.
        ScopedSetting trusted{QLatin1String(ProjectTrust::kSettingsKey)};
        for (const WRITER& writer : Writers()) {
            for (const bool existing : {true, false}) {
                if (!existing && writer.overExistingOnly) continue;
                SCOPED_TRACE(testing::Message()
                             << writer.name << (existing ? ", over a file" : ", new name"));
                const QString directory = m_dir.filePath(QStringLiteral("work"));
                const QString moved = m_dir.filePath(QStringLiteral("gone"));
                QDir(directory).removeRecursively();
                QDir(moved).removeRecursively();
                ASSERT_TRUE(QDir().mkpath(directory));
                std::unique_ptr<CScopedTmpfs> tmpfs;
                if (condition == Condition::TmpfsFull || condition == Condition::TmpfsReadOnly) {
                    tmpfs = std::make_unique<CScopedTmpfs>(directory);
                    if (!tmpfs->IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
                }
                // The earlier file is a project, so that a save opens it as one.
                const QString path = directory + QStringLiteral("/target.tvdebug");
                const QByteArray old = kProject + "// the old file\n";
                if (existing) WriteAll(path, old);
                if (condition == Condition::TmpfsFull) {
                    ASSERT_TRUE(tmpfs->Fill());
                } else if (condition == Condition::TmpfsReadOnly) {
                    ASSERT_TRUE(tmpfs->MakeReadOnly());
                }
                const QStringList before = Entries(directory);
                const QVariant trust = QSettings().value(QLatin1String(ProjectTrust::kSettingsKey));
                CConsoleLines::Take();

                std::unique_ptr<CScopedWriteFault> fault;
                if (condition == Condition::WriteFails)
                    fault = std::make_unique<CScopedWriteFault>(Stage::Write, ENOSPC);
                else if (condition == Condition::FlushFails)
                    fault = std::make_unique<CScopedWriteFault>(Stage::Sync, ENOSPC);
                else if (condition == Condition::ReadOnly)
                    fault = std::make_unique<CScopedWriteFault>(Stage::Create, EROFS);
                else if (condition == Condition::Vanishes)
                    fault = std::make_unique<CScopedWriteFault>(
                        Stage::Rename, 0, [&] { ASSERT_TRUE(QDir().rename(directory, moved)); });
                const OUTCOME outcome = writer.write(path);
                fault.reset();

                EXPECT_FALSE(outcome.success);
                EXPECT_FALSE(outcome.error.isEmpty());
                EXPECT_FALSE(outcome.error.contains(QLatin1Char('\n')))
                    << "one error line: " << outcome.error.toStdString();
                const char* reason = condition == Condition::Vanishes        ? "No such file or directory"
                                     : condition == Condition::ReadOnly      ? "Read-only file system"
                                     : condition == Condition::TmpfsReadOnly ? nullptr
                                                                             : "No space left on device";
                // A name that cannot be made on a read-only file system may be refused before.
                if (reason) {
                    EXPECT_TRUE(outcome.error.contains(QLatin1String(reason))) << outcome.error.toStdString();
                }
                if (condition == Condition::Vanishes) {
                    EXPECT_FALSE(QFileInfo::exists(path));
                    EXPECT_EQ(Entries(moved), before);
                    if (existing) {
                        EXPECT_EQ(ReadAll(moved + QStringLiteral("/target.tvdebug")), old);
                    }
                } else {
                    EXPECT_EQ(ReadAll(path), existing ? old : QByteArray("<missing>"));
                    EXPECT_EQ(Entries(directory), before);
                }
                EXPECT_EQ(QSettings().value(QLatin1String(ProjectTrust::kSettingsKey)), trust);
                CProject::Instance()->New();
                TvScript::Close();
            }
        }
    }

    QTemporaryDir m_dir;
    QList<QTimer*> m_consoleTimers;
};

TEST_F(WriterFailureTest, AWriteThatFailsKeepsTheOldFile)
{
    RunTable(Condition::WriteFails);
}

TEST_F(WriterFailureTest, AFlushThatFailsKeepsTheOldFile)
{
    RunTable(Condition::FlushFails);
}

TEST_F(WriterFailureTest, AFileThatCannotBeMadeKeepsTheOldFile)
{
    RunTable(Condition::ReadOnly);
}

TEST_F(WriterFailureTest, ADirectoryThatVanishesLeavesNoFile)
{
    RunTable(Condition::Vanishes);
}

TEST_F(WriterFailureTest, AFullFileSystemKeepsTheOldFile)
{
    RunTable(Condition::TmpfsFull);
}

TEST_F(WriterFailureTest, AReadOnlyFileSystemKeepsTheOldFile)
{
    RunTable(Condition::TmpfsReadOnly);
}

// Without a fault every writer writes its file, so the table above fails for its faults alone.
TEST_F(WriterFailureTest, EveryWriterWritesWithoutAFault)
{
    const QString source = m_dir.filePath(QStringLiteral("source.tvdebug"));
    WriteAll(source, kProject);
    ScopedSetting trusted{QLatin1String(ProjectTrust::kSettingsKey)};
    for (const WRITER& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        const QString path = m_dir.filePath(QStringLiteral("target.tvdebug"));
        WriteAll(path, kProject + "// the old file\n");
        const OUTCOME outcome = writer.write(path);
        EXPECT_TRUE(outcome.success) << outcome.error.toStdString();
        EXPECT_NE(ReadAll(path), kProject + "// the old file\n");
        EXPECT_EQ(Entries(m_dir.path()), QStringList({"source.tvdebug", "target.tvdebug"}));
        CProject::Instance()->New();
        TvScript::Close();
    }
}

} // namespace
