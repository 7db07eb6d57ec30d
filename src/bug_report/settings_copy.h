#pragma once

// The copy of the settings store that goes into a bug report. The store is
// not meant to hold secrets (the API key lives in the keychain), but a store
// written by an older version or edited by hand might; so the copy is made
// from the parsed store with every secret-looking value replaced, never from
// the raw bytes.

#include "bug_report/secret_values.h"
#include "common/json.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace murmaline::bug_report {

inline constexpr std::string_view redacted_value = "<redacted>";

// True for member names that hold credentials: names containing "api_key",
// "apikey", "token", "secret", "password", "passwd", "credential",
// "authorization" or "cookie" (ASCII case-insensitive), except the
// `api_key_present` flag.
bool is_secret_setting_name(std::string_view name);

// The value with every secret member, at any depth, replaced by
// "<redacted>" (null stays null), and so is every text that is or holds a
// credential by its value (`redacted_text`); addresses lose their user
// information.
Json redact_settings(Json value, KnownSecrets const& secrets = {});

// The store file's text as JSON with its secrets replaced; the error is the
// JSON reader's message.
std::expected<Json, std::string> redacted_store_copy(std::string_view store_text, KnownSecrets const& secrets = {});

}
