#pragma once

// What the kernel reports about a running process: the files it maps and
// the memory it holds.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmaline::testing {

// The names (without folders) of the files mapped into `pid`.
std::set<std::string> mapped_file_names(int pid);
// True when a mapped file's name starts with `prefix` ("libgtk-3.so").
bool maps_file_starting_with(int pid, std::string const& prefix);

// Resident memory (VmRSS) in KiB.
std::optional<long> resident_kib(int pid);
// Proportional memory (Pss of smaps_rollup) in KiB: shared pages count
// once over every process that maps them.
std::optional<long> proportional_kib(int pid);

// Every process started by `pid`, its children's children included.
std::vector<int> descendant_pids(int pid);
// The command name (/proc/<pid>/comm) of `pid`.
std::string process_name(int pid);

}
