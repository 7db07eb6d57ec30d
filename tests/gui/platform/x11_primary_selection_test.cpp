/*
 * Tests how the backend reads the text selected in another client, which X keeps in the primary
 * selection, apart from the clipboard. xclip plays the other client on an Xvfb server started for
 * the test. Having nothing selected is a successful read without a value, not an error, so the
 * tests check first the call and then the optional inside it.
 */
#include "common/private_file.h"
#include "platform/clipboard_backend.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

namespace murmaline::testing {
namespace {

using namespace std::chrono_literals;

class X11PrimarySelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto server = XvfbServer::start();
        ASSERT_TRUE(server) << server.error();
        m_server.emplace(std::move(*server));
        auto clipboard = platform::create_system_clipboard(m_server->display());
        ASSERT_TRUE(clipboard) << clipboard.error().to_string();
        m_clipboard = *clipboard;
    }

    // Another client owns `selection` with the text and keeps it until
    // someone else takes it.
    ChildProcess xclip_owner(std::string const& selection, std::string const& content)
    {
        // The files are named after the selection, so owners of different selections in one test
        // do not overwrite each other's content or log.
        auto path = (m_dir.path() / (selection + ".txt")).string();
        EXPECT_TRUE(common::write_file_atomic(path, content));
        auto owner = ChildProcess::start({ "/usr/bin/xclip", "-quiet", "-selection", selection, "-i", path },
            minimal_environment({ { "DISPLAY", m_server->display() } }), (m_dir.path() / (selection + ".log")).string());
        EXPECT_TRUE(owner);
        return std::move(*owner);
    }

    // Polls until `done` accepts the value or 5 seconds have passed, and returns the last value
    // either way. A read that fails is recorded as a test failure and passed on as no selection.
    std::optional<std::string> selected_when(std::function<bool(std::optional<std::string> const&)> const& done)
    {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            auto selected = m_clipboard->get_selected_text();
            EXPECT_TRUE(selected) << selected.error().to_string();
            std::optional<std::string> text = selected ? *selected : std::nullopt;
            if (done(text) || std::chrono::steady_clock::now() > deadline)
                return text;
            std::this_thread::sleep_for(20ms);
        }
    }

    TempDir m_dir;
    std::optional<XvfbServer> m_server;
    std::shared_ptr<platform::ClipboardBackend> m_clipboard;
};

TEST_F(X11PrimarySelectionTest, ReadsTheSelectionAndLeavesTheClipboardAlone)
{
    auto nothing = m_clipboard->get_selected_text();
    ASSERT_TRUE(nothing) << nothing.error().to_string();
    EXPECT_FALSE(*nothing);

    // The two selections hold different texts under different owners, so mixing them up would show
    // in either comparison.
    ASSERT_TRUE(m_clipboard->set_text("on the clipboard"));
    std::string const selected = "sélection ✓\nline two";
    auto owner = xclip_owner("primary", selected);

    EXPECT_EQ(selected_when([&](auto const& text) { return text == selected; }), selected);
    EXPECT_EQ(m_clipboard->get_text(), "on the clipboard");
    owner.kill(SIGTERM);
}

TEST_F(X11PrimarySelectionTest, TheClipboardIsNoSelection)
{
    auto owner = xclip_owner("clipboard", "copied");
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // The copied text has to arrive first; before that, finding no selection would say nothing
    // about keeping the two apart.
    while (m_clipboard->get_text().value_or("") != "copied" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(m_clipboard->get_text(), "copied");

    auto selected = m_clipboard->get_selected_text();
    ASSERT_TRUE(selected) << selected.error().to_string();
    EXPECT_FALSE(*selected);
    owner.kill(SIGTERM);
}

}
}
