/*
 * Builds and checks addresses of the application's own pages, maps a request path to an asset key
 * and adds script hashes to a content policy. The functions keep no state. The scheme handler
 * calls `is_app_origin_url` before it asks `asset_path_for_request` for a key, since the key no
 * longer tells which host was named.
 */
#include "shell/app_origin.h"

#include "common/text.h"
#include "platform/linux/glib_ptr.h"

#include <glib.h>

namespace murmaline::shell {

using platform::linux_desktop::GCharPtr;

std::string app_url(std::string_view path)
{
    // Removes a single slash, so "/a" and "a" give the same address while "//a" keeps one of its
    // two.
    if (path.starts_with('/'))
        path.remove_prefix(1);
    return std::string(app_scheme) + "://" + std::string(app_host) + "/" + std::string(path);
}

bool is_app_origin_url(std::string_view uri)
{
    GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return false;
    char const* scheme = g_uri_get_scheme(parsed);
    char const* host = g_uri_get_host(parsed);
    // GLib gives port -1 when the address has none. The scheme and host belong to `parsed`, so
    // they are compared before it is released.
    bool const same = scheme && host && common::iequals_ascii(scheme, app_scheme) && common::iequals_ascii(host, app_host)
        && g_uri_get_port(parsed) == -1 && g_uri_get_userinfo(parsed) == nullptr;
    g_uri_unref(parsed);
    return same;
}

std::optional<std::string> asset_path_for_request(std::string_view request_path)
{
    if (request_path.empty() || request_path == "/")
        return std::string("/index.html");
    // An escaped NUL or "/" would let one address name another file.
    GCharPtr decoded(g_uri_unescape_segment(request_path.data(), request_path.data() + request_path.size(), "/"));
    // Null also stands for a malformed escape. "/a%20b.js" becomes "/a b.js", while "/a%2Fb.js"
    // names nothing.
    if (!decoded)
        return std::nullopt;
    std::string path(decoded.get());
    if (!path.starts_with('/'))
        path.insert(path.begin(), '/');
    return path;
}

std::string policy_with_script_hashes(std::string_view policy, std::vector<std::string> const& script_hashes)
{
    std::string result(policy);
    if (script_hashes.empty())
        return result;
    // Each hash goes in as given, so it must already carry the quotes a policy needs.
    std::string hashes;
    for (auto const& hash : script_hashes)
        hashes += " " + hash;

    constexpr std::string_view directive = "script-src";
    for (size_t position = result.find(directive); position != std::string::npos; position = result.find(directive, position + 1)) {
        bool const starts_directive = position == 0 || result[position - 1] == ' ' || result[position - 1] == ';';
        size_t const after = position + directive.size();
        // Only the whole name counts: "script-src-elem" is passed over because "-" follows the
        // match.
        if (!starts_directive || (after < result.size() && result[after] != ' ' && result[after] != ';'))
            continue;
        // The hashes go at the end of the directive: "script-src 'self'; img-src *" becomes
        // "script-src 'self' <hash>; img-src *". Only the first such directive is changed, as
        // browsers ignore a repeated one.
        size_t const end = result.find(';', after);
        result.insert(end == std::string::npos ? result.size() : end, hashes);
        return result;
    }
    if (!result.empty() && result.back() != ' ')
        result += ' ';
    return result + std::string(directive) + hashes + ";";
}

}
