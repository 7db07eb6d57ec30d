#pragma once

// The program's optional parts built as shared objects of their own (the
// desktop shell, the media prober), opened only when first needed so that a
// run that never uses them never maps their libraries. They are looked for
// beside the executable (the build tree) and in ../lib/murmaline beside it
// (an installed program: <prefix>/bin/murmaline and
// <prefix>/lib/murmaline/<module>).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::common {

// The folders searched for modules, in order: the one given to
// `set_module_directory`, or else the executable's own folder and
// ../lib/murmaline beside it. Empty when the executable cannot be found.
std::vector<std::filesystem::path> module_directories();

// The folders for an executable at `executable`.
std::vector<std::filesystem::path> module_directories_for(std::filesystem::path const& executable);

// For programs that run outside the program's own layout (tests and
// benchmarks in their own folders): the one folder to search. Set once,
// before the first module is opened.
void set_module_directory(std::filesystem::path directory);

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

    // The address of the exported function `name`, or why there is none.
    template<typename Function>
    std::expected<Function*, std::string> function(char const* name) const
    {
        auto address = symbol(name);
        if (!address)
            return std::unexpected(address.error());
        return reinterpret_cast<Function*>(*address);
    }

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
