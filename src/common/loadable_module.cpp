#include "common/loadable_module.h"

#include "common/private_file.h"
#include "common/set_once.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

// Kernels that can make anonymous files non-executable by default
// (vm.memfd_noexec) need this flag to map one as code; older C libraries
// do not name it yet.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace murmaline::common {

namespace fs = std::filesystem;

namespace {

SetOnce<fs::path>& module_directory_override()
{
    static SetOnce<fs::path> directory;
    return directory;
}

SetOnce<std::span<EmbeddedModule const>>& embedded_modules()
{
    static SetOnce<std::span<EmbeddedModule const>> modules;
    return modules;
}

std::string loader_error()
{
    char const* text = ::dlerror();
    return text ? text : "unknown error";
}

std::expected<UniqueFd, std::string> anonymous_executable_file(std::string const& name)
{
    int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_EXEC);
    // A kernel from before the flag refuses it, and its anonymous files are
    // executable anyway.
    if (fd < 0 && errno == EINVAL)
        fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
    if (fd < 0)
        return std::unexpected(fmt::format("cannot create a file in memory for {}: {}", name, std::strerror(errno)));
    return UniqueFd(fd);
}

}

void set_embedded_modules(std::span<EmbeddedModule const> modules)
{
    embedded_modules().set(modules);
}

void set_module_directory(fs::path directory)
{
    module_directory_override().set(std::move(directory));
}

std::expected<LoadedModule, std::string> open_program_module(std::string_view name)
{
    if (auto directory = module_directory_override().get())
        return LoadedModule::open(name, { *directory });
    auto modules = embedded_modules().get().value_or(std::span<EmbeddedModule const> {});
    auto found = std::ranges::find(modules, name, &EmbeddedModule::name);
    if (found == modules.end())
        return std::unexpected(fmt::format("this program carries no {}", name));
    return LoadedModule::open_from_memory(name, found->bytes);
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

std::expected<LoadedModule, std::string> LoadedModule::open_from_memory(std::string_view name, std::span<unsigned char const> bytes)
{
    std::string const label(name);
    if (bytes.empty())
        return std::unexpected(fmt::format("the copy of {} is empty", label));
    auto file = anonymous_executable_file(label);
    if (!file)
        return std::unexpected(file.error());
    if (!write_all(file->get(), { reinterpret_cast<char const*>(bytes.data()), bytes.size() }))
        return std::unexpected(fmt::format("cannot write {} to memory: {}", label, std::strerror(errno)));
    std::string const path = fmt::format("/proc/self/fd/{}", file->get());
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return std::unexpected(fmt::format("cannot load {}: {}", label, loader_error()));
    // The file stays open for the life of the process, as the module does.
    // The loader knows the module by this path: were the number freed, the
    // next module given it would be taken for this one and never loaded, and
    // a debugger or symbolizer reading the path would find another file.
    file->release();
    return LoadedModule(handle, label);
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
