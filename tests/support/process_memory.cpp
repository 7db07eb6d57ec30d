/*
 * Answers questions about running processes from /proc: which files they map and where, how much
 * memory they hold, and which processes descend from them. No state is kept between calls; each
 * reads the kernel's files anew, so a result is a snapshot that may be outdated at once. Where a
 * value cannot be read, most functions give nothing or an empty result, while the group total
 * simply counts that process as zero.
 */
#include "support/process_memory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace murmaline::testing {

namespace {

std::string proc_path(int pid, char const* name)
{
    return "/proc/" + std::to_string(pid) + "/" + name;
}

// The number of the first line starting with `key` in a /proc file of
// "Key:   1234 kB" lines.
std::optional<long> field_kib(std::string const& path, std::string const& key)
{
    // A file that cannot be opened yields no lines and so no value. For the key "VmRSS:", the line
    // "VmRSS:   5120 kB" gives 5120; the unit is not looked at.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        if (line.rfind(key, 0) == 0) {
            std::istringstream numbers(line.substr(key.size()));
            long value = 0;
            if (numbers >> value)
                return value;
        }
    return std::nullopt;
}

}

std::set<std::string> mapped_file_names(int pid)
{
    std::set<std::string> names;
    std::ifstream maps(proc_path(pid, "maps"));
    std::string line;
    while (std::getline(maps, line)) {
        // The path is the last field and the first to hold a slash, so anonymous mappings and
        // names like [heap] drop out.
        auto slash = line.find('/');
        if (slash != std::string::npos)
            names.insert(std::filesystem::path(line.substr(slash)).filename().string());
    }
    return names;
}

bool maps_file_starting_with(int pid, std::string const& prefix)
{
    for (auto const& name : mapped_file_names(pid))
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::optional<std::uintptr_t> mapping_base(int pid, std::filesystem::path const& path)
{
    std::error_code error;
    // The kernel lists resolved paths, so links in `path` must be resolved before comparing. On
    // failure this is an empty path, which matches no named mapping, and the result is nothing.
    auto const wanted = std::filesystem::canonical(path, error);
    std::ifstream maps(proc_path(pid, "maps"));
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, mode, offset, device, inode, name;
        fields >> range >> mode >> offset >> device >> inode;
        // Takes the rest of the line, since a file name may contain spaces.
        std::getline(fields >> std::ws, name);
        // Only the mapping at offset 0 holds the start of the file, so its lower address is the
        // base: "7f00a000-7f00b000 r--p 00000000 ..." gives 0x7f00a000.
        if (name.empty() || std::stoull(offset, nullptr, 16) != 0 || std::filesystem::path(name) != wanted)
            continue;
        return static_cast<std::uintptr_t>(std::stoull(range.substr(0, range.find('-')), nullptr, 16));
    }
    return std::nullopt;
}

std::optional<long> resident_pages(int pid, std::uintptr_t begin, std::uintptr_t end)
{
    // One 64-bit entry per page; the top bit says the page is present.
    long const page = ::sysconf(_SC_PAGESIZE);
    int fd = ::open(proc_path(pid, "pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<long> resident = 0;
    // Rounds outwards to whole pages: with 4096-byte pages, 0x1800 to 0x3001 covers pages 1, 2 and
    // 3.
    for (std::uintptr_t number = begin / page; number < (end + page - 1) / page; ++number) {
        std::uint64_t entry = 0;
        // Entries are indexed by page number, 8 bytes each. A short read discards the count, so a
        // partial sum is never returned.
        if (::pread(fd, &entry, sizeof entry, static_cast<off_t>(number * sizeof entry)) != sizeof entry) {
            resident.reset();
            break;
        }
        *resident += static_cast<long>(entry >> 63);
    }
    ::close(fd);
    return resident;
}

std::optional<long> resident_kib(int pid)
{
    return field_kib(proc_path(pid, "status"), "VmRSS:");
}

std::optional<long> proportional_kib(int pid)
{
    return field_kib(proc_path(pid, "smaps_rollup"), "Pss:");
}

// Private memory is added up over the processes, while shared memory counts once per mapping name,
// at the largest amount found in one process. Two processes with 100 kB private each, sharing 300
// and 200 kB of the same library, give 100 + 100 + 300 = 500.
long group_memory_kib(std::vector<int> const& pids)
{
    long private_kib = 0;
    std::map<std::string, long> shared_kib;
    for (int pid : pids) {
        // A file is usually mapped in several pieces; they are summed within the process before
        // the maximum is taken across processes.
        std::map<std::string, long> shared_here;
        std::ifstream smaps(proc_path(pid, "smaps"));
        std::string line, mapping;
        while (std::getline(smaps, line)) {
            std::istringstream fields(line);
            std::string key;
            long value = 0;
            fields >> key;
            // Field names end in a colon and address ranges do not, which tells a new mapping from
            // its details.
            if (!key.empty() && key.back() != ':') {
                // A mapping's first line: range, mode, offset, device, inode, name.
                std::string skip;
                fields >> skip >> skip >> skip >> skip;
                std::getline(fields, mapping);
                continue;
            }
            // Skips lines whose value is not a number, such as VmFlags.
            if (!(fields >> value))
                continue;
            if (key == "Private_Clean:" || key == "Private_Dirty:")
                private_kib += value;
            else if (key == "Shared_Clean:" || key == "Shared_Dirty:")
                shared_here[mapping] += value;
        }
        for (auto const& [name, value] : shared_here)
            shared_kib[name] = std::max(shared_kib[name], value);
    }
    long total = private_kib;
    for (auto const& [name, value] : shared_kib)
        total += value;
    return total;
}

std::vector<int> descendant_pids(int pid)
{
    // The parent of every process, from /proc/<pid>/stat (the field after
    // the command name, which may itself hold spaces and parentheses).
    std::vector<std::pair<int, int>> parents;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Searching from the end copes with parentheses in the name: "42 (a) b) S 7" leaves "S 7",
        // so the parent is 7.
        auto end_of_name = text.rfind(')');
        if (end_of_name == std::string::npos)
            continue;
        std::istringstream fields(text.substr(end_of_name + 1));
        std::string state;
        int parent = 0;
        if (fields >> state >> parent)
            parents.emplace_back(std::stoi(name), parent);
    }
    // The list doubles as the queue: children are appended while it is walked, so each level
    // precedes the next. The walk goes by index because appending may move the elements. The
    // starting pid is removed at the end.
    std::vector<int> found { pid };
    for (size_t next = 0; next < found.size(); ++next)
        for (auto const& [child, parent] : parents)
            if (parent == found[next])
                found.push_back(child);
    found.erase(found.begin());
    return found;
}

std::string process_name(int pid)
{
    // The kernel cuts this name to 15 characters, so longer program names come back shortened.
    std::ifstream file(proc_path(pid, "comm"));
    std::string name;
    std::getline(file, name);
    return name;
}

}
