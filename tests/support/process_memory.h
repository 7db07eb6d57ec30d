#pragma once

// What the kernel reports about a running process: the files it maps and
// the memory it holds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmaline::testing {

// The names (without folders) of the files mapped into `pid`.
std::set<std::string> mapped_file_names(int pid);
// True when a mapped file's name starts with `prefix` ("libgtk-3.so").
bool maps_file_starting_with(int pid, std::string const& prefix);

// Where `pid` maps the start of the file `path` (its load address for a
// program or library), or nothing.
std::optional<std::uintptr_t> mapping_base(int pid, std::filesystem::path const& path);
// How many of the pages covering [begin, end) in `pid` are resident, or
// nothing when the kernel does not say.
std::optional<long> resident_pages(int pid, std::uintptr_t begin, std::uintptr_t end);

// Resident memory (VmRSS) in KiB.
std::optional<long> resident_kib(int pid);
// Proportional memory (Pss of smaps_rollup) in KiB: shared pages count
// once over every process that maps them.
std::optional<long> proportional_kib(int pid);

// The memory of a group of processes as if nothing else ran: their private
// pages, plus the shared pages of each mapped file counted once for the
// group (the most any of them maps). Unlike a sum of Pss it does not shrink
// when unrelated programs happen to map the same libraries. KiB.
long group_memory_kib(std::vector<int> const& pids);

// Every process started by `pid`, its children's children included.
std::vector<int> descendant_pids(int pid);
// The command name (/proc/<pid>/comm) of `pid`.
std::string process_name(int pid);

}
