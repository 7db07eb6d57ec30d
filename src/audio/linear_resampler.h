#pragma once

// Converts a mono stream from the capture rate to the target rate by linear
// interpolation, block by block, with the same output however the input is
// split into blocks. The read position is kept as an exact fraction (in
// units of 1 / target rate input samples), so it neither drifts over a long
// recording nor depends on the block boundaries.

#include <cstdint>
#include <span>
#include <vector>

namespace murmaline::audio {

class LinearResampler {
public:
    LinearResampler(uint32_t input_rate, uint32_t output_rate);

    // Appends the resampled block to `out` (after clearing it).
    void process(std::span<float const> block, std::vector<float>& out);
    // The samples still held back at the end of the stream.
    void flush(std::vector<float>& out);

    double step() const { return m_step; }

private:
    void interpolate(std::vector<float>& out);

    std::vector<float> m_pending;
    uint64_t m_input_rate;
    uint64_t m_output_rate;
    // The read position relative to the first pending sample, in units of
    // 1 / m_output_rate input samples.
    uint64_t m_position = 0;
    double m_step;
};

}
