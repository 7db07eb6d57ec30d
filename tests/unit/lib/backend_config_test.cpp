/*
 * Loads the backend configuration from the settings store, the keychain, the environment and the
 * host name, and checks which source wins for a field and how values are cleaned. The keychain
 * used here lives in memory and counts its lookups, which shows when the loader leaves it alone.
 * The JSON form and the printable form are compared as exact text, so a change in field order or
 * spelling fails here.
 */
#include "lib/backend_config.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::lib;
using namespace murmaline::settings;
namespace support = murmaline::testing;

namespace {

// A keychain in memory that counts lookups.
class MemorySecrets final : public platform::SecretStore {
public:
    // Keyed by "service/account", the form in which the tests put their items straight into the
    // map.
    std::map<std::string, std::string> items;
    int lookups = 0;

    std::expected<std::string, platform::SecretStoreError> lookup(std::string_view service, std::string_view account) override
    {
        ++lookups;
        // An absent item is an error of kind Failed, not an empty secret.
        auto it = items.find(std::string(service) + "/" + std::string(account));
        if (it == items.end())
            return std::unexpected(platform::SecretStoreError { platform::SecretStoreError::Kind::Failed, {}, "1", {} });
        return it->second;
    }
    std::expected<void, platform::SecretStoreError> store(std::string_view, std::string_view service, std::string_view account, std::string_view secret) override
    {
        items[std::string(service) + "/" + std::string(account)] = secret;
        return {};
    }
    std::expected<void, platform::SecretStoreError> clear(std::string_view service, std::string_view account) override
    {
        items.erase(std::string(service) + "/" + std::string(account));
        return {};
    }
};

}

TEST(BackendConfig, LoadedFromTheStoreAndTheKeychain)
{
    support::TempDir dir;
    MemorySecrets secrets;
    secrets.items["Target/murmaline"] = " mlk_secret\n";
    common::MapEnv env({ { "MURMALINE_DEVICE_LABEL", "Env label" } });
    HostNameSources no_files { dir / "none", dir / "none" };
    BackendConfigSources sources { env, secrets, "Target", no_files };

    SettingsStore store(dir / "s.json", {
        { "backend_url", "  https://stored.example  " },
        { "device_id", "dev-1" },
        { "device_platform", "Darwin" },
        { "device_label", " " },
        { "voice_profile_id", 3 },
        { "dual_profile_id", "4" },
        { "text_action_profile_id", -5 },
    });
    // "Darwin" becomes "desktop-macos", and the blank stored label gives way to the environment's.
    // Of the profile ids just the number 3 counts: the string "4" and the negative -5 load as
    // nothing.
    BackendConfig config = load_backend_config(&store, sources);
    EXPECT_EQ(config, (BackendConfig { "https://stored.example", "mlk_secret", "dev-1", "desktop-macos", "Env label", 3, std::nullopt, std::nullopt }));
    EXPECT_EQ(to_json(config).dump(),
        R"({"base_url":"https://stored.example","api_key":"mlk_secret","device_id":"dev-1","device_platform":"desktop-macos","device_label":"Env label","voice_profile_id":3,"dual_profile_id":null,"text_action_profile_id":null})");

    // The environment is the same as before, but this time the stored label is not blank and wins
    // over it. A blank address and a platform that is not a string fall back to the defaults.
    SettingsStore blank(dir / "b.json", { { "backend_url", "   " }, { "device_label", "Stored" }, { "device_platform", 5 } });
    config = load_backend_config(&blank, sources);
    EXPECT_EQ(config.base_url, "https://api.murmaline.com");
    EXPECT_EQ(config.device_label, "Stored");
    EXPECT_EQ(config.device_platform, "desktop-linux");
    EXPECT_EQ(config.device_id, std::nullopt) << "never generated here";
}

TEST(BackendConfig, WithoutAStoreOnlyDefaultsAndTheKeychainIsNotAsked)
{
    support::TempDir dir;
    MemorySecrets secrets;
    secrets.items["Target/murmaline"] = "mlk_secret";
    common::MapEnv env({ { "MURMALINE_BACKEND_URL", "http://127.0.0.1:9" }, { "HOSTNAME", "box" } });
    // Without a store the address and the label come from the environment, and the key stays empty
    // although the keychain holds one.
    BackendConfig config = load_backend_config(nullptr, { env, secrets, "Target", { dir / "none", dir / "none" } });
    EXPECT_EQ(config, (BackendConfig { "http://127.0.0.1:9", "", std::nullopt, "desktop-linux", "box", std::nullopt, std::nullopt, std::nullopt }));
    EXPECT_EQ(secrets.lookups, 0);
}

TEST(BackendConfig, PrintableFormNeverShowsTheKey)
{
    BackendConfig config { "https://a.example", "mlk_very_secret", "id", "desktop-linux", std::nullopt, 9, std::nullopt, std::nullopt };
    std::string text = debug_text(config);
    EXPECT_EQ(text.find("mlk_very_secret"), std::string::npos);
    EXPECT_EQ(text,
        "BackendConfig { base_url: \"https://a.example\", api_key: <redacted>, device_id: Some(\"id\"), device_platform: Some(\"desktop-linux\"), "
        "device_label: None, voice_profile_id: Some(9), dual_profile_id: None, text_action_profile_id: None }");
    // An empty key is shown as such, so a printout tells a missing key from a hidden one.
    config.api_key.clear();
    EXPECT_NE(debug_text(config).find("api_key: <empty>"), std::string::npos);
}
