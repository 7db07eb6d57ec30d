#pragma once

// The updater: fetches a channel's manifest, judges the version it offers,
// and downloads, verifies and installs the package of this machine.
//
// A package is installed only when its minisign signature was made with
// the configured key and its trusted comment names the manifest's version
// ("version:<v>") and this machine's platform ("platform:<key>"), so a
// feed cannot pass an older signed package, or another machine's, off as
// this update. Unless downgrades were allowed by the check, the signed
// version must also be newer than the running one. The package is the new
// executable itself; it is written beside the running one and renamed over
// it, and is never run.

#include "backend/http_transport.h"
#include "lib/app_config.h"
#include "updates/minisign.h"
#include "updates/pending_update.h"
#include "updates/semantic_version.h"
#include "updates/update_manifest.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::updater {

// (current version, offered version) → whether the offer is an update.
using VersionComparison = std::function<bool(SemanticVersion const& current, SemanticVersion const& offered)>;

struct CheckError {
    enum class Kind { NoPlatformEntry, Failed };
    Kind kind = Kind::Failed;
    std::string message;
};

struct FoundUpdate {
    UpdateManifest manifest;
    std::string platform_key;
    PlatformPackage package;
};

struct DownloadProgress {
    // Each received chunk, with the total size when the answer announced it.
    std::function<void(uint64_t chunk_length, std::optional<uint64_t> content_length)> on_chunk;
    // The whole package has been received.
    std::function<void()> on_finished;
};

class Updater {
public:
    // Any thread; blocks on the network.
    std::expected<std::optional<FoundUpdate>, CheckError> check() const;
    std::expected<void, std::string> download_and_install(PendingUpdate const& update, std::filesystem::path const& executable, DownloadProgress const& progress) const;

    std::string const& current_version() const { return m_current_text; }

private:
    friend class UpdaterBuilder;
    Updater() = default;

    std::expected<MinisignSignature, std::string> check_signed_release(PendingUpdate const& update) const;

    MinisignPublicKey m_key;
    SemanticVersion m_current;
    std::string m_current_text;
    std::string m_platform_key;
    std::optional<std::string> m_endpoint;
    VersionComparison m_comparison;
    std::shared_ptr<backend::HttpTransport> m_transport;
};

class UpdaterBuilder {
public:
    UpdaterBuilder(lib::UpdaterSettings settings, std::string current_version, std::string platform_key, std::shared_ptr<backend::HttpTransport> transport);

    // Replaces the configured endpoints by `url` (http or https only).
    std::expected<void, std::string> set_endpoint(std::string const& url);
    // Replaces the default comparison (only newer versions are updates).
    void set_version_comparison(VersionComparison comparison);
    // Fails when the public key or the running version does not parse.
    std::expected<Updater, std::string> build() const;

private:
    lib::UpdaterSettings m_settings;
    std::string m_current_version;
    std::string m_platform_key;
    std::shared_ptr<backend::HttpTransport> m_transport;
    VersionComparison m_comparison;
};

}
