/*
 * Wraps the ALSA calls that open a capture device and allocate hardware parameters. Each result
 * goes into an owning handle or comes back as ALSA's error text. Opening a device first installs
 * the log handler, so diagnostics from the lookup already reach the debug log.
 */
#include "platform/linux/alsa_handles.h"

#include "common/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace murmaline::platform::alsa {

namespace {

// ALSA reports every failed lookup on standard error ("cannot find card
// '0'"); the callers report what matters, so these go to the debug log.
void quiet_error_handler(char const* file, int line, char const* function, int error, char const* format, ...)
{
    // A longer message is cut to 511 characters plus the terminator.
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    logging::debug(logging::Target::Audio, "ALSA {}:{} ({}): {} ({})", file ? file : "?", line, function ? function : "?", message, error);
}

}

void quiet_diagnostics()
{
    // The handler is set for the whole process, so one installation serves every later call from
    // whichever thread.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quiet_error_handler); });
}

std::string error_text(int code)
{
    return snd_strerror(code);
}

std::expected<PcmHandle, std::string> open_capture(std::string const& id)
{
    quiet_diagnostics();
    snd_pcm_t* pcm = nullptr;
    int result = snd_pcm_open(&pcm, id.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (result < 0)
        return std::unexpected(error_text(result));
    return PcmHandle(pcm);
}

std::expected<HwParamsHandle, std::string> hw_params_any(snd_pcm_t* pcm)
{
    snd_pcm_hw_params_t* params = nullptr;
    if (int result = snd_pcm_hw_params_malloc(&params); result < 0)
        return std::unexpected(error_text(result));
    // Takes ownership before the parameters are filled, so the error return below frees them too.
    HwParamsHandle handle(params);
    if (int result = snd_pcm_hw_params_any(pcm, params); result < 0)
        return std::unexpected(error_text(result));
    return handle;
}

std::expected<HwParamsHandle, std::string> hw_params_copy(snd_pcm_hw_params_t const* source)
{
    snd_pcm_hw_params_t* params = nullptr;
    if (int result = snd_pcm_hw_params_malloc(&params); result < 0)
        return std::unexpected(error_text(result));
    // The copy is independent of source, whose owner may free or narrow it afterwards.
    snd_pcm_hw_params_copy(params, source);
    return HwParamsHandle(params);
}

}
