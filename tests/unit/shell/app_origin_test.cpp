#include "shell/app_origin.h"

#include <gtest/gtest.h>

using namespace murmaline::shell;

TEST(AppOrigin, AcceptsOnlyTheApplicationsOwnOrigin)
{
    EXPECT_EQ(app_url("index.html"), "murmaline://localhost/index.html");
    EXPECT_EQ(app_url("/assets/app.js"), "murmaline://localhost/assets/app.js");

    // Scheme and host match in either case, and path, query and fragment play no part.
    for (char const* uri : { "murmaline://localhost/", "murmaline://localhost/index.html?x=1#top", "MURMALINE://LOCALHOST/index.html" })
        EXPECT_TRUE(is_app_origin_url(uri)) << uri;
    // A port, user info or longer scheme makes a different origin; murmaline-asset would pass a
    // bare prefix check, and the blob URL merely contains the origin.
    for (char const* uri : { "murmaline://otherhost/index.html", "murmaline://localhost:8080/index.html", "murmaline://user@localhost/index.html",
             "murmaline-asset://localhost/etc/passwd", "https://localhost/index.html", "file:///index.html", "about:blank", "data:text/html,x",
             "blob:murmaline://localhost/1234", "javascript:alert(1)", "", "not a uri" })
        EXPECT_FALSE(is_app_origin_url(uri)) << uri;
}

TEST(AppOrigin, MapsRequestPathsToTableKeys)
{
    EXPECT_EQ(asset_path_for_request(""), "/index.html");
    EXPECT_EQ(asset_path_for_request("/"), "/index.html");
    EXPECT_EQ(asset_path_for_request("/assets/index-1.js"), "/assets/index-1.js");
    EXPECT_EQ(asset_path_for_request("/my%20file.svg"), "/my file.svg");
    // Escapes that would change which file is named are refused.
    EXPECT_EQ(asset_path_for_request("/assets%2Findex.js"), std::nullopt);
    // A refusal is nullopt, distinct from the index page that an empty path yields.
    EXPECT_EQ(asset_path_for_request("/index.html%00.js"), std::nullopt);
}

TEST(AppOrigin, AddsScriptHashesToTheScriptDirective)
{
    std::string const policy = "default-src 'self'; script-src 'self'; connect-src 'self';";
    EXPECT_EQ(policy_with_script_hashes(policy, {}), policy);
    // The hashes join the directive's existing sources before its semicolon; with no script-src, a
    // new directive goes at the end.
    EXPECT_EQ(policy_with_script_hashes(policy, { "'sha256-a'", "'sha256-b'" }),
        "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; connect-src 'self';");
    // A directive whose name only ends in "script-src" is not the one.
    EXPECT_EQ(policy_with_script_hashes("default-src 'self'; x-script-src a;", { "'sha256-a'" }),
        "default-src 'self'; x-script-src a; script-src 'sha256-a';");
}
