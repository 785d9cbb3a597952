// Find All: a worker reads and matches the scope's files one at a time in list order, a bounded
// number of files ahead; the GUI thread takes them in that order and appends their results.
#include "gui/source/FindAllRun.h"
#include "gui/source/FindReplaceDialog.h"
#include "gui/source/FindResultsWindow.h"

#include "files/TvFile.h"
#include "gui/framework/DockWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

// ---- The worker --------------------------------------------------------------------------------

CFindAllRun::CFindAllRun(const QStringList& files, const QRegularExpression& pattern, int maxQueued)
    : m_files(files), m_pattern(pattern), m_maxQueued(std::max(1, maxQueued))
{
    // Started in the body, when the members have been initialised, because Run uses them at once.
    m_thread = std::thread([this] { Run(); });
}

CFindAllRun::~CFindAllRun()
{
    Cancel();
    // The worker may be waiting for room in a full queue that nobody empties any more; without the
    // Cancel before it, this join would never return.
    m_thread.join();
}

QList<CFindAllRun::LineMatch> CFindAllRun::MatchLines(const QString& text, const QRegularExpression& pattern)
{
    QList<LineMatch> matches;
    QStringList lines = text.split(QLatin1Char('\n'));
    // The text after the last line break is a line only when there is some.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (int i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        // Files with CRLF line ends leave a "\r" after the split, which would otherwise show in
        // the result text and be matched by ".".
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        QRegularExpressionMatch match;
        const int column = int(line.indexOf(pattern, 0, &match));
        if (column >= 0) matches.append({i + 1, column, int(match.capturedLength()), line});
    }
    return matches;
}

void CFindAllRun::Run()
{
    for (const QString& path : m_files) {
        if (m_cancel.load()) break;
        // An unreadable or vanished file searches as an empty text.
        FileMatches file{path, MatchLines(TvFile::ReadTextFile(path), m_pattern)};
        // The lock is taken only after reading and matching, so Take never waits for the disk.
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [this] { return m_cancel.load() || int(m_ready.size()) < m_maxQueued; });
        // The wait also ends on a cancel, and then the queue may still be full.
        if (m_cancel.load()) break;
        m_ready.push_back(std::move(file));
    }
    std::lock_guard lock(m_mutex);
    // Set after a cancel too, and under the lock, so that Take sees it together with the state of
    // the queue.
    m_finished = true;
}

void CFindAllRun::Cancel()
{
    {
        // Without the lock, the store and the notification could both fall between the worker's
        // check of its condition and its going to sleep, and the wake-up would be lost.
        std::lock_guard lock(m_mutex);
        m_cancel.store(true);
    }
    m_space.notify_all();
}

QList<CFindAllRun::FileMatches> CFindAllRun::Take(int count, bool* done)
{
    QList<FileMatches> files;
    {
        std::lock_guard lock(m_mutex);
        while (!m_ready.empty() && files.size() < count) {
            files.append(std::move(m_ready.front()));
            m_ready.pop_front();
        }
        // A finished worker may still have files queued. With 20 left and a count of 16, the first
        // call returns 16 and reports false, the second returns 4 and reports true.
        if (done) *done = m_finished && m_ready.empty();
    }
    m_space.notify_all();
    return files;
}

// ---- The dialog's side -------------------------------------------------------------------------

void CFindReplaceDialog::FindAll()
{
    if (m_findAll) return;
    CFindResultsWindow* results = CFindResultsWindow::GetInstance();
    // The guarded pointer turns null if the window is destroyed during the run; the later steps
    // test it before each use.
    m_findAllResults = results;
    results->Clear();
    results->SetShowFilePaths(m_showFilePaths);
    QString header = QStringLiteral("Find all '") + m_findWhat + QLatin1Char('\'');
    if (m_matchCase) header += QStringLiteral(", Match Case");
    if (m_matchWholeWord) header += QStringLiteral(", Whole Word");
    if (m_usePattern) header += QStringLiteral(", Use Regexp");
    if (m_showFilePaths) header += QStringLiteral(", Show filepaths");
    header += QStringLiteral(", ") + comboBoxLookIn->currentText();
    results->AppendLine(header);
    if (CDockWindow* dock = results->GetDock()) {
        dock->show();
        dock->raise();
    }
    results->GetTextEditor()->setFocus();

    m_restart = false;
    // The stepwise search starts over as well, so a later Find Next begins in the first file of
    // the scope.
    ResetSearch();
    RestoreControls();
    NextDocument();

    // An empty text would match every line without showing anything.
    const QStringList files = m_findWhat.isEmpty() ? QStringList() : GetScopeFiles();
    // Override cursors stack, so this one needs exactly one restore, which EndFindAll makes.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_findAllCount = 0;
    m_findAll = std::make_unique<CFindAllRun>(files, BuildRegExp(), kMaxQueuedFiles);
    buttonFindNext->setEnabled(false);
    buttonFindAll->setEnabled(false);
    // Created and connected once and kept for later runs; a second connection would run the tick
    // twice per timeout.
    if (!m_findAllTimer) {
        m_findAllTimer = new QTimer(this);
        m_findAllTimer->setInterval(5);
        connect(m_findAllTimer, &QTimer::timeout, this, &CFindReplaceDialog::OnFindAllTick);
    }
    m_findAllTimer->start();
}

void CFindReplaceDialog::OnFindAllTick()
{
    if (!m_findAll) return;
    bool done = false;
    // Files are taken even when the results window is gone. Otherwise the queue would fill, the
    // worker would wait and the run would never report done.
    const QList<CFindAllRun::FileMatches> files = m_findAll->Take(kFilesPerTick, &done);
    if (m_findAllResults) {
        for (const CFindAllRun::FileMatches& file : files) {
            for (const CFindAllRun::LineMatch& match : file.matches)
                m_findAllResults->AddResult(file.path, match.line, match.column, match.length, match.text);
            m_findAllCount += int(file.matches.size());
        }
    }
    if (done) EndFindAll(false);
}

void CFindReplaceDialog::EndFindAll(bool cancelled)
{
    if (!m_findAll) return;
    m_findAllTimer->stop();
    // Joins the worker; a cancelled one stops before its next file.
    if (cancelled) m_findAll->Cancel();
    m_findAll.reset();
    if (m_findAllResults) {
        if (cancelled) m_findAllResults->AppendLine(QStringLiteral("Search cancelled"));
        m_findAllResults->AppendLine(QStringLiteral("Matching Lines: ") + QString::number(m_findAllCount));
    }
    AddToHistory();
    QApplication::restoreOverrideCursor();
    buttonFindNext->setEnabled(true);
    buttonFindAll->setEnabled(true);
    // The run is already released, so closeEvent finds nothing to cancel. A cancelled run ends
    // from closeEvent or the destructor, where the dialog is going away already.
    if (!cancelled) close();
}
