#pragma once

// Start-up seeding of the settings store: keys that are missing (or, for
// some, malformed) are filled from the environment and the defaults. The
// store wins over the environment everywhere except the device platform,
// which MURMALINE_DEVICE_PLATFORM replaces at every start.

#include "common/env.h"
#include "lib/device_identity.h"

namespace murmaline::settings {
class SettingsStore;
}

namespace murmaline::lib {

// Seeds the keys in a fixed order and does not save: the caller saves once
// when this returns true (something was written).
bool seed_settings_store(settings::SettingsStore& store, common::Env const& env, HostNameSources const& host_names = {});

}
