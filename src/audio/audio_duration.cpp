#include "audio/audio_duration.h"

#include "common/text.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace murmaline::audio {

namespace {

uint32_t little_endian_32(std::array<char, 8> const& bytes, size_t offset)
{
    uint32_t value = 0;
    for (size_t index = 0; index < 4; ++index)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + index])) << (8 * index);
    return value;
}

struct WavFormat {
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits_per_sample = 0;
};

std::optional<WavFormat> read_format_chunk(std::istream& stream, uint32_t size)
{
    if (size < 16)
        return std::nullopt;
    std::array<unsigned char, 16> bytes {};
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
        return std::nullopt;
    WavFormat format;
    format.channels = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    format.sample_rate = static_cast<uint32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24);
    format.bits_per_sample = static_cast<uint16_t>(bytes[14] | bytes[15] << 8);
    stream.seekg(static_cast<std::streamoff>(size - 16 + (size & 1)), std::ios::cur);
    return format;
}

std::string av_error_text(int code)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text {};
    if (av_strerror(code, text.data(), text.size()) < 0)
        return "error " + std::to_string(code);
    return text.data();
}

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatContextDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// libavformat reports what it skips on standard error; the caller gets the
// failures as values instead.
void quiet_libav_logging()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The largest end (timestamp plus duration) of the stream's packets, read up
// to the end of the file, in the stream's time base.
std::expected<int64_t, AudioError> last_packet_end(AVFormatContext* context, int stream_index)
{
    Packet packet(av_packet_alloc());
    if (!packet)
        return std::unexpected(AudioError::metadata("out of memory"));
    int64_t end = 0;
    while (true) {
        int code = av_read_frame(context, packet.get());
        if (code == AVERROR_EOF)
            return end;
        if (code < 0)
            return std::unexpected(AudioError::metadata(av_error_text(code)));
        if (packet->stream_index == stream_index && packet->pts != AV_NOPTS_VALUE)
            end = std::max(end, packet->pts + std::max<int64_t>(packet->duration, 0));
        av_packet_unref(packet.get());
    }
}

std::expected<double, AudioError> probed_duration(std::filesystem::path const& path)
{
    quiet_libav_logging();
    AVFormatContext* opened = nullptr;
    // Without a forced format libavformat scores the content and the name's
    // extension together.
    if (int code = avformat_open_input(&opened, path.c_str(), nullptr, nullptr); code < 0)
        return std::unexpected(AudioError::metadata(av_error_text(code)));
    FormatContext context(opened);
    int index = av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0 && avformat_find_stream_info(context.get(), nullptr) >= 0)
        index = av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return std::unexpected(AudioError::metadata("no default audio track"));
    AVStream const* stream = context->streams[index];
    AVRational time_base = stream->time_base;
    if (time_base.num <= 0 || time_base.den <= 0) {
        int rate = stream->codecpar ? stream->codecpar->sample_rate : 0;
        if (rate <= 0)
            return std::unexpected(AudioError::metadata("duration unavailable"));
        time_base = AVRational { 1, rate };
    }
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return static_cast<double>(stream->duration) * av_q2d(time_base);
    auto end = last_packet_end(context.get(), index);
    if (!end)
        return std::unexpected(end.error());
    return static_cast<double>(*end) * av_q2d(time_base);
}

bool has_wav_extension(std::filesystem::path const& path)
{
    std::string extension = common::ascii_lower(path.extension().string());
    return extension == ".wav" || extension == ".wave";
}

}

std::optional<double> wav_header_duration(std::istream& stream, uint64_t stream_size)
{
    std::array<char, 8> chunk {};
    std::array<char, 4> wave {};
    if (!stream.read(chunk.data(), chunk.size()) || std::memcmp(chunk.data(), "RIFF", 4) != 0)
        return std::nullopt;
    if (!stream.read(wave.data(), wave.size()) || std::memcmp(wave.data(), "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<WavFormat> format;
    while (stream.read(chunk.data(), chunk.size())) {
        uint32_t size = little_endian_32(chunk, 4);
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
            format = read_format_chunk(stream, size);
            if (!format)
                return std::nullopt;
            continue;
        }
        if (std::memcmp(chunk.data(), "data", 4) == 0) {
            if (!format || format->sample_rate == 0 || format->channels == 0 || format->bits_per_sample == 0)
                return std::nullopt;
            auto position = static_cast<uint64_t>(stream.tellg());
            uint64_t available = stream_size > position ? stream_size - position : 0;
            uint64_t bytes = std::min<uint64_t>(size, available);
            uint64_t frame_bytes = static_cast<uint64_t>(format->channels) * ((format->bits_per_sample + 7u) / 8u);
            return static_cast<double>(bytes / frame_bytes) / static_cast<double>(format->sample_rate);
        }
        stream.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
    return std::nullopt;
}

std::expected<double, AudioError> audio_duration_seconds(std::filesystem::path const& path)
{
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error)
        return std::unexpected(AudioError::metadata(error.message()));
    if (!std::filesystem::is_regular_file(status))
        return std::unexpected(AudioError::metadata("not a regular file"));
    if (has_wav_extension(path)) {
        std::ifstream file(path, std::ios::binary);
        uint64_t size = std::filesystem::file_size(path, error);
        if (file && !error)
            if (auto seconds = wav_header_duration(file, size))
                return *seconds;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::unexpected(AudioError::metadata(std::strerror(errno)));
    return probed_duration(path);
}

}
