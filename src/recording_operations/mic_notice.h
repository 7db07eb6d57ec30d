#pragma once

// The microphone notice: a warning raised when one input device keeps
// clipping or keeps recording too quietly over its recent recordings, at
// most once a day per device and kind.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::recording_operations {

enum class MicNotice { Clipping, LevelLow };
// "mic_clipping", "mic_level_low".
std::string_view mic_notice_type(MicNotice notice);

struct MicLevel {
    uint64_t frame_count = 0;
    double clipped_ratio = 0;
    double speech_level_dbfs = 0;
};

class MicNoticeState {
public:
    // Records one qualifying recording of `device` ("default" without a name)
    // and returns the notice to raise, if any. `now` is monotonic.
    std::optional<MicNotice> record(std::optional<std::string> const& device, MicLevel const& level, std::chrono::steady_clock::time_point now);

private:
    enum class Kind { None, Clipping, LevelLow };
    struct Device {
        std::vector<Kind> recent;
        std::optional<std::chrono::steady_clock::time_point> clipping_raised;
        std::optional<std::chrono::steady_clock::time_point> level_low_raised;
    };
    std::mutex m_mutex;
    std::map<std::string, Device> m_devices;
};

// The process-wide table.
MicNoticeState& mic_notice_state();

}
