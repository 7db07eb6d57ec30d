/*
 * Tests the Ogg output in two layers. The page writer splits packets into segments of up to 255
 * bytes, packs these into pages and adds checksums; the Opus writer on top of it encodes samples
 * and supplies the two header packets and the time positions. In both layers the header comes
 * first and the final packet closes the stream. Nothing is compared with stored files: an
 * independent Ogg parser and an Opus decoder read the bytes back.
 */
#include "audio/ogg_opus_writer.h"
#include "audio/ogg_page_writer.h"

#include "support/audio_oracles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace murmaline::audio {
namespace {

using testing::decode_ogg_opus;
using testing::inspect_ogg;

// The step of 7 makes the pattern repeat only every 256 bytes, so a lost or swapped 255-byte
// segment changes the contents. The seed tells packets of equal size apart.
std::vector<uint8_t> packet_of(size_t size, uint8_t seed)
{
    std::vector<uint8_t> packet(size);
    for (size_t i = 0; i < size; ++i)
        packet[i] = static_cast<uint8_t>(seed + i * 7);
    return packet;
}

TEST(OggCrc, MatchesTheKnownCheckValue)
{
    // CRC-32/MPEG-2 without the initial all-ones: "123456789" gives 0x89A1897F.
    std::string check = "123456789";
    EXPECT_EQ(ogg_crc(std::span(reinterpret_cast<uint8_t const*>(check.data()), check.size())), 0x89A1897Fu);
}

TEST(OggPageWriter, PacketsOfEverySizeComeBackWhole)
{
    // Sizes around the lacing boundaries, and packets that must continue
    // over several pages.
    std::vector<size_t> sizes { 0, 1, 254, 255, 256, 510, 3000, 65025, 70000, 17, 255 * 255 - 1, 140000, 12 };
    // A packet of n bytes takes n / 255 + 1 segments: 254 needs one, and 255 needs two, the second
    // empty, to show that it has ended. 65024 bytes need 255 segments, exactly one page, while
    // 65025 need 256 and must spill over.
    OggPageWriter writer(0x1234ABCD);
    writer.write_header_packet(packet_of(19, 1));
    std::vector<std::vector<uint8_t>> expected { packet_of(19, 1) };
    for (size_t i = 0; i < sizes.size(); ++i) {
        expected.push_back(packet_of(sizes[i], static_cast<uint8_t>(i)));
        // The final packet has its own call because the end mark belongs on the page it finishes.
        // Granules count up from 1000, so a page's granule tells which packet ended there last.
        if (i + 1 == sizes.size())
            writer.write_last_packet(expected.back(), static_cast<int64_t>(1000 + i));
        else
            writer.write_packet(expected.back(), static_cast<int64_t>(1000 + i));
    }
    auto inspection = inspect_ogg(writer.bytes());
    ASSERT_TRUE(inspection.valid) << inspection.error;
    EXPECT_EQ(inspection.packets, expected);

    auto const& pages = inspection.pages;
    ASSERT_GT(pages.size(), 4u);
    EXPECT_TRUE(pages.front().beginning);
    EXPECT_EQ(pages.front().packets_ending, 1);
    EXPECT_TRUE(pages.back().end);
    // With 13 sizes the last granule is 1000 + 12 = 1012.
    EXPECT_EQ(pages.back().granule, 1000 + static_cast<int64_t>(sizes.size()) - 1);
    bool saw_continued = false, saw_no_packet_end = false;
    for (size_t i = 0; i < pages.size(); ++i) {
        // Sequence numbers start at 0 and have no gaps; a reader takes a gap for a lost page.
        EXPECT_EQ(pages[i].sequence, static_cast<long>(i));
        EXPECT_EQ(pages[i].serial, 0x1234ABCDu);
        EXPECT_EQ(pages[i].beginning, i == 0);
        EXPECT_EQ(pages[i].end, i + 1 == pages.size());
        saw_continued |= pages[i].continued;
        // 140000 bytes need 550 segments, more than two full pages, so at least one page lies
        // wholly inside that packet. Ogg marks a page on which no packet ends with granule -1.
        if (pages[i].packets_ending == 0) {
            saw_no_packet_end = true;
            EXPECT_EQ(pages[i].granule, -1) << "page " << i;
        }
    }
    EXPECT_TRUE(saw_continued);
    EXPECT_TRUE(saw_no_packet_end);
}

TEST(OggPageWriter, FillsPagesTo255SegmentsAndFlagsTheRestAsContinued)
{
    OggPageWriter writer(7);
    writer.write_header_packet(packet_of(10, 0));
    // 254 one-segment packets, then one of two segments: its second segment
    // goes on the next page.
    for (int i = 0; i < 254; ++i)
        writer.write_packet(packet_of(10, 1), i + 1);
    // 300 bytes make segments of 255 and 45. The first becomes segment 255 and fills the page, and
    // the second opens the next one.
    writer.write_packet(packet_of(300, 2), 255);
    writer.write_last_packet(packet_of(5, 3), 256);
    auto inspection = inspect_ogg(writer.bytes());
    ASSERT_TRUE(inspection.valid) << inspection.error;
    ASSERT_EQ(inspection.pages.size(), 3u);
    EXPECT_EQ(inspection.pages[1].packets_ending, 254);
    // The long packet starts on this page but does not end here, so the granule stays at 254, that
    // of the last packet completed.
    EXPECT_EQ(inspection.pages[1].granule, 254);
    EXPECT_FALSE(inspection.pages[1].continued);
    EXPECT_TRUE(inspection.pages[2].continued);
    EXPECT_EQ(inspection.pages[2].granule, 256);
    // One header, 254 short packets, the split one and the last.
    EXPECT_EQ(inspection.packets.size(), 257u);
}

TEST(OggPageWriter, ACorruptedByteFailsTheChecksum)
{
    OggPageWriter writer(1);
    writer.write_header_packet(packet_of(19, 1));
    writer.write_last_packet(packet_of(40, 2), 960);
    auto bytes = writer.bytes();
    ASSERT_TRUE(inspect_ogg(bytes).valid);
    // Flips one bit inside the last packet's data, leaving lengths and headers intact, so only the
    // checksum can reveal it. The stream was found valid just before, which rules out another
    // cause.
    bytes[bytes.size() - 3] ^= 0x40;
    EXPECT_FALSE(inspect_ogg(bytes).valid);
}

std::vector<int16_t> tone(size_t count, uint32_t rate)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    return samples;
}

struct OpusCase {
    uint32_t rate;
    size_t samples;
};

TEST(OggOpusWriter, StreamsAreValidWithPreSkipEndOfStreamAndExactLength)
{
    // Lengths of 0 and 1 are shorter than any Opus frame. 12345 is not a multiple of 40 samples,
    // the shortest frame at 16000 Hz, so the last packet has to be padded and the padding trimmed
    // again on decoding.
    for (auto const c : { OpusCase { 16000, 16000 }, OpusCase { 16000, 12345 }, OpusCase { 16000, 0 }, OpusCase { 16000, 1 }, OpusCase { 48000, 48000 }, OpusCase { 8000, 800 } }) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.samples << " samples");
        auto writer = OggOpusWriter::create(c.rate, 1);
        ASSERT_TRUE(writer) << writer.error().to_string();
        // The encoder's delay in samples at the input rate. It must be above 0 here, or the
        // pre-skip checks below would prove nothing.
        auto const lookahead = (*writer)->lookahead();
        EXPECT_GT(lookahead, 0u);
        auto pcm = tone(c.samples, c.rate);
        // Pushed in uneven pieces, as the encoder thread does.
        for (size_t offset = 0, size = 1; offset < pcm.size(); offset += size, size = size * 5 % 4093 + 1)
            ASSERT_TRUE((*writer)->push(std::span(pcm).subspan(offset, std::min(size, pcm.size() - offset))));
        auto stream = (*writer)->finish();
        ASSERT_TRUE(stream) << stream.error().to_string();
        EXPECT_EQ(stream->sample_count, c.samples);

        auto inspection = inspect_ogg(stream->bytes);
        ASSERT_TRUE(inspection.valid) << inspection.error;
        ASSERT_GE(inspection.pages.size(), 3u);
        // Each header alone on its page, granule 0.
        EXPECT_EQ(inspection.pages[0].packets_ending, 1);
        EXPECT_EQ(inspection.pages[0].granule, 0);
        EXPECT_EQ(inspection.pages[1].packets_ending, 1);
        EXPECT_EQ(inspection.pages[1].granule, 0);
        ASSERT_GE(inspection.packets.size(), 3u);
        auto const& head = inspection.packets[0];
        ASSERT_EQ(head.size(), 19u);
        EXPECT_EQ(std::string(head.begin(), head.begin() + 8), "OpusHead");
        auto const& tags = inspection.packets[1];
        // 8 bytes of magic, 4 of vendor length, 14 of vendor text and 4 of comment count make 30,
        // so the vendor text is at offsets 12 to 25.
        ASSERT_EQ(tags.size(), 30u);
        EXPECT_EQ(std::string(tags.begin() + 12, tags.begin() + 26), "murmaline-opus");
        uint64_t const pre_skip = granule_position(c.rate, lookahead);
        EXPECT_TRUE(inspection.pages.back().end);
        // Granules count 48 kHz samples whatever the input rate: 12345 samples at 16000 Hz are
        // 37035. The pre-skip is added because a decoder subtracts it; the remainder is the exact
        // length, and anything decoded beyond it is dropped.
        EXPECT_EQ(inspection.pages.back().granule, static_cast<int64_t>(pre_skip + granule_position(c.rate, c.samples)));

        auto decoded = decode_ogg_opus(stream->bytes);
        ASSERT_TRUE(decoded.opened) << decoded.error;
        EXPECT_EQ(decoded.channels, 1);
        EXPECT_EQ(decoded.input_rate, c.rate);
        EXPECT_EQ(decoded.pre_skip, pre_skip);
        EXPECT_EQ(decoded.pcm_total, static_cast<int64_t>(granule_position(c.rate, c.samples)));
        // pcm_total is the length the stream declares, and the vector is what really came out;
        // they have to agree.
        EXPECT_EQ(static_cast<int64_t>(decoded.pcm.size()), decoded.pcm_total);
    }
}

TEST(OggOpusWriter, DecodedToneKeepsItsLoudness)
{
    auto writer = OggOpusWriter::create(16000, 1);
    ASSERT_TRUE(writer);
    auto pcm = tone(16000, 16000);
    ASSERT_TRUE((*writer)->push(pcm));
    auto stream = (*writer)->finish();
    ASSERT_TRUE(stream);
    auto decoded = decode_ogg_opus(stream->bytes);
    ASSERT_TRUE(decoded.opened);
    double energy = 0;
    // Leaves out 4800 samples, 0.1 s at 48 kHz, at each end, where the codec is still settling.
    // The subtraction is unsigned, so the stream must be longer than that; one second gives 48000.
    for (size_t i = 4800; i < decoded.pcm.size() - 4800; ++i)
        energy += decoded.pcm[i] * decoded.pcm[i];
    double rms = std::sqrt(energy / static_cast<double>(decoded.pcm.size() - 9600));
    // A sine's RMS is its peak divided by the square root of 2: 12000 / 32768 is about 0.366,
    // which gives about 0.259.
    EXPECT_NEAR(rms, 12000.0 / 32768.0 / std::sqrt(2.0), 0.05);
}

TEST(OggOpusWriter, RefusesRatesOpusDoesNotHave)
{
    auto writer = OggOpusWriter::create(44100, 1);
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error().to_string(), "opus error: Invalid Sample Rate: 44100");
}

TEST(OggOpusWriter, SerialNumbersDifferBetweenRecordings)
{
    std::set<uint32_t> serials;
    for (int i = 0; i < 4; ++i) {
        auto writer = OggOpusWriter::create(16000, 1);
        auto stream = (*writer)->finish();
        serials.insert(inspect_ogg(stream->bytes).pages.at(0).serial);
    }
    // Asks only that the four are not all equal, so a chance match between two of them does not
    // fail the test.
    EXPECT_GT(serials.size(), 1u);
}

TEST(OggOpusWriter, StereoTargetWritesTwoChannels)
{
    auto writer = OggOpusWriter::create(16000, 2);
    ASSERT_TRUE(writer);
    // 3200 frames of two interleaved channels are 6400 values. The count and the decoded length
    // are per channel: 3200 at 16000 Hz, and three times that, 9600, at 48 kHz.
    std::vector<int16_t> frames(3200 * 2, 1000);
    ASSERT_TRUE((*writer)->push(frames));
    auto stream = (*writer)->finish();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->sample_count, 3200u);
    auto decoded = decode_ogg_opus(stream->bytes);
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.pcm_total, 9600);
}

}
}
