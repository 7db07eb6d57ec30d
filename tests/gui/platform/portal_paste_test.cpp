#include "lib/runtime_profile.h"
#include "lib/storage_paths.h"
#include "platform/clipboard_backend.h"
#include "support/mutter_desktop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace murmaline::testing {
namespace {

using namespace std::chrono_literals;

// A client of the automation socket, run as the desktop's user (the socket
// lets in only its own uid): sends one command and prints its answer.
constexpr char const* socket_client = R"(
import json, socket, sys
client = socket.socket(socket.AF_UNIX)
client.connect(sys.argv[1])
client.sendall((json.dumps({"id": 1, "cmd": sys.argv[2], "args": json.loads(sys.argv[3])}) + "\n").encode())
buffer = b""
while True:
    chunk = client.recv(65536)
    if not chunk:
        sys.exit(1)
    buffer += chunk
    *lines, buffer = buffer.split(b"\n")
    for line in lines:
        message = json.loads(line)
        if message.get("id") == 1:
            print(json.dumps(message))
            sys.exit(0)
)";

// A headless GNOME desktop with the real program in it, run as the
// desktop's user: the portal serves only callers of its own uid. The paste
// keys go through the RemoteDesktop portal, the clipboard through our X11
// owner on Xwayland, which mutter hands to native Wayland windows.
class PortalPasteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto desktop = MutterDesktop::start();
        if (!desktop)
            GTEST_SKIP() << "no headless GNOME desktop here: " << desktop.error();
        m_desktop = std::move(*desktop);
        // Xwayland lets in only holders of its cookie.
        if (char const* previous = std::getenv("XAUTHORITY"))
            m_previous_authority = previous;
        ::setenv("XAUTHORITY", m_desktop->x_authority().c_str(), 1);
        auto clipboard = platform::create_system_clipboard(m_desktop->x_display());
        ASSERT_TRUE(clipboard) << clipboard.error().to_string();
        m_clipboard = *clipboard;
        std::ofstream(m_desktop->home_dir() / "client.py") << socket_client;
    }

    void TearDown() override
    {
        m_clipboard.reset();
        if (m_previous_authority)
            ::setenv("XAUTHORITY", m_previous_authority->c_str(), 1);
        else
            ::unsetenv("XAUTHORITY");
    }

    // Starts the program in the session; answers its socket once it is up.
    std::optional<std::filesystem::path> start_program()
    {
        auto profile = m_desktop->home_dir() / "profile";
        bool started = m_desktop->start_as_user({ MURMALINE_EXECUTABLE, "--headless", "--murmaline-profile-root=" + profile.string() },
            { { "XDG_SESSION_TYPE", "wayland" }, { "DISPLAY", m_desktop->x_display() }, { "XAUTHORITY", m_desktop->x_authority() },
                { "MURMALINE_MOCK_BACKEND", "1" } },
            "program.log");
        if (!started)
            return std::nullopt;
        lib::RuntimeProfileConfig config { profile.string(), true, false, lib::DevIdentityReason::ProfileRoot };
        auto socket = m_desktop->runtime_dir() / lib::dev_bundle_identifier(config, lib::app_identifier) / "ipc.sock";
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        if (!std::filesystem::exists(socket))
            return std::nullopt;
        return socket;
    }

    nlohmann::json command(std::filesystem::path const& socket, std::string const& name, nlohmann::json const& args,
        std::chrono::seconds timeout = 30s)
    {
        auto answer = m_desktop->run_as_user({ "/usr/bin/python3", (m_desktop->home_dir() / "client.py").string(), socket.string(), name, args.dump() }, timeout);
        if (!answer)
            return { { "ok", false }, { "error", answer.error() } };
        return nlohmann::json::parse(*answer, nullptr, false);
    }

    std::unique_ptr<MutterDesktop> m_desktop;
    std::shared_ptr<platform::ClipboardBackend> m_clipboard;
    std::optional<std::string> m_previous_authority;
};

TEST_F(PortalPasteTest, ADictationsTextArrivesInANativeWindowAndTheClipboardComesBack)
{
    auto socket = start_program();
    ASSERT_TRUE(socket) << "the program did not come up";
    // The first paste opens the portal session and its approval dialog.
    // Without GNOME Shell the focus does not come back to a window after the
    // dialog, so this paste has no target; the session stays for the next.
    // The program gives up on an unanswered dialog after 120 s.
    ASSERT_TRUE(m_desktop->approve_remote_control(125s));
    (void)command(*socket, "inject_text", { { "text", "opening" } }, 130s);
    if (!m_desktop->remote_control_approved())
        GTEST_SKIP() << "the portal's approval dialog could not be answered through AT-SPI here:\n"
                     << m_desktop->log("approve.log") << m_desktop->portal_log();
    ASSERT_TRUE(m_desktop->open_entry("editor"));
    ASSERT_TRUE(m_clipboard->set_text("user text"));

    std::string const text = "Dictée n°2 ✓ 😀 日本語";
    auto const started = std::chrono::steady_clock::now();
    auto answer = command(*socket, "inject_text", { { "text", text } });
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump() << "; the window holds '" << m_desktop->window_text("editor") << "'\n"
                                                << m_desktop->log("program.log") << m_desktop->log("approve.log");

    EXPECT_TRUE(m_desktop->wait_for_text("editor", text, 10s)) << m_desktop->window_text("editor");
    // Includes starting the socket client, about 30 ms.
    RecordProperty("stop_to_text_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (m_clipboard->get_text().value_or("") != "user text" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_clipboard->get_text().value_or("?"), "user text");

    // The portal session stays open: the second paste asks nothing.
    auto again = command(*socket, "inject_text", { { "text", " encore" } });
    ASSERT_EQ(again.value("ok", false), true) << again.dump();
    EXPECT_TRUE(m_desktop->wait_for_text("editor", text + " encore", 10s)) << m_desktop->window_text("editor");
}

}
}
