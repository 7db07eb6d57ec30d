#pragma once

// Writes one logical Ogg bitstream (RFC 3533) into memory: packets are laced
// into pages of at most 255 segments, a packet that does not fit continues on
// the next page, and every page carries the granule position of the last
// packet that ends on it (-1 when none does) and its CRC.

#include <cstdint>
#include <span>
#include <vector>

namespace murmaline::audio {

class OggPageWriter {
public:
    explicit OggPageWriter(uint32_t serial);

    // A header packet on a page of its own, granule 0. The first page of the
    // stream carries the beginning-of-stream flag.
    void write_header_packet(std::span<uint8_t const> packet);
    // An audio packet, appended to the open page.
    void write_packet(std::span<uint8_t const> packet, int64_t granule);
    // The stream's last packet; its page carries the end-of-stream flag.
    void write_last_packet(std::span<uint8_t const> packet, int64_t granule);

    std::vector<uint8_t> const& bytes() const { return m_output; }
    std::vector<uint8_t> take_bytes();

    uint32_t serial() const { return m_serial; }

private:
    enum class PageEnd { Open, EndOfStream };

    void append_packet(std::span<uint8_t const> packet, int64_t granule);
    void flush_page(PageEnd end);

    uint32_t m_serial;
    uint32_t m_sequence = 0;
    std::vector<uint8_t> m_output;
    // The open page.
    std::vector<uint8_t> m_lacing;
    std::vector<uint8_t> m_body;
    int64_t m_page_granule = -1;
    // The open page begins with the rest of a packet from the page before.
    bool m_page_continues = false;
};

// The Ogg checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, initial
// value 0, no final inversion, over the page with its checksum field zeroed.
uint32_t ogg_crc(std::span<uint8_t const> bytes);

}
