/*
 * Parses minisign keys and signatures and checks a package against them. Parsing removes an
 * optional outer Base64 layer, splits the lines and cuts the decoded bytes at fixed offsets; it
 * checks form only and proves nothing about the origin. Verification picks the signed message,
 * either the content or its hash, and passes it to `verify_signed_message`, which tests the key
 * id, the global signature and the package signature in that order. Each failure is returned as
 * text.
 */
#include "updates/minisign.h"

#include "common/private_file.h"
#include "common/text.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace murmaline::updater {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// False only when libsodium cannot start (no usable random source); then
// nothing verifies.
bool ensure_sodium_initialized()
{
    // `sodium_init` gives 0 the first time and 1 if it already ran, so only a negative value is a
    // failure. The static runs it once, even with several threads, and keeps a failure for the
    // life of the process.
    static bool const ready = sodium_init() >= 0;
    return ready;
}

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b" with no empty
// last line, while empty lines in between are kept, so the parsers can rely on line positions.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        // Without a further line feed `end` is npos, and the substring is all that remains.
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The file itself, or the file after decoding the Base64 it was given as.
std::expected<std::string, std::string> file_text(std::string_view text, std::string_view what)
{
    std::string_view trimmed = common::trim_view(text);
    // The plain form is tried first; its opening words contain a blank and a colon, which Base64
    // does not, so the two forms cannot be confused.
    if (trimmed.starts_with(untrusted_prefix))
        return std::string(trimmed);
    auto decoded = decode_base64(trimmed);
    if (!decoded || !common::trim_view(*decoded).starts_with(untrusted_prefix))
        return std::unexpected(fmt::format("the {} is neither a minisign file nor its Base64", what));
    return *decoded;
}

// Copies exactly `Size` bytes without looking at the source's length; callers must have checked
// it, as the parsers do with the decoded sizes.
template<size_t Size>
void copy_bytes(std::array<uint8_t, Size>& target, std::string_view source)
{
    std::memcpy(target.data(), source.data(), Size);
}

// False covers a wrong signature as well as a library that did not start, so a caller can never
// mistake the latter for success.
bool verify_detached(std::array<uint8_t, 64> const& signature, std::string_view message, std::array<uint8_t, 32> const& key)
{
    if (!ensure_sodium_initialized())
        return false;
    return crypto_sign_verify_detached(signature.data(), reinterpret_cast<unsigned char const*>(message.data()), message.size(), key.data()) == 0;
}

// An unkeyed BLAKE2b hash with the full 64-byte digest, fed in pieces. The length given at the
// start must equal the one in `finish`, which ends the hash: no update may follow it.
class Blake2b {
public:
    Blake2b() { crypto_generichash_init(&m_state, nullptr, 0, crypto_generichash_BYTES_MAX); }
    void update(std::string_view bytes) { crypto_generichash_update(&m_state, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size()); }
    std::string finish()
    {
        std::string digest(crypto_generichash_BYTES_MAX, '\0');
        crypto_generichash_final(&m_state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
        return digest;
    }

private:
    crypto_generichash_state m_state;
};

}

std::expected<std::string, std::string> decode_base64(std::string_view text)
{
    std::string_view trimmed = common::trim_view(text);
    // Room for 3 bytes per 4 characters, plus 3 for a partial group: 56 characters reserve 45
    // bytes, of which a 42-byte key uses 42. The string is cut to the real length below.
    std::string bytes(trimmed.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    char const* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and still succeeds.
    // Comparing `end` with the end of the input rejects that: "QUJD*" would otherwise decode to
    // "ABC".
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), trimmed.data(), trimmed.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0
        || end != trimmed.data() + trimmed.size())
        return std::unexpected(std::string("invalid Base64"));
    bytes.resize(length);
    return bytes;
}

std::string key_id_text(KeyId const& id)
{
    uint64_t number = 0;
    // Goes from the last byte to the first, so the first ends up lowest: 01 02 followed by six
    // zero bytes prints as 0000000000000201. The decrement inside the condition lets the unsigned
    // index stop at 0.
    for (size_t index = id.size(); index-- > 0;)
        number = number << 8 | id[index];
    return fmt::format("{:016X}", number);
}

std::expected<MinisignPublicKey, std::string> MinisignPublicKey::parse(std::string_view text)
{
    auto file = file_text(text, "public key");
    if (!file)
        return std::unexpected(file.error());
    auto lines = lines_of(*file);
    // Lines after the second are ignored.
    if (lines.size() < 2)
        return std::unexpected(std::string("the public key has no key line"));
    auto decoded = decode_base64(lines[1]);
    // 42 is 2 + 8 + 32 bytes: algorithm, key id and key. The exact size is what makes the two
    // copies below stay in range.
    if (!decoded || decoded->size() != 42 || !decoded->starts_with("Ed"))
        return std::unexpected(std::string("the public key line is not a minisign Ed25519 key"));
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*decoded).substr(2, 8));
    copy_bytes(key.key, std::string_view(*decoded).substr(10, 32));
    return key;
}

std::expected<MinisignSignature, std::string> MinisignSignature::parse(std::string_view text)
{
    auto file = file_text(text, "signature");
    if (!file)
        return std::unexpected(file.error());
    auto lines = lines_of(*file);
    // Checked before any line is indexed. The prefix ends with a blank, so "trusted comment:"
    // without one is refused.
    if (lines.size() < 4 || !lines[2].starts_with(trusted_prefix))
        return std::unexpected(std::string("the signature needs four lines with a trusted comment"));
    auto decoded = decode_base64(lines[1]);
    // 74 is 2 + 8 + 64 bytes. Both algorithm marks pass, and the case of the second letter later
    // decides what the signature covers.
    if (!decoded || decoded->size() != 74 || !(decoded->starts_with("Ed") || decoded->starts_with("ED")))
        return std::unexpected(std::string("the signature line is not a minisign Ed25519 signature"));
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64)
        return std::unexpected(std::string("the global signature line is malformed"));
    MinisignSignature signature;
    signature.prehashed = decoded->starts_with("ED");
    copy_bytes(signature.key_id, std::string_view(*decoded).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*decoded).substr(10, 64));
    // Stored without its prefix, since the global signature covers only the text after it.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_bytes(signature.global_signature, *global);
    return signature;
}

std::expected<void, std::string> verify_minisign_trusted_comment(MinisignPublicKey const& key, MinisignSignature const& signature)
{
    // The id only names the key and is not part of either signed message. Comparing it first gives
    // a clear error for a wrong key; the proof comes from the signature checks.
    if (signature.key_id != key.key_id)
        return std::unexpected(fmt::format("the signature was made with key {}, not with the update key {}", key_id_text(signature.key_id), key_id_text(key.key_id)));
    // The 64 signature bytes followed by the comment text. This ties the comment to this one
    // signature, so a comment taken from another signature fails. The length is passed explicitly
    // because the bytes may contain zeros.
    std::string global_message(reinterpret_cast<char const*>(signature.signature.data()), signature.signature.size());
    global_message += signature.trusted_comment;
    if (!verify_detached(signature.global_signature, global_message, key.key))
        return std::unexpected(std::string("the trusted comment of the signature is not signed by the update key"));
    return {};
}

namespace {

// `message`: the package itself for a legacy signature, its hash otherwise.
std::expected<void, std::string> verify_signed_message(MinisignPublicKey const& key, MinisignSignature const& signature, std::string_view message)
{
    // The key id and comment are settled first, so a wrong key is reported as such and not as a
    // damaged package.
    if (auto trusted = verify_minisign_trusted_comment(key, signature); !trusted)
        return trusted;
    if (!verify_detached(signature.signature, message, key.key))
        return std::unexpected(std::string("the package signature does not match the package"));
    return {};
}

}

std::expected<void, std::string> verify_minisign(MinisignPublicKey const& key, MinisignSignature const& signature, std::string_view content)
{
    if (!signature.prehashed)
        return verify_signed_message(key, signature, content);
    Blake2b hash;
    hash.update(content);
    // The digest is a temporary that lives until the call returns, so the view of it stays valid.
    return verify_signed_message(key, signature, hash.finish());
}

std::expected<void, std::string> verify_minisign_file(MinisignPublicKey const& key, MinisignSignature const& signature, std::filesystem::path const& path)
{
    // A legacy signature covers the content itself and the check takes it in one piece, so the
    // whole package is held in memory.
    if (!signature.prehashed) {
        auto content = common::read_file(path);
        if (!content)
            return std::unexpected("cannot read the downloaded package: " + content.error());
        return verify_signed_message(key, signature, *content);
    }
    // A hashed signature needs the file only block by block.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::unexpected("cannot read the downloaded package: " + std::string(std::strerror(errno)));
    Blake2b hash;
    std::vector<char> block(64 * 1024);
    // The last, short read fails but still delivers bytes, hence the `gcount` test. With 150000
    // bytes the blocks are 65536, 65536 and 18928; the next read delivers none and ends the loop.
    while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0)
        hash.update(std::string_view(block.data(), static_cast<size_t>(file.gcount())));
    // Reaching the end also sets the fail bit, so only `bad` marks a real read error. Without this
    // test a truncated read would be reported as a signature mismatch.
    if (file.bad())
        return std::unexpected(std::string("cannot read the downloaded package: read error"));
    return verify_signed_message(key, signature, hash.finish());
}

// In "time:5\tfile:x.zip" the name "file" gives "x.zip". The first matching field wins, a value
// ends at the next blank or tab, and "file:" gives an empty string rather than nothing.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name)
{
    size_t start = 0;
    while (start < comment.size()) {
        size_t end = comment.find_first_of(" \t", start);
        std::string_view field = comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The length test keeps the index in range and skips the empty fields between repeated
        // separators. The colon test keeps "file" from matching "filename:x".
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
            return std::string(field.substr(name.size() + 1));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

}
