/*
 * Makes Ed25519 keys with libsodium and writes public keys and signatures in minisign's text
 * layout. Both outputs are Base64 twice over: the key or signature lines are encoded first, then
 * the whole file around them. The key id made in the constructor goes into both, which is how a
 * verifier pairs a signature with its key.
 */
#include "support/minisign_signer.h"

#include <sodium.h>

#include <stdexcept>

namespace murmaline::testing {

namespace {

std::string bytes_of(void const* data, size_t size)
{
    return std::string(static_cast<char const*>(data), size);
}

std::string detached(std::string_view message, std::array<uint8_t, 64> const& secret)
{
    std::array<uint8_t, 64> signature {};
    // The length output is null because a detached signature has a fixed size of 64 bytes.
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<unsigned char const*>(message.data()), message.size(), secret.data());
    return bytes_of(signature.data(), signature.size());
}

}

std::string encode_base64(std::string_view bytes)
{
    // The computed length includes the terminating NUL: 3 bytes give 5 here, and 4 characters
    // after the resize below.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

MinisignSigner::MinisignSigner()
{
    // Only a negative result is a failure; a repeated call returns 1, so a test can make several
    // signers.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    crypto_sign_keypair(m_public.data(), m_secret.data());
    randombytes_buf(m_key_id.data(), m_key_id.size());
}

std::string MinisignSigner::public_key_setting() const
{
    // Algorithm tag, key id and key are 2 + 8 + 32 = 42 bytes, which become 56 characters.
    std::string key_line = encode_base64("Ed" + bytes_of(m_key_id.data(), m_key_id.size()) + bytes_of(m_public.data(), m_public.size()));
    return encode_base64("untrusted comment: minisign public key of a test\n" + key_line + "\n");
}

std::string MinisignSigner::sign(std::string_view content, std::string_view trusted_comment, Algorithm algorithm) const
{
    std::string message(content);
    // Hashed signs the 64-byte BLAKE2b hash of the content, Legacy the content itself. The tag
    // "ED" or "Ed" below tells the verifier which one to check.
    if (algorithm == Algorithm::Hashed) {
        std::string hash(crypto_generichash_BYTES_MAX, '\0');
        crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(), reinterpret_cast<unsigned char const*>(content.data()), content.size(), nullptr, 0);
        message = hash;
    }
    std::string signature = detached(message, m_secret);
    std::string prefix = algorithm == Algorithm::Hashed ? "ED" : "Ed";
    // The second signature covers the first one and the trusted comment, so neither can be changed
    // alone. The untrusted comment and the key id are outside it.
    std::string global = detached(signature + std::string(trusted_comment), m_secret);
    std::string file = "untrusted comment: signature from a test key\n"
        + encode_base64(prefix + bytes_of(m_key_id.data(), m_key_id.size()) + signature) + "\n"
        + "trusted comment: " + std::string(trusted_comment) + "\n"
        + encode_base64(global) + "\n";
    return encode_base64(file);
}

}
