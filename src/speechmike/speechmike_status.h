#pragma once

namespace murmaline::lib {
class AppHandle;
struct AppState;
}

namespace murmaline::speechmike {

// Emits `speechmike_status` with the flag to every window, then to `badge`,
// then to `main`. Any thread.
void speechmike_status_emitter(lib::AppHandle& app, bool connected);

// True in mock-hardware mode; else whether a device is in the slot.
bool speechmike_is_connected(lib::AppState const& state);

}
