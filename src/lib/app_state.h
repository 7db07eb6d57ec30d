#pragma once

// The shared application state, created by setup and kept for the life of
// the process. Each mutable slot has its own lock; take them one at a time and
// never hold one across a service request or another wait.

#include "common/clock.h"
#include "common/guarded.h"
#include "text_injection/clipboard_restore.h"
#include "text_injection/text_injector.h"
#include "context_capture/context_capture.h"
#include "platform/clipboard_backend.h"
#include "platform/desktop_automation.h"
#include "recording_operations/recording_state.h"
#include "services/document_scan_cache.h"

#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

namespace murmaline::backend {
class BackendClient;
}
namespace murmaline::speechmike {
class SpeechMikeShared;
class SpeechMikeListenerThread;
}
namespace murmaline::audio {
class AudioCapture;
}
namespace murmaline::platform {
class AudioHost;
class PermissionProbe;
}
namespace murmaline::services {
struct DictationContextSession;
}
namespace murmaline::updater {
struct PendingUpdate;
}

namespace murmaline::lib {

struct AppState {
    // Fixed at setup.
    std::string session_id;
    std::string app_version;
    bool mock_hardware = false;
    bool mock_backend = false;
    std::shared_ptr<platform::ClipboardBackend> clipboard;
    std::shared_ptr<text_injection::TextInjector> injector;
    std::shared_ptr<speechmike::SpeechMikeShared> speechmike;
    // The SpeechMike listener, running for the life of the state.
    std::shared_ptr<speechmike::SpeechMikeListenerThread> speechmike_listener;
    // The audio system and the permission probe; null means the system's own.
    std::shared_ptr<platform::AudioHost> audio_host;
    std::shared_ptr<platform::PermissionProbe> permission_probe;
    // The window to paste into, activation and keystrokes; without a display
    // nothing can be sent.
    std::shared_ptr<platform::DesktopAutomation> desktop = std::make_shared<platform::UnavailableDesktopAutomation>();
    // Reads what the focused control shows, for the context prefetch.
    std::shared_ptr<context_capture::ContextCapture> context_capture = std::make_shared<context_capture::UntrustedContextCapture>(common::system_clock());
    // The pending clipboard restore of the last paste injection.
    std::shared_ptr<text_injection::ClipboardRestore> clipboard_restore = std::make_shared<text_injection::ClipboardRestore>();
    std::shared_ptr<services::DocumentScanCache> document_scan_cache = std::make_shared<services::DocumentScanCache>();

    // Serialises the start and stop of recordings. A start only tries it; a
    // stop waits for it; it may be released on another thread.
    std::binary_semaphore recording_operation_lock { 1 };

    common::Guarded<recording_operations::RecordingState> recording_state { recording_operations::RecordingState::Idle };
    // Every authenticated service call clones the client under this lock.
    common::Guarded<std::shared_ptr<backend::BackendClient>> backend_client;
    common::Guarded<std::shared_ptr<audio::AudioCapture>> active_capture;
    common::Guarded<std::map<std::string, std::string>> hotkeys;
    common::Guarded<std::optional<recording_operations::RecordingSession>> recording_session;
    // Never changed in place: each change stores a new session.
    common::Guarded<std::shared_ptr<services::DictationContextSession>> dictation_context_session;
    // The window to paste into, as the desktop layer names it.
    common::Guarded<std::optional<std::string>> target_application;
    common::Guarded<std::shared_ptr<updater::PendingUpdate>> pending_update;
};

}
