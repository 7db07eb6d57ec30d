#include "triggers/trigger_setup.h"

#include "common/log.h"
#include "lib/app_handle.h"
#include "hotkeys/hotkey_listener_state.h"
#include "hotkeys/modifier_listener.h"
#include "speechmike/hid_trace.h"
#include "speechmike/mock_speechmike_device.h"
#include "speechmike/speechmike_hid_open.h"
#include "speechmike/speechmike_listener.h"
#include "speechmike/speechmike_shared.h"
#include "speechmike/speechmike_status.h"
#include "triggers/trigger_action.h"

namespace murmaline::triggers {

namespace {

std::optional<std::filesystem::path> log_folder(lib::AppHandle const& app)
{
    auto const& log_dir = app.storage_paths().log_dir;
    if (!log_dir)
        return std::nullopt;
    return std::filesystem::path(*log_dir);
}

// Null is a normal result: the state is then built without a device, and startup goes on.
std::shared_ptr<speechmike::SpeechMikeDevice> open_initial_device(lib::AppHandle& app, speechmike::HidApi& hid, uint16_t vendor_id, uint16_t product_id)
{
    speechmike::HidTrace trace(app.env(), log_folder(app));
    auto device = speechmike::open_speechmike_hid({ hid, app.env(), trace }, vendor_id, product_id);
    if (device)
        return *device;
    // A device that is not plugged in is an everyday case and logs at debug level; any other
    // failure to open it is a warning.
    if (device.error().kind == speechmike::SpeechMikeError::Kind::DeviceUnavailable)
        logging::debug(logging::Target::SpeechMike, "SpeechMike device not detected; waiting for device");
    else
        logging::warn(logging::Target::SpeechMike, "SpeechMike device initialization failed ({}); waiting for device", device.error().to_string());
    return nullptr;
}

}

std::shared_ptr<speechmike::SpeechMikeShared> build_speechmike_state(lib::AppHandle& app, bool mock_hardware)
{
    return build_speechmike_state(app, mock_hardware, speechmike::system_hid_api());
}

std::shared_ptr<speechmike::SpeechMikeShared> build_speechmike_state(lib::AppHandle& app, bool mock_hardware, speechmike::HidApi& hid)
{
    uint16_t vendor_id = speechmike::configured_vendor_id(app.env());
    uint16_t product_id = speechmike::configured_product_id(app.env());
    logging::info(logging::Target::SpeechMike, "SpeechMike config: vid=0x{:04x} pid=0x{:04x} (mock={})", vendor_id, product_id, mock_hardware);
    std::shared_ptr<speechmike::SpeechMikeDevice> device;
    if (mock_hardware)
        device = std::make_shared<speechmike::MockSpeechMikeDevice>();
    else
        device = open_initial_device(app, hid, vendor_id, product_id);
    auto shared = std::make_shared<speechmike::SpeechMikeShared>(app.clock(), vendor_id, product_id, speechmike::default_button_table());
    if (device)
        speechmike::set_speechmike_device(*shared, std::move(device));
    return shared;
}

void start_global_shortcuts(lib::AppHandle& app)
{
    if (!app.profile().global_shortcuts)
        return;
    hotkeys::hotkey_listener_state().set_app_handle(&app);
    hotkeys::start_modifier_listener();
}

// { "a": 7 } is installed as { "a": "profile:7" }. An empty profile map installs an empty mapping,
// which clears the former one.
void install_speechmike_profile_map(speechmike::SpeechMikeShared& shared, std::map<std::string, uint64_t> const& profile_map)
{
    std::map<std::string, std::string> mapping;
    for (auto const& [button, profile_id] : profile_map)
        mapping.emplace(button, profile_action(profile_id));
    shared.set_action_mapping(std::move(mapping));
}

ActionForwarder install_speechmike_action_forwarder(lib::AppHandle& app, speechmike::SpeechMikeShared& shared, std::shared_ptr<TriggerActions> actions)
{
    ActionForwarder forwarder(app, std::move(actions));
    // Passed without a move, because the same forwarder is also the return value.
    shared.set_action_callback(forwarder);
    return forwarder;
}

void install_speechmike_connection_callback(lib::AppHandle& app, speechmike::SpeechMikeShared& shared)
{
    // The callback captures `app` by reference, so the application must outlive `shared` or the
    // callback must be replaced first.
    shared.set_connection_callback([&app](bool connected) { speechmike::speechmike_status_emitter(app, connected); });
}

std::expected<std::shared_ptr<speechmike::SpeechMikeListenerThread>, std::string> start_speechmike_listener(lib::AppHandle& app, std::shared_ptr<speechmike::SpeechMikeShared> shared, bool mock_hardware)
{
    return start_speechmike_listener(app, std::move(shared), mock_hardware, speechmike::system_hid_api());
}

std::expected<std::shared_ptr<speechmike::SpeechMikeListenerThread>, std::string> start_speechmike_listener(lib::AppHandle& app, std::shared_ptr<speechmike::SpeechMikeShared> shared, bool mock_hardware, speechmike::HidApi& hid)
{
    speechmike::SpeechMikeListenerArgs args;
    // Both ids are read before `shared` is moved into the arguments two lines down; after that
    // move the pointer is null.
    args.vendor_id = shared->vendor_id();
    args.product_id = shared->product_id();
    args.shared = std::move(shared);
    args.mock_hardware = mock_hardware;
    // The environment, sleeper and HID interface go in as plain pointers, so they must live as
    // long as the thread.
    args.env = &app.env();
    // The poll interval is real time even under a test's manual clock.
    args.sleeper = &common::system_sleeper();
    args.hid = &hid;
    args.log_dir = log_folder(app);
    // A failed start comes back as text with a prefix that names the thread; on success the handle
    // passes into shared ownership.
    auto thread = speechmike::SpeechMikeListenerThread::start(std::move(args));
    if (!thread)
        return std::unexpected("speechmike thread: " + thread.error());
    return std::shared_ptr<speechmike::SpeechMikeListenerThread>(std::move(*thread));
}

void install_double_tap_triggers(ActionForwarder const& speechmike_forwarder, std::map<std::string, uint64_t> const& double_tap_profile_map)
{
    auto& state = hotkeys::hotkey_listener_state();
    // A copy shares the debounce map: the second instance of the forwarder.
    state.set_action_callback(ActionForwarder(speechmike_forwarder));
    install_double_tap_profile_map(state, double_tap_profile_map);
}

void install_double_tap_profile_map(hotkeys::HotkeyListenerState& state, std::map<std::string, uint64_t> const& profile_map)
{
    std::map<std::string, std::string> map;
    for (auto const& [key, profile_id] : profile_map)
        if (key == "shift" || key == "ctrl")
            map.emplace(key, profile_action(profile_id));
    state.set_double_tap_map(std::move(map));
}

}
