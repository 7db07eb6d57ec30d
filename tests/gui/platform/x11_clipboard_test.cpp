/*
 * Tests the X11 clipboard backend against xclip, which acts as the other client: it reads what the
 * backend owns, or owns content that the backend reads. The fixture starts a separate Xvfb server
 * and connects the backend to it, so the desktop's own clipboard is not involved. A new xclip
 * owner needs a moment to take the selection, so the tests poll with a deadline of 5 seconds
 * before they judge the result.
 */
#include "common/command_runner.h"
#include "common/env.h"
#include "common/private_file.h"
#include "platform/clipboard_backend.h"
#include "platform/linux/clipboard_x11.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <thread>

namespace murmaline::testing {
namespace {

using namespace std::chrono_literals;

// The same message is expected for a clipboard without an owner and for one that offers no text.
constexpr char const* no_text = "clipboard error: The clipboard contents were not available in the requested format or the clipboard is empty.";

// A text of `size` bytes with one- to four-byte characters and line breaks.
std::string varied_text(size_t size)
{
    std::string const pieces[] = { "dictée ", "ok ", "€ ", "😀 ", "line\n" };
    std::string text;
    // Whole pieces are appended, so no character is cut and the result can be a little longer than
    // asked. One round of five pieces is 25 bytes: for 1048576 bytes, 41943 rounds give 1048575
    // and one more "dictée " of 8 bytes brings the text to 1048583.
    for (size_t i = 0; text.size() < size; ++i)
        text += pieces[i % 5];
    return text;
}

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto server = XvfbServer::start();
        ASSERT_TRUE(server) << server.error();
        m_server.emplace(std::move(*server));
        auto clipboard = platform::create_system_clipboard(display());
        ASSERT_TRUE(clipboard) << clipboard.error().to_string();
        m_clipboard = *clipboard;
    }

    std::string const& display() const { return m_server->display(); }

    // `xclip -o -selection clipboard` with extra arguments; its output, or
    // nothing when it fails.
    std::optional<std::string> try_xclip_out(std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv { "xclip", "-o", "-selection", "clipboard" };
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto output = m_runner.run({ argv, std::nullopt, 10s, {}, { { "DISPLAY", display() } } });
        if (!output || !output->success())
            return std::nullopt;
        return output->stdout_text;
    }
    // For reads that have to work: a failure is recorded against the test and an empty string is
    // returned. Polling loops use try_xclip_out(), where a failure is expected for a while.
    std::string xclip_out(std::vector<std::string> extra = {})
    {
        auto output = try_xclip_out(std::move(extra));
        EXPECT_TRUE(output) << "xclip failed";
        return output.value_or("");
    }

    // Another client takes the clipboard with the file's content, and keeps
    // serving it until someone else takes it.
    ChildProcess xclip_owner(std::string const& content, std::string type = "UTF8_STRING")
    {
        auto path = (m_dir.path() / "content").string();
        EXPECT_TRUE(common::write_file_atomic(path, content));
        // With -quiet xclip stays in the foreground, so the child process is itself the owner and
        // can be checked, waited for or killed.
        auto owner = ChildProcess::start({ "/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", path },
            minimal_environment({ { "DISPLAY", display() } }), (m_dir.path() / "xclip.log").string());
        EXPECT_TRUE(owner);
        return std::move(*owner);
    }

    // Reads until the clipboard holds `expected` (another owner takes a moment).
    std::expected<std::string, platform::ClipboardError> read_until(std::string const& expected)
    {
        // The last result is returned even when the deadline passes, be it another text or an
        // error, so the caller has to compare it.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            auto text = m_clipboard->get_text();
            if ((text && *text == expected) || std::chrono::steady_clock::now() > deadline)
                return text;
            std::this_thread::sleep_for(20ms);
        }
    }

    TempDir m_dir;
    std::optional<XvfbServer> m_server;
    std::shared_ptr<platform::ClipboardBackend> m_clipboard;
    common::SystemCommandRunner m_runner;
};

TEST_F(X11ClipboardTest, OurTextIsServedInEveryTextTarget)
{
    std::string text = "héllo wörld ✓";
    ASSERT_TRUE(m_clipboard->set_text(text));

    EXPECT_EQ(xclip_out(), text);
    EXPECT_EQ(xclip_out({ "-t", "UTF8_STRING" }), text);
    EXPECT_EQ(xclip_out({ "-t", "TEXT" }), text);
    // STRING is Latin-1: é becomes the byte E9 and ö becomes F6, while the check mark has no place
    // in that set and is replaced by a question mark.
    EXPECT_EQ(xclip_out({ "-t", "STRING" }), "h\xE9llo w\xF6rld ?");
    EXPECT_EQ(xclip_out({ "-t", "TARGETS" }), "TARGETS\nTIMESTAMP\nUTF8_STRING\nSTRING\nTEXT\n");
    EXPECT_EQ(m_clipboard->get_text(), text);
}

TEST_F(X11ClipboardTest, LargeTextGoesOutIncrementally)
{
    std::string text = varied_text(1 << 20);
    ASSERT_TRUE(m_clipboard->set_text(text));
    std::string served = xclip_out();
    // Size and equality are checked apart so that a failure does not print two texts of a megabyte
    // each.
    EXPECT_EQ(served.size(), text.size());
    EXPECT_TRUE(served == text);
}

TEST_F(X11ClipboardTest, EmptyTextIsAnEmptyClipboardText)
{
    ASSERT_TRUE(m_clipboard->set_text(""));
    EXPECT_EQ(m_clipboard->get_text(), "");
    EXPECT_EQ(xclip_out(), "");
}

TEST_F(X11ClipboardTest, ReadsTheTextAnotherClientOwnsAndYieldsToIt)
{
    // The backend owns the clipboard first, so the read below also shows that it lets go of its
    // own text when another client takes over.
    ASSERT_TRUE(m_clipboard->set_text("ours"));
    std::string large = varied_text(1 << 20);
    auto owner = xclip_owner(large);

    auto read = read_until(large);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->size(), large.size());
    EXPECT_TRUE(*read == large);

    // Taking it back ends the other owner, as xclip ends when it loses the
    // selection.
    ASSERT_TRUE(m_clipboard->set_text("ours again"));
    EXPECT_EQ(m_clipboard->get_text(), "ours again");
    EXPECT_EQ(xclip_out(), "ours again");
    EXPECT_TRUE(owner.wait(5s).has_value());
}

TEST_F(X11ClipboardTest, NoOwnerOrOnlyAnImageIsNoText)
{
    // Nobody has owned the clipboard on this new server yet.
    auto empty = m_clipboard->get_text();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), no_text);

    auto owner = xclip_owner("\x89PNG\r\n\x1a\n", "image/png");
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Until xclip owns the selection the clipboard is simply empty; both read
    // as no text, so wait for xclip to answer TARGETS first.
    while (try_xclip_out({ "-t", "TARGETS" }).value_or("").find("image/png") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    auto image = m_clipboard->get_text();
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().to_string(), no_text);
    owner.kill(SIGTERM);
}

TEST_F(X11ClipboardTest, ChoosingTheBackendLeavesTheUsersClipboardAlone)
{
    auto owner = xclip_owner("keep me");
    // xclip must own the clipboard before the backend is chosen, or the checks below would prove
    // nothing.
    ASSERT_EQ(read_until("keep me"), "keep me");

    common::MapEnv with_display({ { "DISPLAY", display() } });
    auto chosen = platform::choose_clipboard_backend(with_display);
    EXPECT_NE(dynamic_cast<platform::x11::X11Clipboard*>(chosen.get()), nullptr);
    EXPECT_EQ(chosen->get_text(), "keep me");
    EXPECT_EQ(xclip_out(), "keep me");
    // xclip ends when it loses the selection, so a running process shows that choosing a backend
    // did not take ownership.
    EXPECT_TRUE(owner.running());

    // Without DISPLAY, or with one that cannot be opened, the choice falls back to a clipboard in
    // memory instead of failing.
    common::MapEnv without_display;
    EXPECT_NE(dynamic_cast<platform::MemoryClipboard*>(platform::choose_clipboard_backend(without_display).get()), nullptr);
    common::MapEnv unusable({ { "DISPLAY", ":999" } });
    EXPECT_NE(dynamic_cast<platform::MemoryClipboard*>(platform::choose_clipboard_backend(unusable).get()), nullptr);
    owner.kill(SIGTERM);
}

}
}
