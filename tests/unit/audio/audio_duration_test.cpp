/*
 * Checks how the duration of an audio file is found, from both ends: WAV files whose length
 * follows from header and file size, and other content that goes through the media prober. Most
 * tests write fixtures into a fresh temporary directory and compare the result or the error of
 * audio_duration_seconds. Tests that need the prober call use_built_modules first. The failure
 * cases check the error's kind and wording as well, so changing a message means changing it here.
 */
#include "audio/audio_duration.h"
#include "audio/media_probe.h"
#include "common/regular_file.h"
#include "support/built_modules.h"
#include "support/temp_dir.h"
#include "support/wav_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace murmaline::audio {
namespace {

using testing::TempDir;
using testing::write_silent_wav;

TEST(AudioDuration, WavHeadersGiveFramesOverRate)
{
    TempDir dir;
    struct Case {
        char const* name;
        uint32_t rate;
        uint16_t channels;
        double seconds;
    };
    // The names also cover three spellings of the extension. The durations come to whole frames,
    // such as 1.5 * 44100 = 66150, so rounding in the writer does not disturb the comparison.
    Case const cases[] = {
        { "ten-minutes-stereo.wav", 16000, 2, 600 },
        { "twenty-one-minutes.WAV", 16000, 2, 1260 },
        { "short.wave", 44100, 1, 1.5 },
    };
    for (auto const& c : cases) {
        write_silent_wav(dir / c.name, c.rate, c.channels, c.seconds);
        auto seconds = audio_duration_seconds(dir / c.name);
        ASSERT_TRUE(seconds) << c.name << ": " << seconds.error().to_string();
        EXPECT_DOUBLE_EQ(*seconds, c.seconds) << c.name;
    }
}

// Each call overwrites the same file. The real file size is passed along with the descriptor,
// which lets the parser notice a data chunk that claims more than is there.
std::optional<double> header_duration(TempDir const& dir, std::string const& bytes)
{
    testing::write_text_file(dir / "header.wav", bytes);
    auto file = common::open_regular_file(dir / "header.wav");
    EXPECT_TRUE(file) << file.error();
    return wav_header_duration(file->fd.get(), file->size);
}

TEST(AudioDuration, WavHeaderChunksAndTruncation)
{
    TempDir dir;
    // The explicit lengths keep the embedded nulls, which would otherwise end the strings. The
    // LIST chunk has an odd size of 3 and so a padding byte; a parser that skips only 3 bytes
    // misses the start of the next chunk.
    std::string header = std::string("RIFF\0\0\0\0WAVE", 12) + std::string("LIST\3\0\0\0abc\0", 12)
        + std::string("fmt \x10\0\0\0\1\0\1\0\x40\x1f\0\0\x80\x3e\0\0\2\0\x10\0", 24) + std::string("data\x80\x3e\0\0", 8);
    EXPECT_EQ(header_duration(dir, header + std::string(16000, '\0')), 1.0);
    // The header claims 16000 bytes but only 4000 follow.
    EXPECT_EQ(header_duration(dir, header + std::string(4000, '\0')), 0.25);
    std::string zero_rate = header + std::string(16000, '\0');
    // Clears the low two bytes of the sample rate: 12 bytes of RIFF opening, 12 of LIST, then 12
    // into the fmt chunk. The upper two are zero already, so the rate becomes 0 and must not be
    // divided by.
    zero_rate[12 + 12 + 12] = '\0';
    zero_rate[12 + 12 + 13] = '\0';
    EXPECT_EQ(header_duration(dir, zero_rate), std::nullopt);
    EXPECT_EQ(header_duration(dir, std::string("RIFF\0\0\0\0WAVE", 12)), std::nullopt);
    EXPECT_EQ(header_duration(dir, "ID3 not a wav"), std::nullopt);
}

TEST(AudioDuration, OtherContainersAreProbed)
{
    testing::use_built_modules();
    TempDir dir;
    // The extension is only a hint: the content says MP3.
    for (auto const* name : { "speech.mp3", "speech.bin" }) {
        testing::write_quiet_mp3(dir / name, 3);
        auto seconds = audio_duration_seconds(dir / name);
        ASSERT_TRUE(seconds) << name << ": " << seconds.error().to_string();
        // MP3 stores whole frames, so the length can differ a little from the 3 seconds written.
        EXPECT_NEAR(*seconds, 3.0, 0.15) << name;
    }
}

TEST(AudioDuration, AMissingProberIsAMetadataErrorNamingWhereItLooked)
{
    TempDir dir;
    auto prober = MediaProber::open({ dir.path() });
    ASSERT_FALSE(prober);
    EXPECT_EQ(prober.error(), "murmaline-media-probe.so not found (looked in " + dir.str() + ")");
    // Now the file exists but cannot be loaded, which must give a different error. Only the start
    // is compared, up to the reason.
    testing::write_text_file(dir / "murmaline-media-probe.so", "not a shared object");
    prober = MediaProber::open({ dir.path() });
    ASSERT_FALSE(prober);
    EXPECT_TRUE(prober.error().starts_with("cannot load " + (dir / "murmaline-media-probe.so").string() + ": ")) << prober.error();
}

TEST(AudioDuration, UnreadableFilesAreMetadataErrors)
{
    testing::use_built_modules();
    TempDir dir;
    testing::write_text_file(dir / "notes.mp3", "this is not audio at all");
    // A rate of 0 makes the data size 0 too, so this is a bare header with nothing to compute a
    // duration from.
    write_silent_wav(dir / "zero.wav", 0, 1, 0);
    std::filesystem::create_directory(dir / "folder.wav");
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.ogg").c_str(), 0600), 0);
    // Playlists and concatenation lists name other files; they are not followed.
    write_silent_wav(dir / "inner.wav", 16000, 1, 5);
    // inner.wav is valid on its own, so a prober that followed the list could report a duration
    // and fail the test.
    testing::write_text_file(dir / "list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5,\n" + (dir / "inner.wav").string() + "\n#EXT-X-ENDLIST\n");
    testing::write_text_file(dir / "list.ffconcat", "ffconcat version 1.0\nfile '" + (dir / "inner.wav").string() + "'\n");
    for (auto const& path : { dir / "notes.mp3", dir / "zero.wav", dir / "folder.wav", dir / "missing.ogg", dir / "pipe.ogg", dir / "list.m3u8", dir / "list.ffconcat" }) {
        auto seconds = audio_duration_seconds(path);
        ASSERT_FALSE(seconds) << path << " read as " << *seconds;
        EXPECT_EQ(seconds.error().kind, AudioError::Kind::Metadata) << path;
        EXPECT_TRUE(seconds.error().to_string().starts_with("audio metadata error: ")) << path;
    }
    EXPECT_EQ(audio_duration_seconds(dir / "missing.ogg").error().detail, "No such file or directory");
    EXPECT_EQ(audio_duration_seconds(dir / "pipe.ogg").error().detail, "not a regular file");
}

}
}
