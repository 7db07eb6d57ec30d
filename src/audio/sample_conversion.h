#pragma once

// Conversions between the sample formats of the audio system and the float
// samples the capture keeps, and from floats to the 16-bit integers the
// encoders take.

#include "platform/audio_host.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace murmaline::audio {

inline float i16_to_f32(int16_t value) { return static_cast<float>(value) / 32767.0f; }
inline float u16_to_f32(uint16_t value) { return static_cast<float>(value) / 65535.0f * 2.0f - 1.0f; }

// Clamped to [-1, 1], scaled by 32767 and truncated toward zero. A NaN
// (a broken device or a bad division upstream) becomes silence.
inline int16_t f32_to_i16(float value)
{
    if (std::isnan(value))
        return 0;
    float clamped = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
    return static_cast<int16_t>(clamped * 32767.0f);
}

// `out` receives the block as floats (its content replaced); NaN values of a
// float stream become 0.
void convert_to_f32(platform::RawSamples const& block, std::vector<float>& out);

void convert_to_i16(std::span<float const> samples, std::vector<int16_t>& out);

}
