/*
 * Feeds bytes into an OpenSSL digest context owned by the object and renders the result as
 * hexadecimal. If the context could not be allocated, update does nothing and finish_hex returns
 * empty text.
 */
#include "common/sha256.h"

#include "common/ids.h"

#include <openssl/evp.h>

namespace murmaline::common {

void Sha256::Free::operator()(EVP_MD_CTX* context) const
{
    EVP_MD_CTX_free(context);
}

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    if (m_context)
        EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
}

void Sha256::update(std::string_view bytes)
{
    if (m_context)
        EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size());
}

std::string Sha256::finish_hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalizing ends the context, which is not started again here, so call this once and after
    // the last update.
    if (!m_context || EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1)
        return {};
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
        text += hex_lower(digest[i], 2);
    return text;
}

}
