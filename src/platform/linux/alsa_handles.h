#pragma once

// Owners of the ALSA objects the audio host uses, and the opening of a
// capture PCM that never blocks on a busy device.

#include <alsa/asoundlib.h>

#include <expected>
#include <memory>
#include <string>

namespace murmaline::platform::alsa {

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
using HwParamsHandle = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

struct SwParamsFree {
    void operator()(snd_pcm_sw_params_t* params) const { snd_pcm_sw_params_free(params); }
};
using SwParamsHandle = std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree>;

// Sends ALSA's own diagnostics to the debug log instead of standard error.
void quiet_diagnostics();

// ALSA's text for an error code.
std::string error_text(int code);

// Opens the device for capture in non-blocking mode: a device held by
// another program fails at once instead of hanging the caller.
std::expected<PcmHandle, std::string> open_capture(std::string const& id);

// A copy of `params`, or of the full configuration space of `pcm`.
std::expected<HwParamsHandle, std::string> hw_params_any(snd_pcm_t* pcm);
std::expected<HwParamsHandle, std::string> hw_params_copy(snd_pcm_hw_params_t const* params);

}
