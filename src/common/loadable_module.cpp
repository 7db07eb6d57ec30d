#include "common/loadable_module.h"

#include "common/set_once.h"

#include <dlfcn.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace murmaline::common {

namespace fs = std::filesystem;

namespace {

SetOnce<fs::path>& module_directory_override()
{
    static SetOnce<fs::path> directory;
    return directory;
}

std::string loader_error()
{
    char const* text = ::dlerror();
    return text ? text : "unknown error";
}

}

std::vector<fs::path> module_directories_for(fs::path const& executable)
{
    fs::path const folder = executable.parent_path();
    return { folder, (folder / ".." / "lib" / "murmaline").lexically_normal() };
}

std::vector<fs::path> module_directories()
{
    if (auto directory = module_directory_override().get())
        return { *directory };
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return module_directories_for(executable);
}

void set_module_directory(fs::path directory)
{
    module_directory_override().set(std::move(directory));
}

std::expected<LoadedModule, std::string> LoadedModule::open(std::string_view file_name, std::vector<fs::path> const& directories)
{
    for (auto const& directory : directories) {
        fs::path path = directory / file_name;
        std::error_code error;
        if (!fs::is_regular_file(path, error))
            continue;
        // Lazy binding keeps the start of a large toolkit as quick as when it
        // was linked in; local symbols keep a module's libraries from
        // standing in for anyone else's.
        void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle)
            return std::unexpected(fmt::format("cannot load {}: {}", path.string(), loader_error()));
        return LoadedModule(handle, std::move(path));
    }
    std::vector<std::string> places;
    for (auto const& directory : directories)
        places.push_back(directory.string());
    return std::unexpected(fmt::format("{} not found (looked in {})", file_name, places.empty() ? "no folder" : fmt::format("{}", fmt::join(places, ", "))));
}

std::expected<void*, std::string> LoadedModule::symbol(char const* name) const
{
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    if (!address)
        return std::unexpected(fmt::format("{} has no {}: {}", m_path.string(), name, loader_error()));
    return address;
}

}
