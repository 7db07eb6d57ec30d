#include "audio/media_probe.h"
#include "common/loadable_module.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

using namespace murmaline;

namespace {

std::vector<unsigned char> built_prober_bytes()
{
    std::ifstream in(std::string(MURMALINE_MODULE_DIR) + "/" + std::string(audio::media_probe_module_name), std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

}

TEST(LoadableModule, EachCopyOpenedFromMemoryIsAModuleOfItsOwn)
{
    auto const bytes = built_prober_bytes();
    ASSERT_FALSE(bytes.empty());
    // Two copies in a row: the second must not be mistaken for the first,
    // which a reused file number would make the loader do.
    auto first = common::LoadedModule::open_from_memory("first-probe.so", bytes);
    ASSERT_TRUE(first) << first.error();
    auto second = common::LoadedModule::open_from_memory("second-probe.so", bytes);
    ASSERT_TRUE(second) << second.error();
    auto first_probe = first->function<audio::ProbeAudioDurationFunction>(audio::media_probe_symbol);
    auto second_probe = second->function<audio::ProbeAudioDurationFunction>(audio::media_probe_symbol);
    ASSERT_TRUE(first_probe && second_probe);
    EXPECT_NE(*first_probe, *second_probe);
    EXPECT_EQ(first->path(), "first-probe.so");
}

TEST(LoadableModule, BytesThatAreNoModuleAreRefusedByName)
{
    std::string_view const text = "not a shared object";
    std::vector<unsigned char> const junk(text.begin(), text.end());
    struct Case {
        std::vector<unsigned char> bytes;
        std::string error_start;
    };
    for (auto const& [bytes, error_start] : { Case { junk, "cannot load junk.so: " }, Case { {}, "the copy of junk.so is empty" } }) {
        auto module = common::LoadedModule::open_from_memory("junk.so", bytes);
        ASSERT_FALSE(module);
        EXPECT_TRUE(module.error().starts_with(error_start)) << module.error();
    }
}

TEST(LoadableModule, AProgramModuleComesFromTheCopiesItWasGiven)
{
    auto const bytes = built_prober_bytes();
    std::array<common::EmbeddedModule, 1> const modules { { { audio::media_probe_module_name, bytes } } };
    common::set_embedded_modules(modules);
    auto missing = common::open_program_module("murmaline-gtk-shell.so");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "this program carries no murmaline-gtk-shell.so");
    auto prober = audio::MediaProber::open_program();
    EXPECT_TRUE(prober) << prober.error();
}
