#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// Ranks texts compared case-insensitively (equal texts rank alike), in parts when asked: each
// Continue call works until the caller's clock says its time is up and resumes where it stopped.
// The ranks are the same however the work was split. GUI thread only.
class CTextRanker
{
public:
    // Drops any ranking under way and starts on these texts.
    void Start(const QStringList& texts);
    // Works until timeUp returns true (asked between small units of work; at least one unit is
    // done per call) or the ranks are complete; true once they are. A null timeUp works to the end.
    bool Continue(const std::function<bool()>& timeUp);
    bool IsDone() const { return m_phase == EPhase::Done; }
    // The ranks once done, and the ranker emptied.
    std::vector<int> TakeRanks();

private:
    enum class EPhase
    {
        Fold,
        Sort,
        Rank,
        Done
    };

    QStringView Key(int text) const;
    bool FoldSome(const std::function<bool()>& timeUp);
    bool SortSome(const std::function<bool()>& timeUp);
    bool RankSome(const std::function<bool()>& timeUp);

    EPhase m_phase = EPhase::Done;
    QStringList m_texts;
    qsizetype m_next = 0;
    // The texts case-folded one after the other into one buffer: they then compare as plain texts.
    QString m_folded;
    std::vector<std::pair<qsizetype, qsizetype>> m_spans; // start and length in the buffer
    // A bottom-up merge sort of the text numbers by key, resumable at any element: runs of m_width
    // are merged pairwise from m_order into m_merged.
    std::vector<int> m_order;
    std::vector<int> m_merged;
    size_t m_width = 0;
    size_t m_runStart = 0;
    size_t m_left = 0;
    size_t m_right = 0;
    size_t m_out = 0;
    bool m_merging = false; // m_left, m_right and m_out hold a merge under way
    int m_rank = 0;
    std::vector<int> m_ranks;
};
