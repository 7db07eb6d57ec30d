/*
 * Finds the playing time of a file through one open descriptor. A name ending in .wav or .wave has
 * its RIFF chunks walked first; when that yields nothing, or for another extension, the media
 * prober gets the same descriptor. The walk reads with pread at explicit offsets, so it leaves the
 * file position unmoved for the prober.
 */
#include "audio/audio_duration.h"

#include "audio/media_probe.h"
#include "common/regular_file.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace murmaline::audio {

namespace {

// Puts the lowest byte first. The count must be at most 4, since a larger one would shift past the
// 32 bits. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
uint32_t little_endian(unsigned char const* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t index = 0; index < count; ++index)
        value |= static_cast<uint32_t>(bytes[index]) << (8 * index);
    return value;
}

// Fills the whole buffer or fails. Short reads are continued and interrupted calls repeated, while
// end of file counts as failure, which is what ends the chunk walk below.
bool read_at(int fd, uint64_t offset, unsigned char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t count = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

struct WavFormat {
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t bits_per_sample = 0;
};

bool has_wav_extension(std::filesystem::path const& path)
{
    std::string extension = common::ascii_lower(path.extension().string());
    return extension == ".wav" || extension == ".wave";
}

}

std::optional<double> wav_header_duration(int fd, uint64_t file_size)
{
    std::array<unsigned char, 12> riff {};
    if (!read_at(fd, 0, riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<WavFormat> format;
    uint64_t offset = riff.size();
    std::array<unsigned char, 8> chunk {};
    while (read_at(fd, offset, chunk.data(), chunk.size())) {
        uint32_t size = little_endian(chunk.data() + 4, 4);
        // The 64-bit sum cannot wrap for a chunk size near 4 GiB, so each step moves at least 8
        // bytes forward and the loop ends.
        uint64_t body = offset + chunk.size();
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
            std::array<unsigned char, 16> fields {};
            if (size < fields.size() || !read_at(fd, body, fields.data(), fields.size()))
                return std::nullopt;
            format = WavFormat { little_endian(fields.data() + 2, 2), little_endian(fields.data() + 4, 4), little_endian(fields.data() + 14, 2) };
        } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
            // A data chunk met before any fmt chunk gives no result, and the zero checks keep the
            // two divisions below valid.
            if (!format || format->sample_rate == 0 || format->channels == 0 || format->bits_per_sample == 0)
                return std::nullopt;
            uint64_t bytes = std::min<uint64_t>(size, file_size > body ? file_size - body : 0);
            // A sample takes whole bytes, so 12 bits round up to 2. Stereo at 16 bits makes 4
            // bytes a frame; 176400 bytes at 44100 Hz are then 44100 frames, or 1.0 second.
            uint64_t frame_bytes = static_cast<uint64_t>(format->channels) * ((format->bits_per_sample + 7) / 8);
            return static_cast<double>(bytes / frame_bytes) / static_cast<double>(format->sample_rate);
        }
        // Chunks are padded to an even size.
        offset = body + size + (size & 1);
    }
    return std::nullopt;
}

std::expected<double, AudioError> audio_duration_seconds(std::filesystem::path const& path)
{
    auto file = common::open_regular_file(path);
    if (!file)
        return std::unexpected(AudioError::metadata(file.error()));
    if (has_wav_extension(path))
        if (auto seconds = wav_header_duration(file->fd.get(), file->size))
            return *seconds;
    return probe_audio_duration(file->fd.get(), path.filename().string());
}

}
