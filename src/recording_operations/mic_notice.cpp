/*
 * Turns single level measurements into rare notices. Each long enough recording is sorted as
 * clipping, too quiet or neither and joins a short history kept per device; a notice needs three
 * of the same kind among the last five, then that kind stays quiet for a day on that device. One
 * mutex covers the table.
 */
#include "recording_operations/mic_notice.h"

#include <algorithm>

namespace murmaline::recording_operations {

namespace {
constexpr size_t kept_recordings = 5;
constexpr long repeats_to_raise = 3;
constexpr uint64_t minimum_frames = 100;
constexpr auto quiet_period = std::chrono::seconds(86400);
}

std::string_view mic_notice_type(MicNotice notice)
{
    return notice == MicNotice::Clipping ? "mic_clipping" : "mic_level_low";
}

std::optional<MicNotice> MicNoticeState::record(std::optional<std::string> const& device, MicLevel const& level, std::chrono::steady_clock::time_point now)
{
    if (level.frame_count < minimum_frames)
        return std::nullopt;
    Kind kind = Kind::None;
    // Clipping wins when both limits are crossed, so a recording counts towards one kind at most.
    if (level.clipped_ratio > 0.001)
        kind = Kind::Clipping;
    else if (level.speech_level_dbfs < -40.0)
        kind = Kind::LevelLow;

    std::lock_guard lock(m_mutex);
    Device& entry = m_devices[device.value_or("default")];
    entry.recent.push_back(kind);
    while (entry.recent.size() > kept_recordings)
        entry.recent.erase(entry.recent.begin());
    // The current recording must be of the kind itself: low, none, low, none, low raises at the
    // fifth.
    if (kind == Kind::None || std::count(entry.recent.begin(), entry.recent.end(), kind) < repeats_to_raise)
        return std::nullopt;
    auto& raised = kind == Kind::Clipping ? entry.clipping_raised : entry.level_low_raised;
    if (raised && now - *raised < quiet_period)
        return std::nullopt;
    raised = now;
    return kind == Kind::Clipping ? MicNotice::Clipping : MicNotice::LevelLow;
}

MicNoticeState& mic_notice_state()
{
    static MicNoticeState state;
    return state;
}

}
