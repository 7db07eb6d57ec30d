/*
 * Averages interleaved channels into one, keeping an incomplete trailing frame between calls so
 * that block boundaries need not fall on frame boundaries.
 */
#include "audio/channel_mixer.h"

namespace murmaline::audio {

ChannelMixer::ChannelMixer(uint16_t channels)
    : m_channels(channels)
{
}

void ChannelMixer::mix(std::span<float const> interleaved, std::vector<float>& out)
{
    // This also covers a channel count of 0, so the divisions below never see zero.
    if (m_channels < 2) {
        out.assign(interleaved.begin(), interleaved.end());
        return;
    }
    size_t const channels = m_channels;
    out.clear();
    size_t index = 0;
    // First complete the frame left over from the previous block.
    if (!m_pending.empty()) {
        while (m_pending.size() < channels && index < interleaved.size())
            m_pending.push_back(interleaved[index++]);
        // The block was too short to finish the frame: `out` stays empty and the samples keep
        // waiting.
        if (m_pending.size() < channels)
            return;
        float sum = 0.0f;
        for (float sample : m_pending)
            sum += sample;
        out.push_back(sum / static_cast<float>(channels));
        m_pending.clear();
    }
    size_t frames = (interleaved.size() - index) / channels;
    out.reserve(out.size() + frames);
    float const divisor = static_cast<float>(channels);
    for (size_t frame = 0; frame < frames; ++frame, index += channels) {
        float sum = 0.0f;
        for (size_t channel = 0; channel < channels; ++channel)
            sum += interleaved[index + channel];
        out.push_back(sum / divisor);
    }
    // Fewer than `channels` samples remain here. In stereo, a block of 5 gives 2 mono samples and
    // keeps 1 back.
    m_pending.assign(interleaved.begin() + static_cast<std::ptrdiff_t>(index), interleaved.end());
}

}
