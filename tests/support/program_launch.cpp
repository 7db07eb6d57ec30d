/*
 * Gives each launch its own home and runtime folders under a temporary one, and sends the
 * program's output to a log there that output() reads back.
 */
#include "support/program_launch.h"

#include "lib/runtime_profile.h"
#include "lib/storage_paths.h"

namespace murmaline::testing {

ProgramLaunch::ProgramLaunch()
{
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "run");
    // The XDG base directory rules want the runtime folder at mode 0700, open to its owner alone.
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    env = minimal_environment({
        { "HOME", (dir / "home").string() },
        { "XDG_RUNTIME_DIR", (dir / "run").string() },
        { "MURMALINE_MOCK_BACKEND", "1" },
        { "MURMALINE_MOCK_HARDWARE", "1" },
    });
}

std::vector<std::string> ProgramLaunch::argv() const
{
    std::vector<std::string> argv { executable.string(), "--murmaline-profile-root=" + root.string() };
    // Position 1 keeps the executable first, as argv[0].
    if (headless)
        argv.insert(argv.begin() + 1, "--headless");
    return argv;
}

std::filesystem::path ProgramLaunch::socket_path() const
{
    // Must name the same root that argv() passes, because the identifier in the socket's path is
    // derived from it.
    lib::RuntimeProfileConfig profile { root.string(), true, false, lib::DevIdentityReason::ProfileRoot };
    return dir / "run" / lib::dev_bundle_identifier(profile, lib::app_identifier) / "ipc.sock";
}

std::optional<ChildProcess> ProgramLaunch::start() const
{
    return ChildProcess::start(argv(), env, (dir / "output.log").string());
}

std::string ProgramLaunch::output() const
{
    return read_text_file(dir / "output.log");
}

}
