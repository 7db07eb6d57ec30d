#pragma once

// The API key in the desktop keychain: one item with account "murmaline" and
// service = the storage paths' `api_key_target`. The key never reaches the
// settings store, an argument list, the environment or a log line.

#include "platform/secret_store.h"

#include <expected>
#include <string>
#include <string_view>

namespace murmaline::lib {

class AppHandle;

inline constexpr std::string_view api_key_account = "murmaline";
inline constexpr std::string_view api_key_label = "Murmaline API key";

// Where the key is kept, as the front end is told: always "keychain".
std::string api_key_storage_mode();

// The stored key, trimmed; empty when there is none or the keychain cannot be
// read (a time-out is logged as a warning, nothing else is reported).
std::string read_api_key(platform::SecretStore& secrets, std::string_view target);

// Stores `key` when it is not blank, else deletes the item. Errors:
//   "Failed to store API key in Keychain: {}" (the tool could not be run),
//   "Failed to store API key in Keychain (exit status: {}; stderr: {})",
//   "Failed to delete API key from Keychain: {}" (the tool could not be run).
// A deletion that the tool reports as failed (no such item) is no error.
std::expected<void, std::string> store_api_key(platform::SecretStore& secrets, std::string_view target, std::string_view key);

// The same with the keychain of this run (its tool runner and target).
std::string read_api_key(AppHandle const& app);
std::expected<void, std::string> store_api_key(AppHandle const& app, std::string_view key);

}
