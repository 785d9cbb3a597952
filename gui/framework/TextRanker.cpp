/*
 * Turns a list of texts into case-insensitive ranks in three phases: fold all texts into one
 * buffer, merge sort the text numbers by folded key, then number the distinct keys. Continue runs
 * the current phase and moves on when it reports completion; a phase that runs out of time returns
 * false with its position kept in members, so the next call picks up there. Start must precede
 * Continue, and TakeRanks is meant for after Continue has returned true.
 */
#include "gui/framework/TextRanker.h"

#include <algorithm>
#include <numeric>

namespace {

// Units of work between two looks at the clock: each costs well under a microsecond.
constexpr int kUnitsPerLook = 64;
// The runs the merge sort starts from, each sorted in one unit.
constexpr size_t kFirstRun = 16;

// Appends the text with every character replaced by its simple case folding.
void AppendCaseFolded(QString& to, const QString& text)
{
    const qsizetype size = text.size();
    const QChar* chars = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = chars[i].unicode();
        if (unit < 0x80) {
            // The ASCII range is folded by adding 32, so 'A' (65) becomes 'a' (97), without a
            // Unicode table lookup.
            to += QChar(unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && chars[i + 1].isLowSurrogate()) {
            // A surrogate pair is one character and must be folded as a whole; its halves have no
            // case of their own. An unpaired surrogate falls to the last branch.
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, chars[i + 1].unicode()));
            to += QChar(QChar::highSurrogate(folded));
            to += QChar(QChar::lowSurrogate(folded));
            ++i;
        } else {
            to += QChar(char16_t(QChar::toCaseFolded(char32_t(unit))));
        }
    }
}

} // namespace

void CTextRanker::Start(const QStringList& texts)
{
    // The list is kept as a member because folding may spread over several Continue calls.
    m_texts = texts;
    m_next = 0;
    m_folded.clear();
    m_spans.clear();
    m_spans.reserve(size_t(texts.size()));
    m_order.clear();
    m_merged.clear();
    m_ranks.clear();
    m_rank = 0;
    m_phase = EPhase::Fold;
}

bool CTextRanker::Continue(const std::function<bool()>& timeUp)
{
    while (m_phase != EPhase::Done) {
        bool phaseDone = false;
        if (m_phase == EPhase::Fold)
            phaseDone = FoldSome(timeUp);
        else if (m_phase == EPhase::Sort)
            phaseDone = SortSome(timeUp);
        else
            phaseDone = RankSome(timeUp);
        if (!phaseDone) return false;
    }
    return true;
}

std::vector<int> CTextRanker::TakeRanks()
{
    std::vector<int> ranks = std::move(m_ranks);
    // Start empties the buffers but leaves the phase at Fold, so Done is set afterwards to make
    // the ranker idle.
    Start({});
    m_phase = EPhase::Done;
    return ranks;
}

QStringView CTextRanker::Key(int text) const
{
    const auto& span = m_spans[size_t(text)];
    // The view points into m_folded and is valid only while that buffer is unchanged, which holds
    // during sorting and ranking.
    return QStringView(m_folded.constData() + span.first, span.second);
}

bool CTextRanker::FoldSome(const std::function<bool()>& timeUp)
{
    const qsizetype first = m_next;
    while (m_next < m_texts.size()) {
        // The clock is asked after every 64 texts of this call, and the m_next != first test
        // guarantees progress even if time is already up.
        if (timeUp && m_next != first && (m_next - first) % kUnitsPerLook == 0 && timeUp()) return false;
        const qsizetype start = m_folded.size();
        AppendCaseFolded(m_folded, m_texts.at(m_next++));
        // Offsets are stored, not pointers, because m_folded may reallocate as it grows.
        m_spans.emplace_back(start, m_folded.size() - start);
    }
    m_texts.clear();
    const size_t count = m_spans.size();
    m_order.resize(count);
    std::iota(m_order.begin(), m_order.end(), 0);
    m_merged.resize(count);
    m_width = 0; // the first runs are still to be sorted
    m_runStart = 0;
    m_phase = EPhase::Sort;
    return true;
}

bool CTextRanker::SortSome(const std::function<bool()>& timeUp)
{
    const auto less = [this](int a, int b) { return Key(a) < Key(b); };
    const size_t count = m_order.size();
    int units = 0;
    // Counts merged elements within this call and asks the clock at each 64th; with a null clock
    // it never stops.
    const auto stop = [&] { return timeUp && ++units % kUnitsPerLook == 0 && timeUp(); };
    if (m_width == 0) {
        while (m_runStart < count) {
            const size_t end = std::min(count, m_runStart + kFirstRun);
            std::sort(m_order.begin() + qsizetype(m_runStart), m_order.begin() + qsizetype(end), less);
            // The position advances before the clock is asked, so a resumed call starts with the
            // next run.
            m_runStart = end;
            if (m_runStart < count && timeUp && timeUp()) return false;
        }
        m_width = kFirstRun;
        m_runStart = 0;
        m_merging = false;
    }
    // With 40 texts the first runs are 0-15, 16-31 and 32-39. Width 16 merges the first two and
    // copies the third, width 32 merges 0-31 with 32-39, and width 64 ends the loop.
    while (m_width < count) {
        while (m_runStart < count) {
            const size_t mid = std::min(count, m_runStart + m_width);
            const size_t end = std::min(count, m_runStart + 2 * m_width);
            // A merge interrupted earlier keeps its cursors; resetting them here would write
            // elements already merged a second time.
            if (!m_merging) {
                m_left = m_runStart;
                m_right = mid;
                m_out = m_runStart;
                m_merging = true;
            }
            while (m_out < end) {
                // Stable: the left run's element first among equals.
                if (m_right >= end || (m_left < mid && !less(m_order[m_right], m_order[m_left])))
                    m_merged[m_out++] = m_order[m_left++];
                else
                    m_merged[m_out++] = m_order[m_right++];
                if (m_out < end && stop()) return false;
            }
            m_runStart = end;
            m_merging = false;
        }
        // The finished pass becomes the input of the next one, and the old input serves as scratch
        // space.
        m_order.swap(m_merged);
        m_width *= 2;
        m_runStart = 0;
    }
    m_merged.clear();
    m_ranks.assign(count, 0);
    m_next = 0;
    m_phase = EPhase::Rank;
    return true;
}

bool CTextRanker::RankSome(const std::function<bool()>& timeUp)
{
    const qsizetype count = qsizetype(m_order.size());
    const qsizetype first = m_next;
    while (m_next < count) {
        if (timeUp && m_next != first && (m_next - first) % kUnitsPerLook == 0 && timeUp()) return false;
        const size_t i = size_t(m_next++);
        // The rank rises only where the key differs from its sorted predecessor. For "b", "A", "a"
        // the order is 1, 2, 0, giving ranks 1, 0, 0 in text order. m_rank is a member so that
        // numbering continues across calls.
        if (i > 0 && Key(m_order[i]) != Key(m_order[i - 1])) ++m_rank;
        m_ranks[size_t(m_order[i])] = m_rank;
    }
    m_order.clear();
    m_spans.clear();
    m_folded.clear();
    m_phase = EPhase::Done;
    return true;
}
