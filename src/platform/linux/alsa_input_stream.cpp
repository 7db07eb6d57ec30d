/*
 * Captures audio from an ALSA device on a thread of its own. open configures and starts the PCM,
 * then the constructor launches the reader thread, which alternates between waiting for data and
 * reading at most one period into a shared block that deliver hands to the data callback. Errors
 * go to the error callback, and recover decides whether reading continues. Destruction sets the
 * stop flag, wakes the thread, lets it drain what is left and joins it before the PCM is dropped.
 * Both callbacks therefore run on the reader thread and must not destroy the stream.
 */
#include "platform/linux/alsa_input_stream.h"

#include "common/command_runner.h"
#include "common/panic.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace murmaline::platform {

namespace {

// Short periods keep the level meter lively and the unread tail at a stop
// small; the buffer rides out a busy machine.
constexpr unsigned period_time_us = 20'000;
// Ten periods: at 48000 Hz the buffer holds 9600 frames and a period 960, if the device accepts
// these times.
constexpr unsigned buffer_time_us = 200'000;

snd_pcm_format_t alsa_format(SampleFormat format)
{
    switch (format) {
    case SampleFormat::F32:
        return SND_PCM_FORMAT_FLOAT_LE;
    case SampleFormat::I16:
        return SND_PCM_FORMAT_S16_LE;
    case SampleFormat::U16:
        return SND_PCM_FORMAT_U16_LE;
    case SampleFormat::Other:
        break;
    }
    // Marks a format that open refuses before it touches the device.
    return SND_PCM_FORMAT_UNKNOWN;
}

size_t sample_bytes(SampleFormat format)
{
    return format == SampleFormat::F32 ? 4 : 2;
}

// The hardware configuration of the stream: interleaved, the exact format,
// channel count and rate, and periods near 20 ms.
std::expected<snd_pcm_uframes_t, std::string> configure(snd_pcm_t* pcm, StreamConfig const& config)
{
    auto params = alsa::hw_params_any(pcm);
    if (!params)
        return std::unexpected(params.error());
    auto* p = params->get();
    int result = snd_pcm_hw_params_set_access(pcm, p, SND_PCM_ACCESS_RW_INTERLEAVED);
    // Each step runs only if the one before succeeded, so result keeps the first error.
    if (result >= 0)
        result = snd_pcm_hw_params_set_format(pcm, p, alsa_format(config.format));
    if (result >= 0)
        result = snd_pcm_hw_params_set_channels(pcm, p, config.channels);
    // The final 0 demands exactly this rate; a device that lacks it fails here instead of
    // delivering another rate unnoticed.
    if (result >= 0)
        result = snd_pcm_hw_params_set_rate(pcm, p, config.sample_rate, 0);
    if (result < 0)
        return std::unexpected(alsa::error_text(result));
    unsigned buffer_time = buffer_time_us, period_time = period_time_us;
    // The two times are wishes, so their results are not checked. The period actually granted is
    // read back below.
    snd_pcm_hw_params_set_buffer_time_near(pcm, p, &buffer_time, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, p, &period_time, nullptr);
    if (result = snd_pcm_hw_params(pcm, p); result < 0)
        return std::unexpected(alsa::error_text(result));
    snd_pcm_uframes_t period = 0;
    int direction = 0;
    // The period sizes the read block and must not be zero. The fallback is 20 ms, 960 frames at
    // 48000 Hz, and at least one frame.
    if (snd_pcm_hw_params_get_period_size(p, &period, &direction) < 0 || period == 0)
        period = std::max<snd_pcm_uframes_t>(1, config.sample_rate / 50);
    return period;
}

}

std::expected<std::unique_ptr<InputStream>, std::string> AlsaInputStream::open(
    std::string const& id, StreamConfig const& config, DataCallback on_data, StreamErrorCallback on_error)
{
    if (alsa_format(config.format) == SND_PCM_FORMAT_UNKNOWN || config.channels == 0)
        return std::unexpected("unsupported stream configuration");
    auto pcm = alsa::open_capture(id);
    if (!pcm)
        return std::unexpected(pcm.error());
    auto period = configure(pcm->get(), config);
    if (!period)
        return std::unexpected(period.error());
    // Never read back, so once written it stays readable and every later poll returns at once.
    common::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid())
        return std::unexpected(common::os_error_text(errno));
    if (int result = snd_pcm_prepare(pcm->get()); result < 0)
        return std::unexpected(alsa::error_text(result));
    // Capture has to be started explicitly, because the reader polls for data before its first
    // read.
    if (int result = snd_pcm_start(pcm->get()); result < 0)
        return std::unexpected(alsa::error_text(result));
    return std::make_unique<AlsaInputStream>(std::move(*pcm), config, *period, std::move(wake), std::move(on_data), std::move(on_error));
}

AlsaInputStream::AlsaInputStream(alsa::PcmHandle pcm, StreamConfig config, snd_pcm_uframes_t period_frames, common::UniqueFd wake,
    DataCallback on_data, StreamErrorCallback on_error)
    : m_pcm(std::move(pcm))
    , m_config(config)
    , m_period_frames(period_frames)
    , m_bytes_per_frame(sample_bytes(config.format) * config.channels)
    , m_block(m_period_frames * m_bytes_per_frame)
    , m_wake(std::move(wake))
    , m_on_data(std::move(on_data))
    , m_on_error(std::move(on_error))
{
    // Started in the body, after all members are initialised, because the loop uses them at once.
    m_thread = std::thread([this] { common::run_guarded([this] { reader_loop(); }); });
}

AlsaInputStream::~AlsaInputStream()
{
    // The flag is set before the wake-up, so a thread woken by the write finds it when it tests
    // the loop condition.
    m_stopping.store(true);
    uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake.get(), &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, since the reader still takes the tail from the PCM until then.
    snd_pcm_drop(m_pcm.get());
}

void AlsaInputStream::reader_loop()
{
    while (!m_stopping.load()) {
        // Returning here or below skips the drain, as the stream has already failed.
        if (!wait_for_data())
            return;
        if (!read_available())
            return;
    }
    drain_tail();
}

void AlsaInputStream::drain_tail()
{
    // What the device captured before the stop is still part of the
    // recording: at most a buffer's worth, read in periods.
    size_t const max_reads = buffer_time_us / period_time_us + 2;
    // 200 ms over 20 ms plus 2 gives 12 reads. The device is still capturing, so without a bound
    // the drain could chase new samples.
    for (size_t i = 0; i < max_reads; ++i) {
        // No poll comes before this, so the position is fetched from the hardware, unlike in
        // read_available.
        snd_pcm_sframes_t available = snd_pcm_avail(m_pcm.get());
        if (available <= 0)
            return;
        auto frames = std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(available), m_period_frames);
        snd_pcm_sframes_t read = snd_pcm_readi(m_pcm.get(), m_block.data(), frames);
        if (read <= 0)
            return;
        deliver(static_cast<size_t>(read));
    }
}

bool AlsaInputStream::wait_for_data()
{
    int count = snd_pcm_poll_descriptors_count(m_pcm.get());
    if (count <= 0)
        return true;
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    snd_pcm_poll_descriptors(m_pcm.get(), fds.data(), static_cast<unsigned>(count));
    // The extra last entry lets the destructor end a wait that has no time limit.
    fds.back() = { m_wake.get(), POLLIN, 0 };
    // A signal only interrupts the wait, so EINTR polls again; other errors end the stream.
    while (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR) {
            m_on_error(std::string("poll failed: ") + std::strerror(errno));
            return false;
        }
    }
    return true;
}

bool AlsaInputStream::read_available()
{
    snd_pcm_sframes_t available = snd_pcm_avail_update(m_pcm.get());
    if (available < 0)
        return recover(static_cast<int>(available));
    // Normal after a wake-up for stopping: the loop condition is tested next.
    if (available == 0)
        return true;
    // m_block holds exactly one period, so a larger backlog is left for the next pass.
    auto frames = std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(available), m_period_frames);
    snd_pcm_sframes_t read = snd_pcm_readi(m_pcm.get(), m_block.data(), frames);
    if (read == -EAGAIN)
        return true;
    if (read < 0)
        return recover(static_cast<int>(read));
    deliver(static_cast<size_t>(read));
    return true;
}

bool AlsaInputStream::recover(int error)
{
    if (error == -EAGAIN)
        return true;
    // Reported even when recovery succeeds, so an error callback does not mean that the stream has
    // ended.
    m_on_error(error == -EPIPE ? std::string("input overrun; samples were lost") : alsa::error_text(error));
    // Overruns (-EPIPE) and suspends (-ESTRPIPE) are recovered by preparing
    // the PCM again; a capture PCM must then be started again too.
    int result = snd_pcm_recover(m_pcm.get(), error, 1);
    if (result >= 0)
        result = snd_pcm_start(m_pcm.get());
    if (result < 0) {
        m_on_error(alsa::error_text(result));
        return false;
    }
    return true;
}

void AlsaInputStream::deliver(size_t frames)
{
    // Counts samples, not bytes or frames: 960 stereo frames give 1920 values. The span points
    // into m_block, which the next read overwrites, so the callback must copy what it keeps.
    size_t values = frames * m_config.channels;
    switch (m_config.format) {
    case SampleFormat::F32:
        m_on_data(std::span<float const>(reinterpret_cast<float const*>(m_block.data()), values));
        break;
    case SampleFormat::I16:
        m_on_data(std::span<int16_t const>(reinterpret_cast<int16_t const*>(m_block.data()), values));
        break;
    case SampleFormat::U16:
        m_on_data(std::span<uint16_t const>(reinterpret_cast<uint16_t const*>(m_block.data()), values));
        break;
    case SampleFormat::Other:
        break;
    }
}

}
