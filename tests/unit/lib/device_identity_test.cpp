/*
 * Checks two fallback chains: the one that names the device and the one that picks the backend
 * address. In both, a blank candidate counts as absent and the next source is tried. The label
 * tests write their own name files in a temporary folder, and the address tests pass the instance
 * list as JSON text, so the order of sources can be tested one step at a time.
 */
#include "lib/backend_url.h"
#include "lib/device_identity.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

using namespace murmaline;
using namespace murmaline::lib;
namespace support = murmaline::testing;

TEST(DeviceLabel, FirstNonBlankNameWins)
{
    support::TempDir dir;
    // The pretty name has to be found after a comment and another key, and its quotes removed.
    support::write_text_file(dir / "machine-info", "# set by hostnamectl\nCHASSIS=laptop\nPRETTY_HOSTNAME='Atelier de Jo'\n");
    // Here the name is the first line that is neither blank nor a comment, with the spaces around
    // it trimmed.
    support::write_text_file(dir / "hostname", "\n# static\n  atelier  \n");
    HostNameSources both { dir / "machine-info", dir / "hostname" };

    EXPECT_EQ(resolve_device_label(common::MapEnv({ { "MURMALINE_DEVICE_LABEL", " Mine " }, { "HOSTNAME", "h" } }), both), "Mine");
    // The blank first variable is passed over, and COMPUTERNAME is preferred to HOSTNAME.
    EXPECT_EQ(resolve_device_label(common::MapEnv({ { "MURMALINE_DEVICE_LABEL", " " }, { "COMPUTERNAME", "PC-1" }, { "HOSTNAME", "h" } }), both), "PC-1");
    EXPECT_EQ(resolve_device_label(common::MapEnv({ { "HOSTNAME", " box " } }), both), "box");
    EXPECT_EQ(resolve_device_label(common::MapEnv(), both), "Atelier de Jo");
    EXPECT_EQ(resolve_device_label(common::MapEnv(), { dir / "missing", dir / "hostname" }), "atelier");

    // Quotes around spaces still make a blank name, so the hostname file is used instead.
    support::write_text_file(dir / "blank-info", "PRETTY_HOSTNAME=\"  \"\n");
    EXPECT_EQ(resolve_device_label(common::MapEnv(), { dir / "blank-info", dir / "hostname" }), "atelier");

    // The last resort is the kernel's node name, which differs between machines, so the expected
    // value is read here at run time. An empty node name means no label at all.
    utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    std::optional<std::string> node = std::string(names.nodename);
    if (node->empty())
        node.reset();
    EXPECT_EQ(resolve_device_label(common::MapEnv(), { dir / "missing", dir / "missing" }), node);
}

TEST(BackendUrl, EnvironmentThenInstanceListThenDefault)
{
    constexpr char const* list = R"({"updated_at":"x","instances":[
        {"id":"beta1","display_name":"B","address":"https://beta.example","tags":[]},
        {"id":" prod1 ","display_name":"P","address":" prod.example ","tags":[]},
        {"id":"prod1","display_name":"P2","address":"https://second.example","tags":[]}]})";
    common::MapEnv none;
    EXPECT_EQ(resolve_backend_url(none, list, "https://default.example"), "https://prod.example");
    // An address from the environment is trimmed but gets no scheme added, unlike one from the
    // list.
    EXPECT_EQ(resolve_backend_url(common::MapEnv({ { "MURMALINE_DEFAULT_BACKEND_URL", " other.example " } }), list, "d"), "other.example");
    // MURMALINE_BACKEND_URL outranks the default variable when both are set.
    EXPECT_EQ(resolve_backend_url(common::MapEnv({ { "MURMALINE_BACKEND_URL", " http://localhost:8080 " }, { "MURMALINE_DEFAULT_BACKEND_URL", "x" } }), list, "d"),
        "http://localhost:8080");
    EXPECT_EQ(resolve_backend_url(common::MapEnv({ { "MURMALINE_BACKEND_URL", "  " } }), list, "d"), "https://prod.example");

    // An address that already has a scheme keeps it, even plain http.
    EXPECT_EQ(instance_address(R"({"instances":[{"id":"prod1","address":"http://plain.example"}]})", "prod1"), "http://plain.example");
    EXPECT_EQ(instance_address(R"({"instances":[{"id":"prod1","address":"  "}]})", "prod1"), std::nullopt);
    EXPECT_EQ(instance_address(R"({"instances":[{"id":"beta1","address":"b"}]})", "prod1"), std::nullopt);
    // Text that is not JSON gives no address rather than an exception, which is what lets the next
    // call reach the default.
    EXPECT_EQ(instance_address("not json", "prod1"), std::nullopt);
    EXPECT_EQ(resolve_backend_url(none, "not json", "https://default.example"), "https://default.example");

    EXPECT_EQ(resolve_backend_url(none), "https://api.murmaline.com");
    EXPECT_EQ(instance_address(R"({"instances":[{"id":"beta1","address":"https://beta.api.murmaline.com"}]})", "beta1"), "https://beta.api.murmaline.com");
}
