/*
 * Puts shell scripts on PATH that report back through files. The scripts write into the `runs`
 * folder and `runs()` reads it again, so the test and the stubs share no memory. All stubs use one
 * counter, which makes the numbering span every tool in the order they ran.
 */
#include "support/stub_tools.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fmt/format.h>

namespace murmaline::testing {

namespace fs = std::filesystem;

StubTools::StubTools()
{
    fs::create_directories(m_dir / "bin");
    fs::create_directories(m_dir / "runs");
    // An unset PATH stays distinct from an empty one, so the destructor can restore either.
    if (char const* path = std::getenv("PATH"))
        m_saved_path = path;
    std::string path = (m_dir / "bin").string();
    if (m_saved_path)
        path += ":" + *m_saved_path;
    ::setenv("PATH", path.c_str(), 1);
}

StubTools::~StubTools()
{
    if (m_saved_path)
        ::setenv("PATH", m_saved_path->c_str(), 1);
    else
        ::unsetenv("PATH");
}

void StubTools::add(std::string const& name, std::string const& body)
{
    std::string runs = (m_dir / "runs").string();
    // A missing count file reads as 0, so the first run is 1. Standard input is drained before the
    // body starts, and the environment is saved before PATH changes.
    std::string script = fmt::format(
        "#!/bin/sh\n"
        "runs='{0}'\n"
        "n=$(( $(/bin/cat \"$runs/count\" 2>/dev/null || echo 0) + 1 ))\n"
        "echo $n > \"$runs/count\"\n"
        "printf '%s\\n' \"$@\" > \"$runs/$n.argv\"\n"
        "/bin/cat > \"$runs/$n.input\"\n"
        "/usr/bin/env > \"$runs/$n.env\"\n"
        // The body may use the usual tools even when PATH hides them.
        "PATH=/usr/bin:/bin; export PATH\n"
        "{1}\n",
        runs, body);
    fs::path file = m_dir / "bin" / name;
    write_text_file(file, script);
    ::chmod(file.c_str(), 0755);
}

void StubTools::hide_system_tools()
{
    ::setenv("PATH", (m_dir / "bin").c_str(), 1);
}

std::vector<StubTools::Run> StubTools::runs() const
{
    std::vector<Run> result;
    // Numbers have no gaps, so the first missing file ends the list.
    for (int n = 1;; ++n) {
        fs::path argv_file = m_dir / "runs" / fmt::format("{}.argv", n);
        if (!fs::exists(argv_file))
            break;
        Run run;
        std::string argv = read_text_file(argv_file);
        size_t start = 0;
        // For "a\nb\n" the pieces start at 0 and 2; then start is 4, the size, and the loop ends.
        while (start < argv.size()) {
            size_t end = argv.find('\n', start);
            run.argv.push_back(argv.substr(start, end - start));
            start = end + 1;
        }
        run.input = read_text_file(m_dir / "runs" / fmt::format("{}.input", n));
        run.environment = read_text_file(m_dir / "runs" / fmt::format("{}.env", n));
        result.push_back(std::move(run));
    }
    return result;
}

}
