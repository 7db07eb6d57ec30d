#pragma once

// Mixes interleaved frames down to mono by averaging the channels. Samples
// of a frame split across blocks wait for the rest of the frame.

#include <cstdint>
#include <span>
#include <vector>

namespace murmaline::audio {

class ChannelMixer {
public:
    explicit ChannelMixer(uint16_t channels);

    // `out` receives one sample per complete frame (its content replaced).
    // With fewer than two channels the block passes through unchanged.
    void mix(std::span<float const> interleaved, std::vector<float>& out);

private:
    uint16_t m_channels;
    std::vector<float> m_pending;
};

}
