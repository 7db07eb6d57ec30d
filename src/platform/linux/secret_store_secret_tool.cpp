// The Secret Service (GNOME Keyring, KWallet, KeePassXC) through the
// `secret-tool` command of libsecret, run by name. The secret goes to the tool
// on standard input. DISPLAY is removed from the tool's environment so that a
// locked keyring fails instead of opening a prompt on the user's screen; the
// time-out covers prompts that appear anyway.

#include "platform/secret_store.h"

#include "common/text.h"

#include <fmt/format.h>

#include <vector>

namespace murmaline::platform {

namespace {

constexpr char const* tool_name = "secret-tool";

class SecretToolStore final : public SecretStore {
public:
    SecretToolStore(common::CommandRunner& runner, std::chrono::milliseconds timeout)
        : m_runner(runner)
        , m_timeout(timeout)
    {
    }

    std::expected<std::string, SecretStoreError> lookup(std::string_view service, std::string_view account) override
    {
        auto output = run({ tool_name, "lookup", "service", std::string(service), "account", std::string(account) }, service, std::nullopt);
        if (!output)
            return std::unexpected(output.error());
        return std::move(output->stdout_text);
    }

    std::expected<void, SecretStoreError> store(std::string_view label, std::string_view service, std::string_view account, std::string_view secret) override
    {
        std::vector<std::string> argv { tool_name, "store", "--label=" + std::string(label), "service", std::string(service), "account", std::string(account) };
        auto output = run(std::move(argv), service, std::string(secret));
        if (!output)
            return std::unexpected(output.error());
        return {};
    }

    std::expected<void, SecretStoreError> clear(std::string_view service, std::string_view account) override
    {
        auto output = run({ tool_name, "clear", "service", std::string(service), "account", std::string(account) }, service, std::nullopt);
        if (!output)
            return std::unexpected(output.error());
        return {};
    }

private:
    std::expected<common::CommandOutput, SecretStoreError> run(std::vector<std::string> argv, std::string_view service, std::optional<std::string> input)
    {
        // The tool parses its arguments with GOption, which would take a
        // value that begins with "-" for an option of its own.
        if (service.starts_with('-'))
            return std::unexpected(SecretStoreError { SecretStoreError::Kind::InvalidService, "invalid keychain target", {}, {} });
        common::CommandRequest request;
        request.argv = std::move(argv);
        request.input = std::move(input);
        request.timeout = m_timeout;
        request.unset_env = { "DISPLAY" };
        auto output = m_runner.run(request);
        if (!output)
            return std::unexpected(SecretStoreError { SecretStoreError::Kind::NotRun, output.error(), {}, {} });
        if (output->timed_out)
            return std::unexpected(SecretStoreError { SecretStoreError::Kind::TimedOut, timeout_text(), {}, {} });
        if (!output->success()) {
            std::string error_text = common::trim(common::utf8_lossy(output->stderr_text));
            return std::unexpected(SecretStoreError { SecretStoreError::Kind::Failed, {}, output->status_text(), std::move(error_text) });
        }
        return std::move(*output);
    }

    std::string timeout_text() const
    {
        if (m_timeout.count() % 1000 == 0)
            return fmt::format("secret-tool did not answer within {} s", m_timeout.count() / 1000);
        return fmt::format("secret-tool did not answer within {} ms", m_timeout.count());
    }

    common::CommandRunner& m_runner;
    std::chrono::milliseconds m_timeout;
};

}

std::unique_ptr<SecretStore> create_secret_store(common::CommandRunner& runner, std::chrono::milliseconds timeout)
{
    return std::make_unique<SecretToolStore>(runner, timeout);
}

}
