/*
 * Installs a pending update against a fake transport and a temporary directory, and checks the
 * file, the events and the pending record afterwards. The fixture signs "newprogram" and stores
 * the update in the application state; the install then checks the key, streams the package,
 * verifies it with its trusted comment and replaces the executable. Success clears the pending
 * record. Every failure after an update is pending must leave the old program, the record and the
 * directory as they were, so that the install can be tried again. A last test covers the JSON form
 * of an update.
 */
#include "lib/app_state.h"
#include "updates/pending_update.h"
#include "updates/updater_commands.h"

#include "support/minisign_signer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <mutex>

namespace murmaline::updater {
namespace {

using testing::MinisignSigner;

// Answers every request with the same body, streamed in the given pieces.
class ChunkedTransport final : public backend::HttpTransport {
public:
    // The body is handed over one piece per sink call, so these boundaries decide how many
    // progress events are expected.
    std::vector<std::string> pieces;
    // Passed to the sink with every piece; an empty value stands for a server that does not state
    // the length.
    std::optional<uint64_t> content_length;
    long status = 200;

    std::expected<backend::HttpResponse, backend::HttpError> send(backend::HttpRequest const& request) override
    {
        {
            // The lock covers only the list of addresses and is released before the sink runs, so
            // the sink is never called with it held.
            std::lock_guard lock(m_mutex);
            urls.push_back(request.url);
        }
        backend::HttpResponse response;
        response.status = status;
        for (auto const& piece : pieces) {
            // Only a 2xx answer reaches the sink. The body of any other status is collected in the
            // response, so an error page is never taken for package data.
            if (status < 200 || status > 299 || !request.body_sink)
                response.body += piece;
            else if (!request.body_sink(piece, content_length))
                return std::unexpected(backend::HttpError { backend::HttpError::Kind::Failed, "aborted by the sink" });
        }
        return response;
    }

    std::vector<std::string> urls;

private:
    std::mutex m_mutex;
};

class UpdateInstall : public ::testing::Test {
protected:
    // The member initialisers have already run here, so the directory, signer and transport exist
    // before the context is filled from them.
    UpdateInstall()
    {
        // The pieces join to "newprogram", the text that pending() signs. Their lengths, 3 + 3 +
        // 4, add up to the content length of 10.
        transport->pieces = { "new", "pro", "gram" };
        transport->content_length = 10;
        testing::write_text_file(executable(), "old program");
        context.settings.pubkey = signer.public_key_setting();
        context.current_version = "1.0.0";
        context.platform_key = "linux-x86_64";
        context.executable = executable();
        context.transport = transport;
        context.emit_download_event = [this](OrderedJson const& payload) { events.push_back(payload); };
    }

    std::filesystem::path executable() const { return dir / "murmaline"; }

    // Puts an update into the state, replacing an earlier one, and returns the same pointer so
    // that a test can check by identity that it is still pending. The signature always covers
    // "newprogram", whatever the transport serves, and a test makes a bad package just by changing
    // the pieces. The version and the comment are separate arguments so that they can disagree.
    std::shared_ptr<PendingUpdate> pending(std::string version, std::string comment, bool allow_downgrades = false)
    {
        auto update = std::make_shared<PendingUpdate>();
        update->channel = "stable";
        update->allow_downgrades = allow_downgrades;
        update->current_version = "1.0.0";
        update->version = std::move(version);
        update->platform_key = "linux-x86_64";
        update->package_url = "https://releases.example/murmaline";
        update->signature = signer.sign("newprogram", comment);
        state.pending_update.set(update);
        return update;
    }

    // Counts everything in the directory, the executable included, so 1 means that no temporary
    // file remains. The default-constructed iterator marks the end of the listing.
    size_t files_in_dir() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
    }

    testing::TempDir dir;
    MinisignSigner signer;
    std::shared_ptr<ChunkedTransport> transport = std::make_shared<ChunkedTransport>();
    UpdaterContext context;
    lib::AppState state;
    std::vector<OrderedJson> events;
};

TEST_F(UpdateInstall, StreamsVerifiesAndReplacesTheExecutable)
{
    pending("1.2.0", "timestamp:1\tfile:murmaline version:1.2.0 platform:linux-x86_64");
    auto answer = install_pending_update(state, context);
    ASSERT_TRUE(answer) << answer.error();
    // A successful install answers JSON null; progress is reported only through the events.
    EXPECT_EQ(*answer, OrderedJson(nullptr));

    EXPECT_EQ(testing::read_text_file(executable()), "newprogram");
    // The replaced file must be executable, which writing the bytes alone would not ensure.
    EXPECT_EQ(testing::file_mode(executable()), 0755u);
    EXPECT_EQ(files_in_dir(), 1u);
    EXPECT_EQ(state.pending_update.get(), nullptr);
    EXPECT_EQ(transport->urls, (std::vector<std::string> { "https://releases.example/murmaline" }));
    std::vector<OrderedJson> expected = {
        OrderedJson::parse(R"({"event":"Started","data":{"contentLength":10}})"),
        OrderedJson::parse(R"({"event":"Progress","data":{"chunkLength":3}})"),
        OrderedJson::parse(R"({"event":"Progress","data":{"chunkLength":3}})"),
        OrderedJson::parse(R"({"event":"Progress","data":{"chunkLength":4}})"),
        OrderedJson::parse(R"({"event":"Finished"})"),
    };
    // One Started, one Progress for each piece, then Finished without a data field. The lengths
    // are per chunk and not running totals.
    EXPECT_EQ(events, expected);
    // Checks the text form too, as the receiver gets to see it, including the order of the keys.
    EXPECT_EQ(events.front().dump(), R"({"event":"Started","data":{"contentLength":10}})");
}

// An unknown length is sent as an explicit null; the field is not left out.
TEST_F(UpdateInstall, WithoutContentLengthStartsWithNull)
{
    transport->content_length.reset();
    pending("1.2.0", "version:1.2.0 platform:linux-x86_64");
    ASSERT_TRUE(install_pending_update(state, context));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().dump(), R"({"event":"Started","data":{"contentLength":null}})");
}

TEST_F(UpdateInstall, RefusesUntrustedPackagesAndKeepsTheUpdatePending)
{
    // One refused install: the offered version, the signed comment, the pieces served and the
    // reason expected behind the common prefix.
    struct Case {
        char const* name;
        std::string version;
        std::string comment;
        bool allow_downgrades;
        std::vector<std::string> served;
        std::string reason;
    };
    // Each row breaks one rule. The tampered package has the same length as the signed one, so
    // only the signature can catch it. In the next rows the package is genuine but the signed
    // comment names another or no version or platform. The last two are correctly signed but not
    // newer than the running 1.0.0; an equal version is refused as well.
    std::vector<Case> const cases = {
        { "tampered", "1.2.0", "version:1.2.0 platform:linux-x86_64", false, { "new", "pro", "gran" }, "the package signature does not match the package" },
        { "other version", "1.2.0", "version:1.1.0 platform:linux-x86_64", false, { "newprogram" }, "the signature is for version 1.1.0, not for the offered version 1.2.0" },
        { "no version", "1.2.0", "timestamp:1 platform:linux-x86_64", false, { "newprogram" }, "the trusted comment of the signature names no version" },
        { "other platform", "1.2.0", "version:1.2.0 platform:linux-aarch64", false, { "newprogram" }, "the signature is for platform linux-aarch64, not for linux-x86_64" },
        { "no platform", "1.2.0", "version:1.2.0", false, { "newprogram" }, "the trusted comment of the signature names no platform" },
        { "rollback", "0.9.0", "version:0.9.0 platform:linux-x86_64", false, { "newprogram" }, "the signed version 0.9.0 is not newer than the running version 1.0.0" },
        { "same version", "1.0.0", "version:1.0.0 platform:linux-x86_64", false, { "newprogram" }, "the signed version 1.0.0 is not newer than the running version 1.0.0" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        events.clear();
        transport->pieces = test.served;
        // Every round stores a new record, so the identity check at the end cannot pass because of
        // one left over from the round before.
        auto update = pending(test.version, test.comment, test.allow_downgrades);
        auto answer = install_pending_update(state, context);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Failed to install update: " + test.reason);
        EXPECT_EQ(testing::read_text_file(executable()), "old program");
        // The download has already been written by the time most of these checks refuse, so
        // cleaning up is part of every refusal.
        EXPECT_EQ(files_in_dir(), 1u) << "a temporary file was left behind";
        EXPECT_EQ(state.pending_update.get(), update);
    }
}

TEST_F(UpdateInstall, RefusesASignatureOfAnotherKey)
{
    pending("1.2.0", "version:1.2.0 platform:linux-x86_64");
    MinisignSigner other;
    // The update stays signed by the fixture's signer while the context now trusts a different
    // key. The key ids can be compared without the package, so this check comes before the
    // download.
    context.settings.pubkey = other.public_key_setting();
    auto answer = install_pending_update(state, context);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Failed to install update: the signature was made with key ")) << answer.error();
    EXPECT_TRUE(transport->urls.empty()) << "nothing is downloaded for a signature that cannot be trusted";
}

TEST_F(UpdateInstall, InstallsAnOlderSignedVersionOnlyWhenDowngradesWereAllowed)
{
    // The permission travels in the pending record and not in the context. The same version
    // without it is the "rollback" row above.
    pending("0.9.0", "version:0.9.0 platform:linux-x86_64", true);
    auto answer = install_pending_update(state, context);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(testing::read_text_file(executable()), "newprogram");
}

TEST_F(UpdateInstall, AFailedDownloadKeepsTheUpdateForARetry)
{
    auto update = pending("1.2.0", "version:1.2.0 platform:linux-x86_64");
    // The body of a 404 bypasses the sink, so not even a Started event may be sent.
    transport->status = 404;
    auto failed = install_pending_update(state, context);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to install update: the package download answered status 404");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(state.pending_update.get(), update);

    // Nothing is set up again except the status: the record kept from the failed attempt is enough
    // for the retry.
    transport->status = 200;
    auto retried = install_pending_update(state, context);
    ASSERT_TRUE(retried) << retried.error();
    EXPECT_EQ(testing::read_text_file(executable()), "newprogram");
}

TEST_F(UpdateInstall, NeedsAPendingUpdateAndARegularBuild)
{
    auto none = install_pending_update(state, context);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "No pending update. Run an update check first.");

    auto update = pending("1.2.0", "version:1.2.0 platform:linux-x86_64");
    // The development check comes before any download and leaves the record in place, as the empty
    // list of addresses and the unchanged pointer show.
    context.development_identity = true;
    auto development = install_pending_update(state, context);
    ASSERT_FALSE(development);
    EXPECT_EQ(development.error(), "Updates cannot be installed from a development build.");
    EXPECT_EQ(state.pending_update.get(), update);
    EXPECT_TRUE(transport->urls.empty());
}

TEST_F(UpdateInstall, AnUnwritableDirectoryFailsWithoutTouchingTheExecutable)
{
    pending("1.2.0", "version:1.2.0 platform:linux-x86_64");
    // The temporary file is created in the folder of the executable, so a folder that does not
    // exist makes the install fail at that step.
    context.executable = dir / "missing-folder" / "murmaline";
    auto answer = install_pending_update(state, context);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Failed to install update: cannot create a temporary file in ")) << answer.error();
    EXPECT_NE(state.pending_update.get(), nullptr);
}

// The text is compared as a whole to pin the field order. The body is never set and must appear as
// null, the date is passed on unchanged, and the raw manifest keeps its own key order.
TEST(UpdaterMetadata, KeepsTheFieldOrderOfTheRecord)
{
    PendingUpdate update;
    update.channel = "beta";
    update.allow_downgrades = true;
    update.current_version = "1.0.0";
    update.version = "1.1.0-beta.1";
    update.date = "2026-03-01 9:30:00.0 +00:00:00";
    update.raw_manifest = OrderedJson::parse(R"({"version":"1.1.0-beta.1","platforms":{}})");
    EXPECT_EQ(updater_metadata(update).dump(),
        R"({"channel":"beta","allowDowngrades":true,"currentVersion":"1.0.0","version":"1.1.0-beta.1","date":"2026-03-01 9:30:00.0 +00:00:00","body":null,"rawJson":{"version":"1.1.0-beta.1","platforms":{}}})");
}

}
}
