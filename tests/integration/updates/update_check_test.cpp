/*
 * Runs update checks and installs against a service that answers from scripted routes, with a
 * scratch folder holding the program to be replaced. A check reads a channel's manifest and leaves
 * any offer in `state.pending_update`; an install takes the offer from there, so the tests that
 * install run a check first. Progress reaches the tests through the `emit_download_event`
 * callback, which collects payloads in `events`. The last test goes through the named commands of
 * a test app instead, with the mock backend switched on for its checks.
 */
#include "backend/curl_transport.h"
#include "lib/app_state.h"
#include "updates/pending_update.h"
#include "updates/updater_commands.h"

#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/minisign_signer.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::updater {
namespace {

using testing::LocalService;
using testing::ScriptedAnswer;

// An empty `package_url` leaves `platforms` an empty object, so `manifest("2.0.0")` is a feed that
// offers a newer release but nothing for linux-x86_64.
Json manifest(std::string version, std::string package_url = "", std::string signature = "")
{
    Json platforms = Json::object();
    if (!package_url.empty())
        platforms["linux-x86_64"] = { { "url", package_url }, { "signature", signature } };
    return Json { { "version", std::move(version) }, { "notes", "Better paste" }, { "pub_date", "2026-03-01T09:30:00Z" }, { "platforms", platforms } };
}

// GoogleTest builds a new fixture for each test, so the pending update and the collected events
// start out empty and changes to `context` do not carry over.
class UpdateCheck : public ::testing::Test {
protected:
    UpdateCheck()
    {
        testing::write_text_file(dir / "murmaline", "old program");
        context.settings.pubkey = signer.public_key_setting();
        // Only the stable feed is configured. A check of the beta channel is still expected to
        // request beta.json, so the channel decides the last part of the path.
        context.embedded_config_text = Json { { "plugins", { { "updater", { { "endpoints", { service.url() + "/murmaline/updates/stable.json" } } } } } } }.dump();
        context.current_version = "1.0.0";
        context.platform_key = "linux-x86_64";
        context.executable = dir / "murmaline";
        context.transport = backend::shared_http_transport();
        // The callback holds `this`, so neither `context` nor a copy of it may be used after the
        // fixture is gone.
        context.emit_download_event = [this](OrderedJson const& payload) { events.push_back(payload); };
    }

    std::string package_url() const { return service.url() + "/downloads/murmaline"; }

    // Members are built in this order before the constructor body runs, which is why the body can
    // already ask for `service.url()` and the folder. They are destroyed in reverse, so the
    // service and the folder outlive the context that refers to them.
    LocalService service;
    testing::TempDir dir;
    testing::MinisignSigner signer;
    UpdaterContext context;
    lib::AppState state;
    std::vector<OrderedJson> events;
};

TEST_F(UpdateCheck, FindsAnUpdateOnTheChannelFeedAndRemembersIt)
{
    // No download route is scripted: the check has to succeed from the manifest alone and carry
    // the signature over as plain text.
    service.on("GET", "/murmaline/updates/beta.json", ScriptedAnswer::json(manifest("1.1.0-beta.1", package_url(), "c2ln")));
    // The padding and the capital are deliberate: "  Beta " has to come back as "beta" and select
    // the beta feed.
    auto answer = check_update_channel(state, context, "  Beta ", false);
    ASSERT_TRUE(answer) << answer.error();
    // The date is expected in a different form from the manifest's: 2026-03-01T09:30:00Z turns
    // into "2026-03-01 9:30:00.0 +00:00:00", with no leading zero on the hour. The null under
    // `rawJson` only keeps the key's place until the whole manifest is put there.
    OrderedJson expected = OrderedJson::parse(R"({"channel":"beta","allowDowngrades":false,"currentVersion":"1.0.0","version":"1.1.0-beta.1",
        "date":"2026-03-01 9:30:00.0 +00:00:00","body":"Better paste","rawJson":null})");
    expected["rawJson"] = OrderedJson::parse(manifest("1.1.0-beta.1", package_url(), "c2ln").dump());
    EXPECT_EQ(*answer, expected);

    auto pending = state.pending_update.get();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->package_url, package_url());
    EXPECT_EQ(pending->signature, "c2ln");
    auto request = service.last_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target, "/murmaline/updates/beta.json");
    EXPECT_EQ(request->header("accept"), "application/json");
}

TEST_F(UpdateCheck, AnyOtherChannelChecksTheStableFeed)
{
    // The feed offers 1.0.0, which is also the running version, so a null answer here means that
    // an equal version is no update.
    service.on("GET", "/murmaline/updates/stable.json", ScriptedAnswer::json(manifest("1.0.0", package_url(), "c2ln")));
    for (char const* channel : { "stable", "nightly", "" }) {
        auto answer = check_update_channel(state, context, channel, false);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, OrderedJson(nullptr)) << channel;
    }
    EXPECT_EQ(service.request_count("GET", "/murmaline/updates/stable.json"), 3u);
    // The total equals the count for stable.json, which proves that "nightly" and the empty
    // channel asked for no other address.
    EXPECT_EQ(service.request_count(), 3u);
}

TEST_F(UpdateCheck, AFeedWithoutThisPlatformIsUpToDate)
{
    // An offer left over from an earlier check. The new check has to clear it, or a later install
    // would fetch something the feed no longer offers.
    state.pending_update.set(std::make_shared<PendingUpdate>());
    // 2.0.0 is newer than the running 1.0.0, so the null answer can only come from the absent
    // platform entry.
    service.on("GET", "/murmaline/updates/stable.json", ScriptedAnswer::json(manifest("2.0.0")));
    testing::LogCapture logs;
    auto answer = check_update_channel(state, context, "stable", false);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, OrderedJson(nullptr));
    EXPECT_EQ(state.pending_update.get(), nullptr);
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "app_lib::commands",
        "Updater feed " + service.url() + "/murmaline/updates/stable.json has no entry for this platform; treating as up to date"));
}

TEST_F(UpdateCheck, OffersAnOlderReleaseOnlyWhenDowngradesAreAllowed)
{
    // A prerelease of 1.3.0 still ranks above 1.2.0, because the minor number decides before the
    // prerelease part is looked at. The same feed therefore gives null in the strict check and an
    // offer in the second one.
    context.current_version = "1.3.0-beta.2";
    service.on("GET", "/murmaline/updates/stable.json", ScriptedAnswer::json(manifest("1.2.0", package_url(), "c2ln")));
    auto strict = check_update_channel(state, context, "stable", false);
    ASSERT_TRUE(strict) << strict.error();
    EXPECT_EQ(*strict, OrderedJson(nullptr));

    auto allowed = check_update_channel(state, context, "stable", true);
    ASSERT_TRUE(allowed) << allowed.error();
    EXPECT_EQ((*allowed)["version"], "1.2.0");
    EXPECT_EQ((*allowed)["allowDowngrades"], true);
    EXPECT_EQ((*allowed)["currentVersion"], "1.3.0-beta.2");
    ASSERT_NE(state.pending_update.get(), nullptr);
    // The permission is stored with the offer, because `install_pending_update` takes no such
    // argument of its own.
    EXPECT_TRUE(state.pending_update.get()->allow_downgrades);
}

TEST_F(UpdateCheck, ReportsFailuresWithTheirTexts)
{
    // The body is well-formed JSON, so this failure has to come from the status. The beta feed is
    // the reverse case: status 200 with a body that does not parse.
    service.on("GET", "/murmaline/updates/stable.json", ScriptedAnswer::json(Json { { "detail", "down" } }, 503));
    service.on("GET", "/murmaline/updates/beta.json", ScriptedAnswer::text("<html>", 200, "text/html"));
    auto unavailable = check_update_channel(state, context, "stable", false);
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error(), "Failed to check updates: the update feed answered status 503");
    auto garbled = check_update_channel(state, context, "beta", false);
    ASSERT_FALSE(garbled);
    EXPECT_EQ(garbled.error(), "Failed to check updates: the update manifest is not a JSON object");

    // Each case below changes one field in its own copy, so the faults do not mix. The stable feed
    // still answers 503 here, yet the key is what gets reported: a bad key has to win over the
    // feed's failure.
    UpdaterContext bad_key = context;
    bad_key.settings.pubkey = "not a key";
    auto no_key = check_update_channel(state, bad_key, "stable", false);
    ASSERT_FALSE(no_key);
    EXPECT_TRUE(no_key.error().starts_with("Failed to create updater: invalid updater public key")) << no_key.error();

    UpdaterContext ftp = context;
    ftp.embedded_config_text = R"({"plugins":{"updater":{"endpoints":["ftp://h.example/u/stable.json"]}}})";
    auto wrong_scheme = check_update_channel(state, ftp, "stable", false);
    ASSERT_FALSE(wrong_scheme);
    EXPECT_EQ(wrong_scheme.error(), "Failed to configure updater endpoint: unsupported scheme ftp in ftp://h.example/u/stable.json");

    // Port 1 on the loopback address is expected to have no listener. The rest of the message
    // depends on the transport, so only the prefix is compared.
    UpdaterContext closed = context;
    closed.embedded_config_text = R"({"plugins":{"updater":{"endpoints":["http://127.0.0.1:1/u/stable.json"]}}})";
    auto refused = check_update_channel(state, closed, "stable", false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to check updates: ")) << refused.error();
}

TEST_F(UpdateCheck, DownloadsAndInstallsTheCheckedPackage)
{
    // 300 * 1024 is 307200 bytes, the `contentLength` expected in the Started event.
    std::string package(300 * 1024, '\0');
    // 7 and 251 share no factor, so the pattern repeats only every 251 bytes. That does not line
    // up with power-of-two chunk sizes, so a lost, doubled or swapped chunk would change the
    // content. Byte 0 is zero, which also shows that the package is not handled as a C string.
    for (size_t index = 0; index < package.size(); ++index)
        package[index] = static_cast<char>(index * 7 % 251);
    service.on("GET", "/downloads/murmaline", ScriptedAnswer::text(package, 200, "application/octet-stream"));
    // The signature is made over the exact package bytes, and the text signed along with it names
    // the same version and platform as the manifest and the context.
    service.on("GET", "/murmaline/updates/stable.json", ScriptedAnswer::json(manifest("1.2.0", package_url(), signer.sign(package, "version:1.2.0 platform:linux-x86_64"))));
    ASSERT_TRUE(check_update_channel(state, context, "stable", false));

    auto installed = install_pending_update(state, context);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(testing::read_text_file(dir / "murmaline"), package);
    EXPECT_EQ(testing::file_mode(dir / "murmaline"), 0755u);
    // A successful install uses up the offer, unlike the refused ones in the tests below.
    EXPECT_EQ(state.pending_update.get(), nullptr);

    // Started, at least one Progress and Finished. This has to be an assertion that stops the
    // test, since `front()` and `back()` need a filled vector.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().dump(), R"({"event":"Started","data":{"contentLength":307200}})");
    EXPECT_EQ(events.back().dump(), R"({"event":"Finished"})");
    uint64_t received = 0;
    // Walks everything between the first and the last event. How many pieces the body arrives in
    // is not fixed, so only their sum is compared with the package size.
    for (size_t index = 1; index + 1 < events.size(); ++index) {
        ASSERT_EQ(events[index]["event"], "Progress");
        received += events[index]["data"]["chunkLength"].get<uint64_t>();
    }
    EXPECT_EQ(received, package.size());
}

TEST_F(UpdateCheck, ATamperedDownloadIsRefusedAndStaysPending)
{
    std::string package = "the signed program";
    // The signature in the manifest belongs to `package`, but the service hands out other bytes.
    service.on("GET", "/downloads/murmaline", ScriptedAnswer::text("the swapped program", 200, "application/octet-stream"));
    service.on("GET", "/murmaline/updates/stable.json", ScriptedAnswer::json(manifest("1.2.0", package_url(), signer.sign(package, "version:1.2.0 platform:linux-x86_64"))));
    ASSERT_TRUE(check_update_channel(state, context, "stable", false));

    // The second attempt shows that a refusal keeps the offer: it fails with the same text instead
    // of reporting that no update is pending, and it downloads again, hence the two requests
    // counted below.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto answer = install_pending_update(state, context);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Failed to install update: the package signature does not match the package");
    }
    EXPECT_EQ(testing::read_text_file(dir / "murmaline"), "old program");
    // The program is the one entry left in the folder, so a refused download leaves no partial
    // file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(service.request_count("GET", "/downloads/murmaline"), 2u);
}

TEST_F(UpdateCheck, AProgramTheUserCannotReplaceIsLeftToThePackageManager)
{
    std::string package = "the signed program";
    service.on("GET", "/downloads/murmaline", ScriptedAnswer::text(package, 200, "application/octet-stream"));
    service.on("GET", "/murmaline/updates/stable.json", ScriptedAnswer::json(manifest("1.2.0", package_url(), signer.sign(package, "version:1.2.0 platform:linux-x86_64"))));
    ASSERT_TRUE(check_update_channel(state, context, "stable", false));
    // Kept so that the comparison further down is by pointer: the very same offer has to survive
    // the refusal, not an equal one.
    auto const pending = state.pending_update.get();

    // Without further options this replaces the whole mode, giving 0555: readable and executable
    // for everyone, writable for no one.
    std::filesystem::permissions(dir / "murmaline", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec
            | std::filesystem::perms::group_read | std::filesystem::perms::group_exec
            | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    auto answer = install_pending_update(state, context);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Failed to install update: " + (dir / "murmaline").string() + " is not writable by this user."))
        << answer.error();
    EXPECT_NE(answer.error().find("package manager"), std::string::npos);
    EXPECT_NE(answer.error().find("apt"), std::string::npos);

    // Nothing was fetched or changed, and the update can still be installed
    // once the program is the user's again.
    EXPECT_EQ(service.request_count("GET", "/downloads/murmaline"), 0u);
    EXPECT_EQ(testing::read_text_file(dir / "murmaline"), "old program");
    EXPECT_EQ(testing::file_mode(dir / "murmaline"), 0555u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(state.pending_update.get(), pending);

    // `add` sets the one bit and keeps the others, so 0555 becomes 0755. The install then goes
    // ahead without a new check, from the offer that was kept.
    std::filesystem::permissions(dir / "murmaline", std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    auto installed = install_pending_update(state, context);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(testing::read_text_file(dir / "murmaline"), package);
}

// Needs no fixture: the commands are invoked by name with JSON arguments, and failures come back
// as a value with `ok` false.
TEST(UpdateCommands, ResolveTheirArgumentsAndAnswerOfflineInMockMode)
{
    testing::TestApp app;
    auto state = app.register_state();

    auto missing = app.invoke("updater_check_channel", Json { { "allowDowngrades", true } });
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "command updater_check_channel missing required key channel");

    auto no_pending = app.invoke("updater_install_channel");
    EXPECT_FALSE(no_pending.ok);
    EXPECT_EQ(no_pending.value, "No pending update. Run an update check first.");

    // The canned feed offers the running version: nothing to install.
    state->mock_backend = true;
    // Allowing downgrades must not turn an equal version into an offer, so both argument sets
    // expect null.
    for (Json args : { Json { { "channel", "stable" } }, Json { { "channel", "beta" }, { "allowDowngrades", true } } }) {
        auto checked = app.invoke("updater_check_channel", args);
        EXPECT_TRUE(checked.ok) << checked.value.dump();
        EXPECT_EQ(checked.value, OrderedJson(nullptr));
    }
    EXPECT_EQ(state->pending_update.get(), nullptr);
}

}
}
