#include "audio/library/StreamSeam.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

CStreamSeam::CStreamSeam(Sink sink)
    : m_sink(std::move(sink))
{
}

void CStreamSeam::Reconnect()
{
    m_held.clear();
    m_state = m_history.empty() ? State::Passing : State::Probing;
}

void CStreamSeam::Take(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    if (m_state == State::Passing) {
        Pass(data, size, false);
        return;
    }
    m_held.insert(m_held.end(), data, data + size);
    if (m_state == State::Following)
        Follow();
    else if (m_held.size() >= kProbeBytes)
        Locate(kProbeBytes);
}

void CStreamSeam::ConnectionEnded()
{
    if (m_state == State::Probing && !m_held.empty()) {
        // A connection that ended early: its bytes are dropped only when all of them are known.
        if (m_held.size() < kMinProbeBytes) {
            Break();
            return;
        }
        Locate(m_held.size());
    }
    if (m_state == State::Following) {
        // Every byte it gave repeated the last connection's: the next one is looked up afresh.
        m_held.clear();
        m_state = State::Probing;
    }
}

void CStreamSeam::Pass(const uint8_t* data, size_t size, bool breaks)
{
    m_history.insert(m_history.end(), data, data + size);
    if (m_history.size() > 2 * kHistoryBytes)
        m_history.erase(m_history.begin(), m_history.end() - std::ptrdiff_t(kHistoryBytes));
    m_sink(data, size, breaks);
}

// Looks for the first probeBytes held in the history; the last place where they occur is taken, so
// that a stretch the stream repeats (silence) is passed over as little as possible.
void CStreamSeam::Locate(size_t probeBytes)
{
    const auto probe = m_held.begin() + std::ptrdiff_t(probeBytes);
    const auto found = std::search(m_history.rbegin(), m_history.rend(),
        std::boyer_moore_horspool_searcher(std::make_reverse_iterator(probe), m_held.rend()));
    if (found == m_history.rend()) {
        Break();
        return;
    }
    m_from = size_t(found.base() - m_history.begin()) - probeBytes;
    m_checked = probeBytes;
    m_state = State::Following;
    Follow();
}

// The held bytes repeat the history from m_from on; once they reach past its end, the rest goes on
// as the continuation of what came before.
void CStreamSeam::Follow()
{
    const size_t overlap = m_history.size() - m_from;
    const size_t compared = std::min(m_held.size(), overlap);
    if (!std::equal(m_held.begin() + std::ptrdiff_t(m_checked), m_held.begin() + std::ptrdiff_t(compared),
            m_history.begin() + std::ptrdiff_t(m_from + m_checked))) {
        Break();
        return;
    }
    m_checked = compared;
    if (m_held.size() < overlap)
        return;
    std::vector<uint8_t> rest(m_held.begin() + std::ptrdiff_t(overlap), m_held.end());
    m_held.clear();
    m_state = State::Passing;
    if (!rest.empty())
        Pass(rest.data(), rest.size(), false);
}

void CStreamSeam::Break()
{
    std::vector<uint8_t> held;
    held.swap(m_held);
    m_state = State::Passing;
    if (!held.empty())
        Pass(held.data(), held.size(), true);
}
