/*
 * Checks the text's shape, then decodes it in one pass through an OpenSSL decode context and cuts
 * the buffer to the bytes written.
 */
#include "bug_report/base64_decode.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace murmaline::bug_report {

std::expected<std::string, std::string> decode_base64(std::string_view text)
{
    // The OpenSSL decoder skips line breaks; nothing else may stand between
    // the groups of four characters.
    if (text.find_first_of(" \t\r\n") != std::string_view::npos)
        return std::unexpected(std::string("invalid character in base64 data"));
    if (text.size() % 4 != 0)
        return std::unexpected(std::string("base64 data length is not a multiple of 4"));
    // The OpenSSL call takes its length as an int, so this guards the cast below.
    if (text.size() > INT_MAX)
        return std::unexpected(std::string("base64 data is too long"));
    std::unique_ptr<EVP_ENCODE_CTX, void (*)(EVP_ENCODE_CTX*)> context(EVP_ENCODE_CTX_new(), &EVP_ENCODE_CTX_free);
    if (!context)
        return std::unexpected(std::string("out of memory"));
    EVP_DecodeInit(context.get());
    // Three bytes for each group of four characters, plus three spare: "TQ==" gets 6 bytes,
    // decodes to the single byte "M" and is cut to 1 by the resize.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    int written = 0;
    auto* output = reinterpret_cast<unsigned char*>(bytes.data());
    // 0 is also a success, returned once padding ends the data; a negative result is the error.
    if (EVP_DecodeUpdate(context.get(), output, &written, reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size())) < 0)
        return std::unexpected(std::string("invalid base64 data"));
    int final_written = 0;
    if (EVP_DecodeFinal(context.get(), output + written, &final_written) < 0)
        return std::unexpected(std::string("invalid base64 data"));
    bytes.resize(static_cast<size_t>(written + final_written));
    return bytes;
}

}
