// The media prober module: libavformat behind one C entry point, so that
// the program maps the library only once a file is transcribed.

#include "audio/media_probe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unistd.h>

namespace murmaline::audio {

namespace {

constexpr int io_buffer_size = 64 * 1024;

// Demuxers of media files; playlist and concatenation formats, which open
// further files or addresses named inside the file, are left out.
constexpr char const* media_formats = "wav,w64,mp3,ogg,flac,mov,mp4,m4a,3gp,matroska,webm,aac,amr,aiff,caf,au,asf,wv,ape,mpeg,mpegts,tta,voc,dts,ac3,eac3,"
                                      "opus,spdif,xwma,rm,avi,flv,amrnb,amrwb,gsm,mpc,mpc8,shn,tak,truehd,mlp";

// av_strerror returns a negative value when it has no text for the code; the number is reported
// then.
std::string av_error_text(int code)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text {};
    if (av_strerror(code, text.data(), text.size()) < 0)
        return "error " + std::to_string(code);
    return text.data();
}

// libavformat reports what it skips on standard error; callers get the
// failures as values instead.
void quiet_libav_logging()
{
    // The log level is global to libavutil, so setting it once covers every later probe.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Read callback of the I/O context; `opaque` is the address of the descriptor held in `probe`. A
// read interrupted by a signal is repeated, not reported as a failure.
int read_fd(void* opaque, uint8_t* buffer, int size)
{
    int fd = *static_cast<int*>(opaque);
    ssize_t count;
    do
        count = ::read(fd, buffer, static_cast<size_t>(size));
    while (count < 0 && errno == EINTR);
    if (count < 0)
        return AVERROR(errno);
    // libavformat expects the end of the file as AVERROR_EOF, not as a count of 0.
    if (count == 0)
        return AVERROR_EOF;
    return static_cast<int>(count);
}

int64_t seek_fd(void* opaque, int64_t offset, int whence)
{
    int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE asks for the file's size, not for a move, so the offset is put back after
    // measuring; otherwise the next read would start at the end.
    if (whence & AVSEEK_SIZE) {
        off_t here = ::lseek(fd, 0, SEEK_CUR);
        off_t end = ::lseek(fd, 0, SEEK_END);
        if (here < 0 || end < 0 || ::lseek(fd, here, SEEK_SET) < 0)
            return AVERROR(errno);
        return end;
    }
    // AVSEEK_FORCE is a libavformat flag that lseek does not know, so it is masked out to leave a
    // plain SEEK_ value.
    off_t position = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : position;
}

// avio_context_free does not free the buffer, so that goes first. It is taken from the context
// because libavformat may have replaced the one passed in at creation.
struct IoContextDeleter {
    void operator()(AVIOContext* io) const
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
using IoContext = std::unique_ptr<AVIOContext, IoContextDeleter>;

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatContextDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// The largest end (timestamp plus duration) of the track's packets, read up
// to the end of the file, in the track's time base.
std::expected<int64_t, std::string> last_packet_end(AVFormatContext* context, int stream_index)
{
    Packet packet(av_packet_alloc());
    if (!packet)
        return std::unexpected(std::string("out of memory"));
    int64_t end = 0;
    while (true) {
        int code = av_read_frame(context, packet.get());
        if (code == AVERROR_EOF)
            return end;
        if (code < 0)
            return std::unexpected(av_error_text(code));
        // Packets can arrive out of presentation order, hence the maximum and not the last value.
        // With ends of 1920, 3840 and 2880 the result is 3840. Packets of other tracks or without
        // a timestamp are skipped, and a track with none that count gives 0.
        if (packet->stream_index == stream_index && packet->pts != AV_NOPTS_VALUE)
            end = std::max(end, packet->pts + std::max<int64_t>(packet->duration, 0));
        // av_read_frame does not release what the packet held before, so each round must.
        av_packet_unref(packet.get());
    }
}

std::expected<double, std::string> track_duration(AVFormatContext* context)
{
    int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Some containers reveal their tracks only once packets are read. That scan costs more, so it
    // runs only when the first lookup finds no audio.
    if (index < 0 && avformat_find_stream_info(context, nullptr) >= 0)
        index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return std::unexpected(std::string("no default audio track"));
    AVStream const* stream = context->streams[index];
    AVRational time_base = stream->time_base;
    // Without a usable time base one tick is taken as one sample: at 48000 Hz, 96000 ticks are 2
    // seconds.
    if (time_base.num <= 0 || time_base.den <= 0) {
        int rate = stream->codecpar ? stream->codecpar->sample_rate : 0;
        if (rate <= 0)
            return std::unexpected(std::string("duration unavailable"));
        time_base = AVRational { 1, rate };
    }
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return static_cast<double>(stream->duration) * av_q2d(time_base);
    auto end = last_packet_end(context, index);
    if (!end)
        return std::unexpected(end.error());
    return static_cast<double>(*end) * av_q2d(time_base);
}

std::expected<double, std::string> probe(int fd, char const* name_hint)
{
    quiet_libav_logging();
    // The descriptor may arrive at any offset, so probing starts from the beginning. An input that
    // cannot seek, such as a pipe, fails here. The offset is not restored afterwards.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return std::unexpected(av_error_text(AVERROR(errno)));
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
    if (!buffer)
        return std::unexpected(std::string("out of memory"));
    // The descriptor outlives the I/O context: both end in this call.
    int descriptor = fd;
    IoContext io(avio_alloc_context(buffer, io_buffer_size, 0, &descriptor, &read_fd, nullptr, &seek_fd));
    if (!io) {
        // The buffer belongs to the I/O context only once that exists; until then it must be freed
        // by hand.
        av_free(buffer);
        return std::unexpected(std::string("out of memory"));
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return std::unexpected(std::string("out of memory"));
    opened->pb = io.get();
    // Marks `pb` as the caller's, so closing the format context leaves it for `io` to free.
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", media_formats, 0);
    // No protocol has this name, so libavformat cannot open anything by address; the file itself
    // is read through `pb`.
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // On failure the context is freed by libavformat.
    int code = avformat_open_input(&opened, name_hint, nullptr, &options);
    av_dict_free(&options);
    if (code < 0)
        return std::unexpected(av_error_text(code));
    // Declared after `io` and so destroyed before it: the demuxer closes while its I/O context
    // still exists.
    FormatContext context(opened);
    return track_duration(context.get());
}

}

}

// No exception type or C++ object crosses this boundary by design of the signature: the outcome is
// 1 or 0, and `*seconds` is written only on success. A null `name_hint` counts as an empty one.
extern "C" __attribute__((visibility("default"))) int murmaline_probe_audio_duration(int fd, char const* name_hint, double* seconds, char* error, size_t error_size)
{
    auto probed = murmaline::audio::probe(fd, name_hint ? name_hint : "");
    if (probed) {
        *seconds = *probed;
        return 1;
    }
    if (error && error_size > 0) {
        // One byte stays reserved for the terminator: a 512-byte buffer takes at most 511 bytes of
        // text.
        size_t length = std::min(probed.error().size(), error_size - 1);
        std::memcpy(error, probed.error().data(), length);
        error[length] = '\0';
    }
    return 0;
}

// The program finds this function by name at run time, where no compiler compares the types; a
// changed signature fails to build here instead.
static_assert(std::is_same_v<decltype(murmaline_probe_audio_duration), murmaline::audio::ProbeAudioDurationFunction>);
