/*
 * Parses RIFF/WAVE bytes into interleaved 16-bit samples and can mix them down to mono. The parser
 * walks the chunks in file order, remembers the latest format chunk and returns at the first data
 * chunk, so the format has to come before the data. Failures are returned as text.
 */
#include "audio/wav_reader.h"

#include "common/private_file.h"

#include <optional>

namespace murmaline::audio {

namespace {

constexpr uint16_t format_pcm = 1;
constexpr uint16_t format_extensible = 0xFFFE;

// Reads little-endian: the bytes 0x44 0xAC give 0xAC44, which is 44100. The casts to uint8_t keep
// a negative char from spreading its sign into the high byte. The caller must make sure that
// offset + 1 lies inside the view.
uint16_t read_u16(std::string_view bytes, size_t offset)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

uint32_t read_u32(std::string_view bytes, size_t offset)
{
    return static_cast<uint32_t>(read_u16(bytes, offset)) | static_cast<uint32_t>(read_u16(bytes, offset + 2)) << 16;
}

struct FormatChunk {
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits = 0;
};

std::expected<FormatChunk, std::string> parse_format(std::string_view chunk)
{
    if (chunk.size() < 16)
        return std::unexpected("format chunk too short");
    FormatChunk format { read_u16(chunk, 0), read_u16(chunk, 2), read_u32(chunk, 4), read_u16(chunk, 14) };
    // The extensible form names the real encoding in its sub-format GUID,
    // whose first two bytes are the plain format code.
    if (format.format == format_extensible && chunk.size() >= 26)
        format.format = read_u16(chunk, 24);
    // An extensible chunk shorter than 26 bytes still has the code 0xFFFE here and is refused.
    if (format.format != format_pcm || format.bits != 16)
        return std::unexpected("expected 16-bit PCM");
    if (format.channels == 0 || format.sample_rate == 0)
        return std::unexpected("invalid format chunk");
    return format;
}

}

std::vector<float> WavAudio::mono() const
{
    std::vector<float> result;
    if (channels == 0)
        return result;
    result.reserve(samples.size() / channels);
    // One division both averages the channels and scales to floats: a stereo frame of 32767 and 0
    // gives 0.5.
    float scale = static_cast<float>(channels) * 32767.0f;
    // An incomplete last frame is dropped, so five samples in two channels give two results.
    for (size_t frame = 0; frame + channels <= samples.size(); frame += channels) {
        float sum = 0.0f;
        for (size_t channel = 0; channel < channels; ++channel)
            sum += static_cast<float>(samples[frame + channel]);
        result.push_back(sum / scale);
    }
    return result;
}

std::expected<WavAudio, std::string> parse_wav(std::string_view bytes)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return std::unexpected("not a RIFF/WAVE file");
    std::optional<FormatChunk> format;
    size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        std::string_view id = bytes.substr(offset, 4);
        size_t size = read_u32(bytes, offset + 4);
        size_t body = offset + 8;
        // A chunk can claim more bytes than the file holds. The limit keeps reads in bounds and
        // lets a cut-off data chunk still yield the samples that are present.
        size_t available = std::min(size, bytes.size() - body);
        if (id == "fmt ") {
            auto parsed = parse_format(bytes.substr(body, available));
            if (!parsed)
                return std::unexpected(parsed.error());
            format = *parsed;
        } else if (id == "data") {
            if (!format)
                return std::unexpected("data chunk before format chunk");
            WavAudio audio { format->sample_rate, format->channels, {} };
            // An odd last byte is ignored.
            audio.samples.resize(available / 2);
            for (size_t i = 0; i < audio.samples.size(); ++i)
                audio.samples[i] = static_cast<int16_t>(read_u16(bytes, body + 2 * i));
            return audio;
        }
        // Chunks are padded to an even length.
        offset = body + size + (size & 1);
    }
    // The loop ends here once no full 8-byte chunk header is left.
    return std::unexpected(format ? "no data chunk" : "no format chunk");
}

std::expected<WavAudio, std::string> read_wav_file(std::filesystem::path const& path)
{
    auto bytes = common::read_file(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    return parse_wav(*bytes);
}

}
