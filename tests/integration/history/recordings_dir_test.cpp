/*
 * Checks which paths count as recordings and that clean-up deletes nothing else. Both tests lay
 * out files, folders and symbolic links in and around the fixture's recordings folder, then try
 * each kind of path. Removal is the stricter of the two: it also spares links and folders that lie
 * inside.
 */
#include "history/history_paths.h"
#include "history/history_purge.h"
#include "support/history_fixture.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::history;
using murmaline::testing::HistoryFixture;

namespace fs = std::filesystem;

TEST(RecordingsDir, OnlyResolvedPathsStrictlyInsideCount)
{
    HistoryFixture fixture;
    auto inside = fixture.make_recording("a.ogg");
    auto nested = fixture.make_recording("sub/b.ogg");
    auto outside = fixture.make_file(fixture.dir() / "outside.ogg");
    fs::create_symlink(outside, fixture.recordings() / "link-out.ogg");
    fs::create_symlink(inside, fixture.dir() / "link-in.ogg");

    struct Case {
        fs::path path;
        bool inside;
    };
    // What counts is where a path leads: link-in.ogg lies outside but resolves to a recording,
    // whereas link-out.ogg lies inside and resolves elsewhere. Paths with ".." are refused
    // wherever they lead, and so are a file that does not exist and the recordings folder itself.
    std::vector<Case> cases = {
        { inside, true },
        { nested, true },
        { fixture.dir() / "link-in.ogg", true },
        { outside, false },
        { fixture.recordings() / ".." / "audio_records" / "a.ogg", false },
        { fixture.recordings() / ".." / "outside.ogg", false },
        { fixture.recordings() / "link-out.ogg", false },
        { fixture.recordings() / "missing.ogg", false },
        { fixture.recordings(), false },
        { "", false },
    };
    for (auto const& test : cases)
        EXPECT_EQ(path_in_recordings_dir(fixture.context(), test.path), test.inside) << test.path;
}

TEST(RecordingsDir, RemoveDeletesOnlyRegularFilesInside)
{
    HistoryFixture fixture;
    auto inside = fixture.make_recording("a.ogg");
    auto outside = fixture.make_file(fixture.dir() / "outside.ogg");
    auto dotted = fixture.recordings() / ".." / "audio_records" / "dotted.ogg";
    fixture.make_recording("dotted.ogg");
    auto target = fixture.make_recording("target.ogg");
    fs::create_symlink(target, fixture.recordings() / "link.ogg");
    fs::create_directories(fixture.recordings() / "folder");

    // The refused entries stand between and after a good one and must not stop the call, and
    // neither must gone.ogg, which was never created.
    remove_audio_files(fixture.context(),
        { inside.string(), outside.string(), dotted.string(), (fixture.recordings() / "link.ogg").string(), (fixture.recordings() / "folder").string(),
            (fixture.recordings() / "gone.ogg").string() });

    EXPECT_FALSE(fs::exists(inside));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(fixture.recordings() / "dotted.ogg"));
    // is_symlink looks at the link itself, and the next check looks at its target, so neither of
    // them may have been deleted.
    EXPECT_TRUE(fs::is_symlink(fixture.recordings() / "link.ogg"));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_directory(fixture.recordings() / "folder"));
}
