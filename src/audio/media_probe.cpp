/*
 * Looks up the prober module's one C function and wraps it in a MediaProber, whose calls turn the
 * C status into seconds or a metadata error. Both ways of opening end in the same symbol lookup,
 * and the free function at the end shares a single prober across the process.
 */
#include "audio/media_probe.h"

#include "common/log.h"

#include <array>

namespace murmaline::audio {

std::expected<MediaProber, std::string> MediaProber::open(std::vector<std::filesystem::path> const& directories)
{
    return from(common::LoadedModule::open(media_probe_module_name, directories));
}

std::expected<MediaProber, std::string> MediaProber::open_program()
{
    return from(common::open_program_module(media_probe_module_name));
}

std::expected<MediaProber, std::string> MediaProber::from(std::expected<common::LoadedModule, std::string> module)
{
    if (!module)
        return std::unexpected(module.error());
    auto probe = module->function<ProbeAudioDurationFunction>(media_probe_symbol);
    if (!probe)
        return std::unexpected(probe.error());
    return MediaProber(*probe);
}

std::expected<double, AudioError> MediaProber::duration(int fd, std::string const& name_hint) const
{
    double seconds = 0;
    // Zero-filled, so it reads as an empty text if the module writes nothing.
    std::array<char, 512> error {};
    if (m_probe(fd, name_hint.c_str(), &seconds, error.data(), error.size()))
        return seconds;
    return std::unexpected(AudioError::metadata(error.data()));
}

std::expected<double, AudioError> probe_audio_duration(int fd, std::string const& name_hint)
{
    // Initialised once even when several threads arrive together. A failed opening is kept as
    // well, so the warning is logged once and later calls fail without trying again.
    static auto const prober = [] {
        auto opened = MediaProber::open_program();
        if (!opened)
            logging::warn(logging::Target::App, "Media prober unavailable: {}", opened.error());
        return opened;
    }();
    if (!prober)
        return std::unexpected(AudioError::metadata("media prober unavailable: " + prober.error()));
    return prober->duration(fd, name_hint);
}

}
