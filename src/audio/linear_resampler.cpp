#include "audio/linear_resampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmaline::audio {

LinearResampler::LinearResampler(uint32_t input_rate, uint32_t output_rate)
    : m_step(static_cast<double>(input_rate) / static_cast<double>(std::max<uint32_t>(output_rate, 1)))
{
}

void LinearResampler::process(std::span<float const> block, std::vector<float>& out)
{
    out.clear();
    if (std::fabs(m_step - 1.0) < std::numeric_limits<double>::epsilon()) {
        out.swap(m_pending);
        m_pending.clear();
        out.insert(out.end(), block.begin(), block.end());
        return;
    }
    m_pending.insert(m_pending.end(), block.begin(), block.end());
    interpolate(out);
}

void LinearResampler::flush(std::vector<float>& out)
{
    out.clear();
    if (m_pending.empty())
        return;
    // A lone sample has no neighbour to interpolate towards; repeating it
    // lets it come out once.
    if (m_pending.size() == 1)
        m_pending.push_back(m_pending.front());
    interpolate(out);
    m_pending.clear();
    m_position = 0.0;
}

void LinearResampler::interpolate(std::vector<float>& out)
{
    size_t const length = m_pending.size();
    while (m_position + 1.0 < static_cast<double>(length)) {
        auto index = static_cast<size_t>(m_position);
        auto fraction = static_cast<float>(m_position - static_cast<double>(index));
        float current = m_pending[index];
        out.push_back(current + (m_pending[index + 1] - current) * fraction);
        m_position += m_step;
    }
    auto consumed = static_cast<size_t>(std::floor(m_position));
    if (consumed > 0) {
        size_t removed = std::min(consumed, length);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(removed));
        // When the position has run past every pending sample, the rest of
        // the step carries over into the next block; dropping it would shift
        // the output by a fraction of a step at every such block boundary.
        m_position = std::max(0.0, m_position - static_cast<double>(removed));
    }
}

}
