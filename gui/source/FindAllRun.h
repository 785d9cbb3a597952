#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// One Find All over a list of files: a worker thread reads each file in list order and finds the
// first match of the pattern in each of its lines, staying at most a given number of files ahead
// of the thread that takes the results. Destroying the run cancels and joins the worker.
class CFindAllRun
{
public:
    struct LineMatch
    {
        int line = 0;   // 1-based
        int column = 0; // 0-based
        int length = 0;
        QString text; // the line without its line end
    };
    struct FileMatches
    {
        QString path;
        QList<LineMatch> matches;
    };

    CFindAllRun(const QStringList& files, const QRegularExpression& pattern, int maxQueued);
    ~CFindAllRun();
    CFindAllRun(const CFindAllRun&) = delete;
    CFindAllRun& operator=(const CFindAllRun&) = delete;

    // The lines of the text (split at "\n", a final "\r" dropped, the text after the last break a
    // line when not empty) with the first match of the pattern in each.
    static QList<LineMatch> MatchLines(const QString& text, const QRegularExpression& pattern);

    // Any thread: the worker stops before its next file and never waits again.
    void Cancel();
    // Up to count files in list order; done is set once the worker has ended and all were taken.
    QList<FileMatches> Take(int count, bool* done);

private:
    void Run();

    const QStringList m_files;
    const QRegularExpression m_pattern;
    const int m_maxQueued;
    std::mutex m_mutex;
    std::condition_variable m_space;
    std::deque<FileMatches> m_ready; // guarded by m_mutex
    bool m_finished = false;         // guarded by m_mutex
    std::atomic<bool> m_cancel{false};
    std::thread m_thread; // started last, after every member it uses
};
