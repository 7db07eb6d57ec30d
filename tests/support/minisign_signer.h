#pragma once

// A minisign key pair made for one test, signing like the minisign tool:
// the public key in the form of the updater setting (Base64 of the two-line
// file) and signatures in the form manifests carry (Base64 of the four-line
// file).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace murmaline::testing {

class MinisignSigner {
public:
    enum class Algorithm { Hashed, Legacy };

    // A fresh random key pair with a random key id.
    MinisignSigner();

    std::string public_key_setting() const;
    std::string sign(std::string_view content, std::string_view trusted_comment, Algorithm algorithm = Algorithm::Hashed) const;

    // The same key under another id, for refusals of the id.
    void set_key_id(std::array<uint8_t, 8> id) { m_key_id = id; }
    std::array<uint8_t, 8> const& key_id() const { return m_key_id; }

private:
    std::array<uint8_t, 8> m_key_id {};
    std::array<uint8_t, 32> m_public {};
    std::array<uint8_t, 64> m_secret {};
};

std::string encode_base64(std::string_view bytes);

}
