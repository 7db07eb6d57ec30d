/*
 * Signs content with a test signer and checks that parsing and verification accept exactly what
 * the update key signed. Each test turns the signer's texts into a key and a signature, then
 * verifies them against the package in memory or on disk. A signature covers two things, the
 * package and its trusted comment, and the expected error texts show which check refused first.
 * Tests that expect a refusal change one part at a time: content, key id, key, comment or file
 * format.
 */
#include "updates/minisign.h"

#include "support/minisign_signer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace murmaline::updater {
namespace {

using testing::MinisignSigner;

// The literal is split because a hex escape takes in every hex digit that follows: written in one
// piece, \x7f would swallow the E.
constexpr std::string_view package = "\x7f" "ELF the new program";
// Tabs and spaces are mixed between the fields on purpose, since the field reader has to accept
// both as separators.
constexpr std::string_view comment = "timestamp:1760000000\tfile:murmaline\tversion:1.4.0 platform:linux-x86_64";

// Fatal gtest assertions cannot be used in a function that returns a value, so a failed parse is
// recorded and an empty key returned. The error text is read only when the check fails.
MinisignPublicKey key_of(MinisignSigner const& signer)
{
    auto key = MinisignPublicKey::parse(signer.public_key_setting());
    EXPECT_TRUE(key) << key.error();
    return key.value_or(MinisignPublicKey {});
}

MinisignSignature signature_of(std::string const& text)
{
    auto signature = MinisignSignature::parse(text);
    EXPECT_TRUE(signature) << signature.error();
    return signature.value_or(MinisignSignature {});
}

TEST(Minisign, AcceptsHashedAndLegacySignaturesOfTheContent)
{
    MinisignSigner signer;
    auto key = key_of(signer);
    // The prehashed flag must come out of the signature text itself, as verification is not told
    // which algorithm was used.
    for (auto algorithm : { MinisignSigner::Algorithm::Hashed, MinisignSigner::Algorithm::Legacy }) {
        auto signature = signature_of(signer.sign(package, comment, algorithm));
        EXPECT_EQ(signature.prehashed, algorithm == MinisignSigner::Algorithm::Hashed);
        EXPECT_EQ(signature.trusted_comment, comment);
        auto verified = verify_minisign(key, signature, package);
        EXPECT_TRUE(verified) << verified.error();
    }
}

TEST(Minisign, ReadsTheFilesThemselvesAsWellAsTheirBase64)
{
    MinisignSigner signer;
    // The signer hands out each file as one base64 text. Decoding it first gives the plain file,
    // which the same parse functions must accept.
    auto key_file = decode_base64(signer.public_key_setting());
    auto signature_file = decode_base64(signer.sign(package, comment));
    ASSERT_TRUE(key_file && signature_file);
    auto key = MinisignPublicKey::parse(*key_file);
    auto signature = MinisignSignature::parse(*signature_file);
    ASSERT_TRUE(key && signature);
    EXPECT_TRUE(verify_minisign(*key, *signature, package));
    EXPECT_EQ(key->key_id, signer.key_id());
}

TEST(Minisign, RefusesATamperedPackage)
{
    MinisignSigner signer;
    auto key = key_of(signer);
    for (auto algorithm : { MinisignSigner::Algorithm::Hashed, MinisignSigner::Algorithm::Legacy }) {
        auto signature = signature_of(signer.sign(package, comment, algorithm));
        std::string tampered(package);
        // Flips the lowest bit of the last byte, turning "m" into "l" at unchanged length. The
        // later check with an appended "x" covers a change of length.
        tampered.back() ^= 1;
        auto verified = verify_minisign(key, signature, tampered);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), "the package signature does not match the package");
        EXPECT_FALSE(verify_minisign(key, signature, std::string(package) + "x"));
    }
}

TEST(Minisign, RefusesAnotherKeyIdAndAnotherKeyUnderTheSameId)
{
    MinisignSigner trusted;
    auto key = key_of(trusted);

    // The copy keeps the key pair and only its id changes, so it is the id comparison that has to
    // refuse.
    MinisignSigner renamed = trusted;
    renamed.set_key_id({ 1, 2, 3, 4, 5, 6, 7, 8 });
    auto wrong_id = verify_minisign(key, signature_of(renamed.sign(package, comment)), package);
    ASSERT_FALSE(wrong_id);
    // The id is printed with its last byte first: bytes 1 to 8 read 0807060504030201.
    EXPECT_EQ(wrong_id.error(), "the signature was made with key 0807060504030201, not with the update key " + key_id_text(trusted.key_id()));

    MinisignSigner impostor;
    // With the trusted id the id comparison passes, and the signatures have to expose the other
    // key. Both would fail here; the error names the trusted comment, so that one is checked
    // before the package.
    impostor.set_key_id(trusted.key_id());
    auto forged = verify_minisign(key, signature_of(impostor.sign(package, comment)), package);
    ASSERT_FALSE(forged);
    EXPECT_EQ(forged.error(), "the trusted comment of the signature is not signed by the update key");
}

TEST(Minisign, RefusesAnEditedTrustedComment)
{
    MinisignSigner signer;
    auto key = key_of(signer);
    auto signature = signature_of(signer.sign(package, comment));
    // The package and its own signature stay valid. Refusing this protects the version and
    // platform fields, which are read from the comment.
    signature.trusted_comment = "timestamp:1760000000\tfile:murmaline\tversion:9.9.9 platform:linux-x86_64";
    auto verified = verify_minisign(key, signature, package);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), "the trusted comment of the signature is not signed by the update key");
    EXPECT_FALSE(verify_minisign_trusted_comment(key, signature));
}

TEST(Minisign, VerifiesAFileOnDisk)
{
    MinisignSigner signer;
    testing::TempDir dir;
    testing::write_text_file(dir / "murmaline", std::string(package));
    auto signature = signature_of(signer.sign(package, comment));
    EXPECT_TRUE(verify_minisign_file(key_of(signer), signature, dir / "murmaline"));
    auto missing = verify_minisign_file(key_of(signer), signature, dir / "absent");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("cannot read the downloaded package: ")) << missing.error();
}

TEST(Minisign, RefusesMalformedKeysAndSignatures)
{
    // Besides empty and undecodable text, these cover a comment line with no key after it and a
    // key line far too short, since four base64 characters hold at most three bytes.
    for (char const* text : { "", "bm90IGEga2V5", "untrusted comment: x\n", "untrusted comment: x\nRWQ=\n", "%%%" })
        EXPECT_FALSE(MinisignPublicKey::parse(text)) << text;
    MinisignSigner signer;
    auto file = *decode_base64(signer.sign(package, comment));
    std::string without_trusted_prefix = file;
    // The search starts at 10 because "untrusted comment: " on the first line contains the same
    // words from index 2. The 17 is the length of "trusted comment: ".
    without_trusted_prefix.replace(without_trusted_prefix.find("trusted comment: ", 10), 17, "comment: ");
    for (std::string const& text : { std::string("garbage"), file.substr(0, file.find('\n') + 1), without_trusted_prefix })
        EXPECT_FALSE(MinisignSignature::parse(text)) << text;
}

TEST(Minisign, ReadsTrustedCommentFields)
{
    EXPECT_EQ(trusted_comment_field(comment, "version"), "1.4.0");
    EXPECT_EQ(trusted_comment_field(comment, "platform"), "linux-x86_64");
    EXPECT_EQ(trusted_comment_field(comment, "file"), "murmaline");
    // A field name must match whole: neither its beginning, "vers", nor a longer name ending in
    // it, "myversion", counts as version.
    EXPECT_EQ(trusted_comment_field(comment, "vers"), std::nullopt);
    EXPECT_EQ(trusted_comment_field("myversion:1.0.0", "version"), std::nullopt);
    EXPECT_EQ(trusted_comment_field("", "version"), std::nullopt);
}

}
}
