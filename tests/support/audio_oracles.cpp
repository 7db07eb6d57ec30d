/*
 * Each function reads one complete recording from memory through its library and returns a plain
 * result. Failures are reported in the result's fields, and what was read before a failure is
 * kept, so a test can look at both.
 */
#include "support/audio_oracles.h"

#include <mpg123.h>
#include <ogg/ogg.h>
#include <opus/opusfile.h>

#include <cstring>
#include <memory>

namespace murmaline::testing {

// Reading goes on after damage, so the lists hold whatever could still be recovered. One fault
// makes the result invalid for good, while the error text is that of the last fault found.
OggInspection inspect_ogg(std::span<uint8_t const> bytes)
{
    OggInspection result;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* space = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(space, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_stream_state stream;
    bool stream_ready = false;
    size_t consumed = 0;
    result.valid = true;
    while (true) {
        ogg_page page;
        // Gives the length of a page, the negative count of skipped bytes, or 0 when more data is
        // needed. All input was handed over above, so 0 means that no complete page is left.
        long step = ogg_sync_pageseek(&sync, &page);
        if (step == 0)
            break;
        if (step < 0) {
            // Skipped bytes: a bad checksum or garbage between pages.
            result.valid = false;
            // The offset is where the skip began, because the count is moved on only afterwards.
            result.error = "bytes skipped at offset " + std::to_string(consumed);
            consumed += static_cast<size_t>(-step);
            continue;
        }
        consumed += static_cast<size_t>(step);
        // The stream takes the serial number of the first page; a later page with another serial
        // is rejected and makes the result invalid.
        if (!stream_ready) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            stream_ready = true;
        }
        result.pages.push_back({ ogg_page_continued(&page) != 0, ogg_page_bos(&page) != 0, ogg_page_eos(&page) != 0,
            ogg_page_granulepos(&page), static_cast<uint32_t>(ogg_page_serialno(&page)), ogg_page_pageno(&page), ogg_page_packets(&page) });
        if (ogg_stream_pagein(&stream, &page) != 0) {
            result.valid = false;
            result.error = "page rejected by the stream";
        }
        ogg_packet packet;
        int out = 0;
        // A negative value marks a gap, after which more packets may follow, so only 0 ends the
        // loop.
        while ((out = ogg_stream_packetout(&stream, &packet)) != 0) {
            if (out < 0) {
                result.valid = false;
                result.error = "hole in the packet stream";
                continue;
            }
            // Copied because the packet points into the stream's own memory, which later pages
            // reuse.
            result.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            result.packet_granules.push_back(packet.granulepos);
        }
    }
    // An unfinished last page is never consumed: 1000 bytes that end in 10 bytes of a new page
    // stop at 990.
    if (consumed != bytes.size()) {
        result.valid = false;
        result.error = "trailing bytes";
    }
    // Without a page the stream was never initialised and must not be cleared.
    if (stream_ready)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return result;
}

OpusDecoding decode_ogg_opus(std::span<uint8_t const> bytes)
{
    OpusDecoding result;
    // On failure the library's code lands in the error field and opened stays false.
    std::unique_ptr<OggOpusFile, decltype(&op_free)> file(op_open_memory(bytes.data(), bytes.size(), &result.error), &op_free);
    if (!file)
        return result;
    result.opened = true;
    OpusHead const* head = op_head(file.get(), -1);
    result.channels = head->channel_count;
    result.input_rate = head->input_sample_rate;
    result.pre_skip = head->pre_skip;
    result.pcm_total = op_pcm_total(file.get(), -1);
    // 5760 samples are 120 ms at 48 kHz, the longest Opus packet, here for two channels.
    std::vector<float> buffer(5760 * 2);
    while (true) {
        int read = op_read_float(file.get(), buffer.data(), static_cast<int>(buffer.size()), nullptr);
        if (read <= 0) {
            if (read < 0)
                result.error = read;
            break;
        }
        // The count read is per channel: 960 in stereo means 1920 values.
        result.pcm.insert(result.pcm.end(), buffer.begin(), buffer.begin() + read * result.channels);
    }
    return result;
}

Mp3Decoding decode_mp3(std::span<uint8_t const> bytes)
{
    Mp3Decoding result;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &error), &mpg123_delete);
    if (!handle) {
        result.error = "mpg123_new failed";
        return result;
    }
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the accepted formats, then allows only 16-bit output, which the cast of the buffer
    // below relies on.
    mpg123_format_none(handle.get());
    for (long rate : { 8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L })
        mpg123_format(handle.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle.get()) != MPG123_OK) {
        result.error = "mpg123_open_feed failed";
        return result;
    }
    std::vector<unsigned char> out(1 << 16);
    size_t done = 0;
    int status = mpg123_decode(handle.get(), bytes.data(), bytes.size(), out.data(), out.size(), &done);
    while (true) {
        if (status == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(handle.get(), &result.rate, &result.channels, &encoding);
        }
        auto const* samples = reinterpret_cast<int16_t const*>(out.data());
        // The size is in bytes, so 4608 bytes give 2304 samples. Appending before the error check
        // keeps what was decoded up to an error.
        result.pcm.insert(result.pcm.end(), samples, samples + done / 2);
        if (status == MPG123_ERR) {
            result.error = mpg123_strerror(handle.get());
            return result;
        }
        // Samples can arrive together with this status, so only a round without output ends the
        // loop.
        if (status == MPG123_NEED_MORE && done == 0)
            break;
        status = mpg123_decode(handle.get(), nullptr, 0, out.data(), out.size(), &done);
    }
    // Input that ends before a format is found is not ok, though the error text stays empty.
    result.ok = result.rate > 0;
    return result;
}

}
