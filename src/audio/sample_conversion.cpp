/*
 * Converts captured sample blocks to floats, and floats to 16-bit integers. A block is a variant,
 * so std::visit picks the ToFloat overload for the sample type it holds.
 */
#include "audio/sample_conversion.h"

namespace murmaline::audio {

namespace {

struct ToFloat {
    std::vector<float>& out;

    void operator()(std::span<float const> samples) const
    {
        out.resize(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            out[i] = std::isnan(samples[i]) ? 0.0f : samples[i];
    }
    // -32768 becomes slightly less than -1; f32_to_i16 clamps that, so it would come back as
    // -32767.
    void operator()(std::span<int16_t const> samples) const
    {
        out.resize(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            out[i] = i16_to_f32(samples[i]);
    }
    // The scaling moves the midpoint to zero: 0 becomes -1, 65535 becomes 1 and 32768 lands just
    // above 0.
    void operator()(std::span<uint16_t const> samples) const
    {
        out.resize(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            out[i] = u16_to_f32(samples[i]);
    }
};

}

void convert_to_f32(platform::RawSamples const& block, std::vector<float>& out)
{
    std::visit(ToFloat { out }, block);
}

void convert_to_i16(std::span<float const> samples, std::vector<int16_t>& out)
{
    out.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = f32_to_i16(samples[i]);
}

}
