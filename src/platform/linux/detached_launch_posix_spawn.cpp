/*
 * Starts a program in a session of its own and watches it for a grace period. The name is resolved
 * to a path, the child is spawned, and its exit is polled until the deadline. A child that ends in
 * time gives its real exit code or signal; one still running is reported with exit code 0, and a
 * background thread then waits for it.
 */
#include "platform/detached_launch.h"

#include "common/text.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

extern char** environ;

namespace murmaline::platform {

namespace {

// A name with a slash is returned unchecked, so a missing file shows up later as an error from the
// spawn.
std::optional<std::string> find_on_path(std::string const& name, common::Env const& env)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::string path = env.get("PATH").value_or("");
    size_t start = 0;
    // The bound includes the size so that an empty last entry is still tried: "/usr/bin:" has 9
    // characters, the second round starts at 9, and the empty entry stands for the current
    // directory.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string directory = path.substr(start, end - start);
        std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

common::CommandOutput output_of(int status)
{
    common::CommandOutput output;
    if (WIFEXITED(status))
        output.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        output.signal = WTERMSIG(status);
    return output;
}

std::expected<pid_t, std::string> spawn(std::string const& program, std::vector<std::string> const& argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    // A signal mask survives exec, so without this the child would keep blocked whatever the
    // calling thread has blocked.
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    // A session of its own: the tool outlives us and our terminal's signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> arguments;
    for (auto const& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = -1;
    // The result is the error number itself, not a flag to look up in errno. The argument pointers
    // borrow from argv, which must stay unchanged until the call returns.
    int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        return std::unexpected(common::os_error_text(result));
    return pid;
}

}

std::expected<common::CommandOutput, std::string> launch_detached(LaunchRequest const& request, common::Env const& env)
{
    if (request.argv.empty() || request.argv[0].empty())
        return std::unexpected(common::os_error_text(ENOENT));
    auto program = find_on_path(request.argv[0], env);
    if (!program)
        return std::unexpected(common::os_error_text(ENOENT));
    auto pid = spawn(*program, request.argv);
    if (!pid)
        return std::unexpected(pid.error());

    auto const deadline = std::chrono::steady_clock::now() + request.grace;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(*pid, &status, WNOHANG);
        if (done == *pid)
            return output_of(status);
        if (done < 0 && errno != EINTR)
            break;
        // Tested after waitpid, so even a grace of zero checks the child once.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running: someone must reap it when it ends.
    std::thread([child = *pid] {
        int status = 0;
        // Only an interrupted wait is repeated; another failure ends the thread.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    common::CommandOutput running;
    running.exit_code = 0;
    return running;
}

}
