#include "common/command_runner.h"
#include "support/private_session_bus.h"
#include "support/program_launch.h"
#include "support/socket_client.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

using namespace std::chrono_literals;

// A screenshot as 8-bit RGB triples.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::string pixels;

    // The share of pixels that have the image's most common colour.
    double dominant_share() const
    {
        std::map<std::string_view, size_t> counts;
        for (size_t at = 0; at + 3 <= pixels.size(); at += 3)
            ++counts[std::string_view(pixels).substr(at, 3)];
        size_t most = 0;
        for (auto const& [colour, count] : counts)
            most = std::max(most, count);
        return pixels.empty() ? 1.0 : static_cast<double>(most) * 3 / static_cast<double>(pixels.size());
    }

    // Pixels where a channel differs by more than `tolerance`. The
    // anti-aliased edges of a transparent window darken a little with each
    // repaint, so an exact comparison would see changes nobody can.
    size_t pixels_differing_from(Screenshot const& other, int tolerance = 16) const
    {
        if (width != other.width || height != other.height)
            return static_cast<size_t>(width) * static_cast<size_t>(height);
        size_t differing = 0;
        for (size_t at = 0; at + 3 <= pixels.size(); at += 3) {
            bool changed = false;
            for (size_t channel = at; channel < at + 3; ++channel)
                changed |= std::abs(static_cast<unsigned char>(pixels[channel]) - static_cast<unsigned char>(other.pixels[channel])) > tolerance;
            differing += changed;
        }
        return differing;
    }
};

// Reads a binary PPM (P6, 8 bits per channel).
std::optional<Screenshot> parse_ppm(std::string const& data)
{
    std::istringstream in(data);
    std::string magic;
    int maximum = 0;
    Screenshot shot;
    if (!(in >> magic >> shot.width >> shot.height >> maximum) || magic != "P6" || maximum != 255)
        return std::nullopt;
    in.get();
    auto const size = static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 3;
    shot.pixels = data.substr(static_cast<size_t>(in.tellg()));
    if (shot.pixels.size() < size)
        return std::nullopt;
    shot.pixels.resize(size);
    return shot;
}

// Runs a desktop tool against the test's display.
class DesktopTools {
public:
    explicit DesktopTools(std::string display)
        : m_display(std::move(display))
    {
    }

    common::CommandOutput run(std::vector<std::string> argv) const
    {
        common::CommandRequest request;
        request.argv = std::move(argv);
        request.timeout = 10s;
        request.set_env = { { "DISPLAY", m_display } };
        auto output = common::system_command_runner().run(request);
        return output ? *output : common::CommandOutput {};
    }

    // The visible window whose title is exactly `title`, once it exists.
    std::optional<std::string> find_window(std::string const& title, std::chrono::milliseconds timeout = 20s) const
    {
        auto const until = std::chrono::steady_clock::now() + timeout;
        do {
            auto found = run({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" });
            std::istringstream ids(found.stdout_text);
            std::string first, second;
            if (found.success() && ids >> first && !(ids >> second))
                return first;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }

    std::optional<Screenshot> screenshot(std::string const& window) const
    {
        auto taken = run({ "import", "-window", window, "-depth", "8", "ppm:-" });
        return taken.success() ? parse_ppm(taken.stdout_text) : std::nullopt;
    }

    // The first screenshot of `window` for which `accept` holds.
    template<typename Accept>
    std::optional<Screenshot> screenshot_when(std::string const& window, Accept accept, std::chrono::milliseconds timeout = 20s) const
    {
        auto const until = std::chrono::steady_clock::now() + timeout;
        do {
            if (auto shot = screenshot(window); shot && accept(*shot))
                return shot;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }

private:
    std::string m_display;
};

// A page has been drawn once no single colour fills nearly all of it.
bool drawn(Screenshot const& shot)
{
    return shot.dominant_share() < 0.98;
}

}

namespace {

// Both windows draw their pages and the badge follows a dictation, with the
// engine's own variables as given (none: as a user starts the program).
void check_windows_follow_a_dictation(std::map<std::string, std::string> const& engine_env)
{
    auto xvfb = XvfbServer::start();
    ASSERT_TRUE(xvfb) << xvfb.error();
    auto bus = PrivateSessionBus::start();
    ASSERT_TRUE(bus);

    ProgramLaunch launch;
    launch.headless = false;
    launch.env["DISPLAY"] = xvfb->display();
    launch.env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    for (auto const& [name, value] : engine_env)
        launch.env[name] = value;
    launch.env["NO_AT_BRIDGE"] = "1";
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), 20s);
    ASSERT_TRUE(client) << launch.output();

    DesktopTools tools(xvfb->display());
    auto main_window = tools.find_window("Murmaline");
    ASSERT_TRUE(main_window) << launch.output();
    auto badge = tools.find_window("Murmaline Badge");
    ASSERT_TRUE(badge) << launch.output();
    // Without a window manager the windows stack in the order they map;
    // the badge is moved into a corner the main window never reaches.
    ASSERT_TRUE(tools.run({ "xdotool", "windowmove", *badge, "1600", "1000" }).success());

    auto main_shot = tools.screenshot_when(*main_window, drawn);
    ASSERT_TRUE(main_shot) << "the main window stayed blank";
    EXPECT_EQ(std::pair(main_shot->width, main_shot->height), std::pair(980, 720));

    // The idle look, once the page has drawn and stopped changing.
    std::optional<Screenshot> previous;
    auto idle = tools.screenshot_when(*badge, [&](Screenshot const& shot) {
        bool const settled = drawn(shot) && previous && shot.pixels_differing_from(*previous) == 0;
        previous = shot;
        return settled;
    });
    ASSERT_TRUE(idle) << "the badge stayed blank";
    EXPECT_EQ(std::pair(idle->width, idle->height), std::pair(220, 60));

    auto started = client->request("toggle_voice_transcription_for_profile", { { "profileId", 42 } });
    ASSERT_TRUE(started);
    ASSERT_EQ((*started)["ok"], true) << started->dump() << launch.output();
    auto recording = tools.screenshot_when(*badge, [&](Screenshot const& shot) { return drawn(shot) && shot.pixels_differing_from(*idle) > 200; });
    EXPECT_TRUE(recording) << "the badge did not change while recording";

    // Long enough to pass the minimum recording length.
    std::this_thread::sleep_for(900ms);
    auto stopped = client->request("stop_voice_transcription");
    ASSERT_TRUE(stopped);
    ASSERT_EQ((*stopped)["ok"], true) << stopped->dump() << launch.output();
    auto back = tools.screenshot_when(*badge, [&](Screenshot const& shot) { return shot.pixels_differing_from(*idle) == 0; });
    EXPECT_TRUE(back) << "the badge did not return to its idle look";

    process->kill(SIGTERM);
    EXPECT_TRUE(process->wait(20s));
}

}

TEST(DesktopWindows, BothWindowsShowTheirPagesAndTheBadgeFollowsADictation)
{
    check_windows_follow_a_dictation({ { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" } });
}

// Without a GPU the pages paint without OpenGL under the engine's default
// renderer too.
TEST(DesktopWindows, BothWindowsDrawWithTheEnginesDefaultRenderer)
{
    check_windows_follow_a_dictation({});
}
