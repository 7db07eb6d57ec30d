/*
 * Tests two decisions made from the surroundings of the web engine: whether a usable render node
 * exists in a folder, and whether JavaScript runs without its JIT. The first works on temporary
 * folders, the second on the real environment of the test process.
 */
#include "shell/web_engine_environment.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace murmaline::shell;
using murmaline::testing::TempDir;
using murmaline::testing::write_text_file;

TEST(WebEngineEnvironment, ARenderNodeCountsOnlyWhenItOpens)
{
    struct Case {
        char const* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        bool expected;
    };
    // A folder stands in for a node that does not open, because a directory cannot be opened for
    // writing, whoever runs the test. The last row shows that the search goes on after such a
    // node.
    std::vector<Case> const cases {
        { "no dri folder", {}, {}, false },
        { "empty folder", {}, { "." }, false },
        { "display node only", { "card0" }, {}, false },
        { "render node", { "card0", "renderD128" }, {}, true },
        // A node that cannot be opened for reading and writing gives no GPU.
        { "render node that does not open", {}, { "renderD128" }, false },
        { "second node opens", { "renderD129" }, { "renderD128" }, true },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir dir;
        auto const dri = dir / "dri";
        for (auto const& folder : test.folders)
            std::filesystem::create_directories(dri / folder);
        for (auto const& file : test.files)
            write_text_file(dri / file, "");
        EXPECT_EQ(has_render_node(dri), test.expected);
    }
}

TEST(WebEngineEnvironment, TheJitIsLeftOutUnlessTheEnvironmentChose)
{
    char const* saved = std::getenv("JSC_useJIT");
    // The value is copied at once, since the pointer from getenv may no longer be valid after the
    // variable changes.
    std::optional<std::string> const previous = saved ? std::optional<std::string>(saved) : std::nullopt;

    ::unsetenv("JSC_useJIT");
    run_javascript_without_jit();
    EXPECT_STREQ(std::getenv("JSC_useJIT"), "false");

    ::setenv("JSC_useJIT", "true", 1);
    run_javascript_without_jit();
    // A value that is already set wins, so the second call must not overwrite it.
    EXPECT_STREQ(std::getenv("JSC_useJIT"), "true");

    // Puts the variable back for later tests in this process. The checks above do not return on
    // failure, so this is always reached.
    if (previous)
        ::setenv("JSC_useJIT", previous->c_str(), 1);
    else
        ::unsetenv("JSC_useJIT");
}
