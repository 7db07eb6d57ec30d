#pragma once

// The program's optional parts built as shared objects of their own (the
// desktop shell, the media prober), opened only when first needed so that a
// run that never uses them never maps their libraries.
//
// The executable carries a copy of each module in a read-only section and
// opens that copy from memory, so that the one program file is all there is
// to install or to replace in an update: a module file left beside it from
// another build can never be picked up. Tests and benchmarks, which run
// outside the program, name a folder of module files instead.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::common {

// A module's bytes as the executable carries them.
struct EmbeddedModule {
    std::string_view name;
    std::span<unsigned char const> bytes;
};

// The executable's copies, handed over by its entry point before the first
// module is opened. The spans must live as long as the process.
void set_embedded_modules(std::span<EmbeddedModule const> modules);

// For programs that run outside the program's own layout (tests and
// benchmarks in their own folders): the one folder whose module files are
// opened instead of the embedded copies. Set once, before the first module
// is opened.
void set_module_directory(std::filesystem::path directory);

class LoadedModule;

// The program's module `name`: from the folder given to
// `set_module_directory` when there is one, else the executable's own copy.
std::expected<LoadedModule, std::string> open_program_module(std::string_view name);

// An opened module. It stays loaded for the life of the process: what it
// registers with its libraries (types, threads, exit handlers) cannot be
// taken back, so nothing ever unloads it.
class LoadedModule {
public:
    // The first `file_name` found in `directories`, opened with its
    // libraries. The error names the file and every folder looked in, or
    // gives the loader's reason (such as a library the module needs that is
    // not installed).
    static std::expected<LoadedModule, std::string> open(std::string_view file_name, std::vector<std::filesystem::path> const& directories);

    // A module from bytes in memory, copied into an anonymous file named
    // `name` (the name shows in /proc/<pid>/maps as "memfd:<name>").
    static std::expected<LoadedModule, std::string> open_from_memory(std::string_view name, std::span<unsigned char const> bytes);

    // The address of the exported function `name`, or why there is none.
    template<typename Function>
    std::expected<Function*, std::string> function(char const* name) const
    {
        auto address = symbol(name);
        if (!address)
            return std::unexpected(address.error());
        return reinterpret_cast<Function*>(*address);
    }

    // The file it was opened from, or for a copy from memory its name.
    std::filesystem::path const& path() const { return m_path; }

private:
    LoadedModule(void* handle, std::filesystem::path path)
        : m_handle(handle)
        , m_path(std::move(path))
    {
    }
    std::expected<void*, std::string> symbol(char const* name) const;

    void* m_handle = nullptr;
    std::filesystem::path m_path;
};

}
