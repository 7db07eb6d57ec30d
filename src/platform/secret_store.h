#pragma once

// The desktop's secret store (the keychain): secrets addressed by a service
// and an account. A secret is handed to the store on standard input only; it
// never appears in an argument list, the environment or a log line.

#include "common/command_runner.h"

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::platform {

struct SecretStoreError {
    enum class Kind {
        // The store's tool could not be started; `message` is the system's error.
        NotRun,
        // The tool ran and failed; `status` is its exit status text, `stderr_text`
        // its trimmed error output.
        Failed,
        // The tool did not answer in time and was stopped.
        TimedOut,
        // The service name would be read as an option; nothing was run.
        InvalidService,
    };
    Kind kind;
    std::string message;
    std::string status;
    std::string stderr_text;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored secret as the store gives it (not trimmed). A missing item
    // is a `Failed` error: the tool cannot tell it from other failures.
    virtual std::expected<std::string, SecretStoreError> lookup(std::string_view service, std::string_view account) = 0;
    // Adds the secret, replacing an earlier one of the same service and account.
    virtual std::expected<void, SecretStoreError> store(std::string_view label, std::string_view service, std::string_view account, std::string_view secret) = 0;
    // Removes the item; a missing item is a `Failed` error.
    virtual std::expected<void, SecretStoreError> clear(std::string_view service, std::string_view account) = 0;
};

inline constexpr std::chrono::milliseconds secret_store_timeout { 10000 };

// The desktop's secret store, reached through `runner`. Each operation is
// given up after `timeout` (the store may be locked and wait for a password
// prompt that nobody answers).
std::unique_ptr<SecretStore> create_secret_store(common::CommandRunner& runner, std::chrono::milliseconds timeout = secret_store_timeout);

}
