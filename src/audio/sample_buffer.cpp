/*
 * Queues float samples between a thread that appends and one that takes. Samples enter at the back
 * of one vector and leave when the read offset m_read moves on, so the waiting ones lie between
 * m_read and the end. Every method holds the mutex while it touches either of the two.
 */
#include "audio/sample_buffer.h"

#include <algorithm>

namespace murmaline::audio {

namespace {

// Below this many taken samples the front is not worth compacting.
constexpr size_t compact_threshold = 1 << 16;

}

void SampleBuffer::append(std::span<float const> samples)
{
    std::lock_guard lock(m_mutex);
    m_samples.insert(m_samples.end(), samples.begin(), samples.end());
}

SampleBuffer::TakeStatus SampleBuffer::try_take(size_t max_samples, std::vector<float>& out)
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return TakeStatus::Busy;
    size_t count = std::min(max_samples, m_samples.size() - m_read);
    auto first = m_samples.begin() + static_cast<std::ptrdiff_t>(m_read);
    out.assign(first, first + static_cast<std::ptrdiff_t>(count));
    m_read += count;
    if (m_read == m_samples.size()) {
        m_samples.clear();
        m_read = 0;
    } else if (m_read >= compact_threshold && m_read * 2 >= m_samples.size()) {
        // Waiting until the taken part is at least half of the vector bounds the shift by the
        // number of samples already taken: with 70000 of 100000 taken, 30000 move.
        m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<std::ptrdiff_t>(m_read));
        m_read = 0;
    }
    return TakeStatus::Taken;
}

size_t SampleBuffer::size() const
{
    std::lock_guard lock(m_mutex);
    return m_samples.size() - m_read;
}

std::vector<float> SampleBuffer::take_all()
{
    std::lock_guard lock(m_mutex);
    std::vector<float> result(m_samples.begin() + static_cast<std::ptrdiff_t>(m_read), m_samples.end());
    m_samples.clear();
    m_read = 0;
    return result;
}

}
