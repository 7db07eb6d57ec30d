/*
 * Finds, verifies and installs updates, with a builder that validates the settings first. A check
 * fetches the manifest, lets the comparison decide whether the offer counts, and picks this
 * machine's package. Installing takes the pending update, checks its signed claims, streams the
 * package into a staged file, verifies that file and only then renames it over the executable. The
 * key, running version and platform key are fixed at build time and shared by both steps.
 */
#include "updates/updater.h"

#include "backend/url_parts.h"
#include "common/text.h"
#include "updates/package_download.h"
#include "updates/staged_executable.h"

#include <fmt/format.h>

namespace murmaline::updater {

namespace {

CheckError check_failed(std::string message)
{
    return CheckError { CheckError::Kind::Failed, std::move(message) };
}

std::expected<std::string, std::string> fetch_manifest(backend::HttpTransport& transport, std::string const& url)
{
    backend::HttpRequest request;
    request.method = backend::HttpMethod::Get;
    request.url = url;
    // An address that doesn't parse is still sent, without a service path, and the transport
    // reports what it makes of it.
    if (auto parts = backend::parse_url(url))
        request.service_path = parts->path_and_query;
    request.headers.push_back({ "Accept", "application/json" });
    auto response = transport.send(request);
    if (!response)
        return std::unexpected(response.error().message);
    if (!response->is_success())
        return std::unexpected(fmt::format("the update feed answered status {}", response->status));
    return std::move(response->body);
}

// The version and the platform named by the trusted comment must be the
// manifest's; a version the running one does not predate is a rollback.
std::expected<void, std::string> check_trusted_fields(std::string const& comment, PendingUpdate const& update, SemanticVersion const& current)
{
    auto signed_version = trusted_comment_field(comment, "version");
    if (!signed_version)
        return std::unexpected(std::string("the trusted comment of the signature names no version"));
    auto parsed = SemanticVersion::parse(*signed_version);
    auto offered = SemanticVersion::parse(update.version);
    // Equality covers the build part too, so a signature for 1.4.0+a doesn't match an offer of
    // 1.4.0+b.
    if (!parsed || !offered || *parsed != *offered)
        return std::unexpected(fmt::format("the signature is for version {}, not for the offered version {}", *signed_version, update.version));
    auto signed_platform = trusted_comment_field(comment, "platform");
    if (!signed_platform)
        return std::unexpected(std::string("the trusted comment of the signature names no platform"));
    if (*signed_platform != update.platform_key)
        return std::unexpected(fmt::format("the signature is for platform {}, not for {}", *signed_platform, update.platform_key));
    // This compares with the running version at install time, whatever comparison the check used.
    // With 1.4.0 running, a signed 1.4.0 is refused as well as 1.3.9, unless downgrades are
    // allowed.
    if (!update.allow_downgrades && !is_newer(*parsed, current))
        return std::unexpected(fmt::format("the signed version {} is not newer than the running version {}", *signed_version, current.to_string()));
    return {};
}

}

std::expected<std::optional<FoundUpdate>, CheckError> Updater::check() const
{
    if (!m_endpoint)
        return std::unexpected(check_failed("no update endpoint is configured"));
    auto text = fetch_manifest(*m_transport, *m_endpoint);
    if (!text)
        return std::unexpected(check_failed(text.error()));
    auto manifest = parse_update_manifest(*text);
    if (!manifest)
        return std::unexpected(check_failed(manifest.error()));
    // Decided before the platform lookup, so a feed with nothing to offer gives an empty result,
    // not an error, even if it lacks an entry for this machine.
    if (!m_comparison(m_current, manifest->version))
        return std::optional<FoundUpdate> {};
    auto package = manifest->platforms.find(m_platform_key);
    if (package == manifest->platforms.end())
        return std::unexpected(CheckError { CheckError::Kind::NoPlatformEntry, fmt::format("the manifest has no entry for {}", m_platform_key) });
    // Copied first, because the iterator points into the manifest that the next line moves away.
    PlatformPackage found = package->second;
    return std::optional<FoundUpdate>(FoundUpdate { std::move(*manifest), m_platform_key, std::move(found) });
}

std::expected<MinisignSignature, std::string> Updater::check_signed_release(PendingUpdate const& update) const
{
    auto signature = MinisignSignature::parse(update.signature);
    if (!signature)
        return std::unexpected(signature.error());
    // The comment is verified against the key before its fields are read, since until then its
    // text proves nothing.
    if (auto trusted = verify_minisign_trusted_comment(m_key, *signature); !trusted)
        return std::unexpected(trusted.error());
    if (auto fields = check_trusted_fields(signature->trusted_comment, update, m_current); !fields)
        return std::unexpected(fields.error());
    return signature;
}

// Runs in a fixed order: signed claims, staging, download, flush, file verification, rename. A
// failure at a step before the rename returns early, and destroying the staged object then deletes
// the temporary file.
std::expected<void, std::string> Updater::download_and_install(PendingUpdate const& update, std::filesystem::path const& executable, DownloadProgress const& progress) const
{
    // Everything the signature says is checked before anything is fetched.
    auto signature = check_signed_release(update);
    if (!signature)
        return std::unexpected(signature.error());
    auto staged = StagedExecutable::create(executable);
    if (!staged)
        return std::unexpected(staged.error());

    PackageSink sink;
    sink.on_piece = [&](std::string_view piece, std::optional<uint64_t> total) -> std::expected<void, std::string> {
        if (auto written = staged->write(piece); !written)
            return written;
        // Reported after the write, so progress counts bytes that were stored. The size is that of
        // this piece, not a running sum.
        if (progress.on_chunk)
            progress.on_chunk(piece.size(), total);
        return {};
    };
    if (auto downloaded = download_package(*m_transport, update.package_url, sink); !downloaded)
        return downloaded;
    // Marks the end of the download only; flushing, verification or the rename can still fail
    // afterwards.
    if (progress.on_finished)
        progress.on_finished();

    // The bytes checked are the bytes on disk that the rename will install.
    if (auto finished = staged->finish(); !finished)
        return finished;
    if (auto verified = verify_minisign_file(m_key, *signature, staged->path()); !verified)
        return verified;
    return staged->install();
}

UpdaterBuilder::UpdaterBuilder(lib::UpdaterSettings settings, std::string current_version, std::string platform_key, std::shared_ptr<backend::HttpTransport> transport)
    : m_settings(std::move(settings))
    , m_current_version(std::move(current_version))
    , m_platform_key(std::move(platform_key))
    , m_transport(std::move(transport))
    , m_comparison([](SemanticVersion const& current, SemanticVersion const& offered) { return is_newer(offered, current); })
{
}

// On success the given address replaces the whole endpoint list; on failure the settings stay as
// they were.
std::expected<void, std::string> UpdaterBuilder::set_endpoint(std::string const& url)
{
    auto parts = backend::parse_url(url);
    if (!parts)
        return std::unexpected(fmt::format("{} is not an absolute address", url));
    if (parts->scheme != "https" && parts->scheme != "http")
        return std::unexpected(fmt::format("unsupported scheme {} in {}", parts->scheme, url));
    m_settings.endpoints = { url };
    return {};
}

void UpdaterBuilder::set_version_comparison(VersionComparison comparison)
{
    m_comparison = std::move(comparison);
}

// Parses the key and the version here, so a bad setting surfaces before a request is made. The
// builder keeps its own values and can build again; the updaters then share one transport.
std::expected<Updater, std::string> UpdaterBuilder::build() const
{
    auto key = MinisignPublicKey::parse(m_settings.pubkey);
    if (!key)
        return std::unexpected("invalid updater public key: " + key.error());
    auto current = SemanticVersion::parse(m_current_version);
    if (!current)
        return std::unexpected("invalid application version: " + current.error());
    if (!m_transport)
        return std::unexpected(std::string("no HTTP transport"));
    Updater updater;
    updater.m_key = *key;
    updater.m_current = *current;
    updater.m_current_text = m_current_version;
    updater.m_platform_key = m_platform_key;
    // Only the first endpoint is used. An empty list isn't an error here, but check will then fail
    // with its own message.
    if (!m_settings.endpoints.empty())
        updater.m_endpoint = m_settings.endpoints.front();
    updater.m_comparison = m_comparison;
    updater.m_transport = m_transport;
    return updater;
}

}
