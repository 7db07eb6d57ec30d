#include "audio/linear_resampler.h"

#include <algorithm>

namespace murmaline::audio {

LinearResampler::LinearResampler(uint32_t input_rate, uint32_t output_rate)
    : m_input_rate(std::max<uint32_t>(input_rate, 1))
    , m_output_rate(std::max<uint32_t>(output_rate, 1))
    , m_step(static_cast<double>(m_input_rate) / static_cast<double>(m_output_rate))
{
}

void LinearResampler::process(std::span<float const> block, std::vector<float>& out)
{
    out.clear();
    if (m_input_rate == m_output_rate) {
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
    m_position = 0;
}

void LinearResampler::interpolate(std::vector<float>& out)
{
    uint64_t const length = m_pending.size();
    auto const scale = static_cast<float>(m_output_rate);
    while (m_position + m_output_rate < length * m_output_rate) {
        uint64_t index = m_position / m_output_rate;
        float fraction = static_cast<float>(m_position % m_output_rate) / scale;
        float current = m_pending[index];
        out.push_back(current + (m_pending[index + 1] - current) * fraction);
        m_position += m_input_rate;
    }
    uint64_t consumed = m_position / m_output_rate;
    if (consumed > 0) {
        uint64_t removed = std::min(consumed, length);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(removed));
        // When the position has run past every pending sample, the rest of
        // the step carries over into the next block; dropping it would shift
        // the output at every such block boundary.
        m_position -= removed * m_output_rate;
    }
}

}
