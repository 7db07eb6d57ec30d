/*
 * Reads, stores and deletes one API key through a secret store. The overloads that take an
 * AppHandle create a store from the app's command runner, take the target from its storage paths
 * and pass both to the overloads that do the work. Reading turns every lookup error into an empty
 * key, while storing hands errors back as text for the caller.
 */
#include "lib/api_key_storage.h"

#include "common/log.h"
#include "common/text.h"
#include "lib/app_handle.h"

#include <fmt/format.h>

namespace murmaline::lib {

using platform::SecretStoreError;

std::string api_key_storage_mode()
{
    return "keychain";
}

std::string read_api_key(platform::SecretStore& secrets, std::string_view target)
{
    auto secret = secrets.lookup(target, api_key_account);
    if (!secret) {
        if (secret.error().kind == SecretStoreError::Kind::TimedOut)
            logging::warn(logging::Target::App, "API key lookup gave up: {}; continuing without an API key", secret.error().message);
        return {};
    }
    // Invalid UTF-8 is dealt with before trimming, so the caller gets text even when the stored
    // bytes are malformed.
    return common::trim(common::utf8_lossy(*secret));
}

namespace {

std::expected<void, std::string> delete_api_key(platform::SecretStore& secrets, std::string_view target)
{
    auto cleared = secrets.clear(target, api_key_account);
    // Only an error of another kind than Failed is passed on, so deleting a key that was never
    // stored succeeds.
    if (!cleared && cleared.error().kind != SecretStoreError::Kind::Failed)
        return std::unexpected(fmt::format("Failed to delete API key from Keychain: {}", cleared.error().message));
    return {};
}

}

std::expected<void, std::string> store_api_key(platform::SecretStore& secrets, std::string_view target, std::string_view key)
{
    // The trimmed view is both tested and stored: " abc " is stored as "abc", and a key of three
    // spaces leads to deletion. It points into the caller's text, which has to last until the
    // store call returns.
    std::string_view trimmed = common::trim_view(key);
    if (trimmed.empty())
        return delete_api_key(secrets, target);
    auto stored = secrets.store(api_key_label, target, api_key_account, trimmed);
    if (stored)
        return {};
    auto const& error = stored.error();
    // The exit status and stderr are reported only for Failed; other kinds are described by their
    // message alone.
    if (error.kind == SecretStoreError::Kind::Failed)
        return std::unexpected(fmt::format("Failed to store API key in Keychain (exit status: {}; stderr: {})", error.status, error.stderr_text));
    return std::unexpected(fmt::format("Failed to store API key in Keychain: {}", error.message));
}

std::string read_api_key(AppHandle const& app)
{
    auto secrets = platform::create_secret_store(app.runner());
    return read_api_key(*secrets, app.storage_paths().api_key_target);
}

std::expected<void, std::string> store_api_key(AppHandle const& app, std::string_view key)
{
    auto secrets = platform::create_secret_store(app.runner());
    return store_api_key(*secrets, app.storage_paths().api_key_target, key);
}

}
