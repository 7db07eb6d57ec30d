#pragma once

// Minisign public keys and signatures (Ed25519), checked with libsodium.
//
// A public-key file is two lines: an untrusted comment, then the Base64 of
// "Ed" + key id (8 bytes) + public key (32 bytes). A signature file is four:
// an untrusted comment, the Base64 of algorithm ("Ed" signs the file itself,
// "ED" its BLAKE2b-512 hash) + key id + signature (64 bytes), the trusted
// comment, and the Base64 of the global signature over the signature and
// the trusted comment's text.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::updater {

using KeyId = std::array<uint8_t, 8>;

// As minisign prints it: the id read as a little-endian number, in
// upper-case hex.
std::string key_id_text(KeyId const& id);

struct MinisignPublicKey {
    KeyId key_id {};
    std::array<uint8_t, 32> key {};

    // `text`: the two-line file, or the Base64 of it (the form of the
    // updater setting).
    static std::expected<MinisignPublicKey, std::string> parse(std::string_view text);
};

struct MinisignSignature {
    bool prehashed = false;
    KeyId key_id {};
    std::array<uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature {};

    // `text`: the four-line file, or the Base64 of it (the form manifests
    // carry).
    static std::expected<MinisignSignature, std::string> parse(std::string_view text);
};

// Checks the key id and the global signature, which makes the trusted
// comment trustworthy; needs no package.
std::expected<void, std::string> verify_minisign_trusted_comment(MinisignPublicKey const& key, MinisignSignature const& signature);
// Checks the key id, the signature of `content` and the global signature
// over the trusted comment. The error says which check refused.
std::expected<void, std::string> verify_minisign(MinisignPublicKey const& key, MinisignSignature const& signature, std::string_view content);
// The same for a file's content, read from disk.
std::expected<void, std::string> verify_minisign_file(MinisignPublicKey const& key, MinisignSignature const& signature, std::filesystem::path const& path);

// The value of a "name:value" field of a trusted comment (fields are
// separated by blanks or tabs), if present.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

// Decodes standard Base64 (padding and surrounding blanks allowed).
std::expected<std::string, std::string> decode_base64(std::string_view text);

}
