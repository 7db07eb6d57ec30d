#pragma once

// The whole dictation road for tests: an app with a fake microphone, a fake
// desktop to paste into, and the service client pointing at a local service
// that answers every endpoint of a dictation with a success until a test
// scripts otherwise.

#include "common/json.h"
#include "support/fake_audio_host.h"
#include "support/fake_desktop.h"
#include "support/fake_permission_probe.h"
#include "support/local_service.h"
#include "support/test_app.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::testing {

// A 440 Hz tone at 16 kHz.
std::vector<float> tone_samples(size_t count, float amplitude = 0.5f);

class DictationRoad {
public:
    // `sleeper`, when given, replaces the app's recording sleeper.
    explicit DictationRoad(common::Sleeper* sleeper = nullptr);

    // Starts a voice dictation whose capture gets `seconds` of tone (at
    // once, or in real time like a microphone), and waits until the capture
    // has all of it.
    std::expected<void, std::string> record(std::optional<uint64_t> profile_id = 7, double seconds = 1.0,
        FakeAudioHost::Pacing pacing = FakeAudioHost::Pacing::Unpaced);
    std::expected<OrderedJson, std::string> stop();

    // Payloads of the events of that name sent to every window.
    std::vector<OrderedJson> broadcast(std::string_view name);
    // The `state` of every `recording_state` sent to every window.
    std::vector<std::string> states();
    std::string state_name() const;
    // "POST /transcriptions/context/begin", in the order the service read them.
    std::vector<std::string> request_lines() const;
    // The history rows, newest first, as the history list shows them.
    std::vector<OrderedJson> history_rows();
    std::optional<std::string> current_workflow_id() const;

    TestApp test;
    std::shared_ptr<lib::AppState> state;
    LocalService service;
    std::shared_ptr<FakeAudioHost> host = FakeAudioHost::with_default_microphone();
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
    std::shared_ptr<DesktopJournal> journal = std::make_shared<DesktopJournal>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>(journal);
};

// The process's telemetry file, switched on the first time this is made
// (the sink opens its file once per process), read from where it ended then.
class TelemetryTail {
public:
    TelemetryTail();
    // The lines written since, as JSON.
    std::vector<Json> lines() const;
    std::vector<Json> events(std::string_view name) const;

private:
    std::filesystem::path m_path;
    uintmax_t m_offset = 0;
};

}
