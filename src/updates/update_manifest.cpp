/*
 * Reads a feed's JSON into typed fields and names the key under which this machine looks up its
 * package. Parsing stops at the first fault and returns its text, so a caller gets a complete
 * manifest or none. The received document is kept as `raw` and the other fields are copied out of
 * it. Absent notes, date or platforms are accepted, but a present one of the wrong type fails the
 * whole manifest.
 */
#include "updates/update_manifest.h"

#include "common/text.h"

#include <fmt/format.h>

#include <regex>
#include <sys/utsname.h>

namespace murmaline::updater {

namespace {

std::expected<PlatformPackage, std::string> parse_platform(std::string const& key, OrderedJson const& entry)
{
    auto url = common::json_member_string(entry, "url");
    auto signature = common::json_member_string(entry, "signature");
    if (!entry.is_object() || !url || !signature)
        return std::unexpected(fmt::format("manifest entry {} needs the texts `url` and `signature`", common::json_quote(key)));
    return PlatformPackage { *url, *signature };
}

// A member that may be absent or null, else must be a text.
std::expected<std::optional<std::string>, std::string> optional_text(OrderedJson const& manifest, std::string_view key)
{
    auto const* member = common::json_member(manifest, key);
    if (!member || member->is_null())
        return std::optional<std::string> {};
    if (!member->is_string())
        return std::unexpected(fmt::format("manifest `{}` must be a text", key));
    return std::optional<std::string>(member->get<std::string>());
}

}

// "2026-03-01T09:30:00.250Z" becomes "2026-03-01 9:30:00.25 +00:00:00": the hour passes through an
// int and loses its leading zero, the fraction loses trailing zeros, and "Z" is written as a zero
// offset.
std::optional<std::string> format_publication_date(std::string_view rfc3339)
{
    static std::regex const pattern(R"(^(\d{4}-\d{2}-\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)");
    std::cmatch match;
    // The pointer range is matched because a string_view need not end in a null character. The
    // pattern admits two digits for each time part, so `std::stoi` below can't throw.
    if (!std::regex_match(rfc3339.data(), rfc3339.data() + rfc3339.size(), match, pattern))
        return std::nullopt;
    int hour = std::stoi(match[2].str());
    // Second 60 is let through because RFC 3339 allows leap seconds.
    if (hour > 23 || std::stoi(match[3].str()) > 59 || std::stoi(match[4].str()) > 60)
        return std::nullopt;
    std::string fraction = match[5].matched ? match[5].str() : "0";
    // One digit must remain: ".000" ends as "0", the same as a missing fraction.
    while (fraction.size() > 1 && fraction.back() == '0')
        fraction.pop_back();
    std::string offset = match[6].matched ? "+00:00:00" : fmt::format("{}{}:{}:00", match[7].str(), match[8].str(), match[9].str());
    return fmt::format("{} {}:{}:{}.{} {}", match[1].str(), hour, match[3].str(), match[4].str(), fraction, offset);
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text)
{
    UpdateManifest manifest;
    auto document = common::parse_untrusted_json<OrderedJson>(text);
    if (!document || !document->is_object())
        return std::unexpected(std::string("the update manifest is not a JSON object"));
    // Moved before any member is looked up, since `document` is empty of content afterwards and
    // the lookups below, `platforms` included, point into `manifest.raw`.
    manifest.raw = std::move(*document);
    auto version = common::json_member_string(manifest.raw, "version");
    if (!version)
        return std::unexpected(std::string("the update manifest has no text `version`"));
    auto parsed = SemanticVersion::parse(*version);
    if (!parsed)
        return std::unexpected(parsed.error());
    manifest.version = *parsed;
    manifest.version_text = *version;

    auto notes = optional_text(manifest.raw, "notes");
    if (!notes)
        return std::unexpected(notes.error());
    manifest.notes = *notes;
    auto date = optional_text(manifest.raw, "pub_date");
    if (!date)
        return std::unexpected(date.error());
    // The first `*` unwraps the expected, the second the optional. A missing date is fine, while
    // one that can't be read rejects the manifest.
    if (*date) {
        manifest.date = format_publication_date(**date);
        if (!manifest.date)
            return std::unexpected(fmt::format("manifest `pub_date` {} is not an RFC 3339 time", common::json_quote(**date)));
    }

    auto const* platforms = common::json_member(manifest.raw, "platforms");
    if (platforms && !platforms->is_null()) {
        if (!platforms->is_object())
            return std::unexpected(std::string("manifest `platforms` must be an object"));
        for (auto const& [key, entry] : platforms->items()) {
            // Every entry is checked, so a malformed one for another machine also rejects the
            // manifest.
            auto package = parse_platform(key, entry);
            if (!package)
                return std::unexpected(package.error());
            manifest.platforms.emplace(key, *package);
        }
    }
    return manifest;
}

std::string current_platform_key()
{
    utsname names {};
    // A failing `uname` still yields a key, so callers have no error to handle.
    if (uname(&names) != 0)
        return "linux-unknown";
    return std::string("linux-") + names.machine;
}

}
