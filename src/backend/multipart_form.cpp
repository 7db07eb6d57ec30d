/*
 * Builds a form by appending parts in call order; add calls can be chained because each returns
 * the form itself.
 */
#include "backend/multipart_form.h"

namespace murmaline::backend {

MultipartForm& MultipartForm::add_text(std::string name, std::string value)
{
    // A text part has no file name and no content type, so both optionals stay empty.
    m_parts.push_back({ std::move(name), std::move(value), std::nullopt, std::nullopt });
    return *this;
}

MultipartForm& MultipartForm::add_bytes(std::string name, std::span<uint8_t const> bytes, std::string file_name, std::string content_type)
{
    m_parts.push_back({ std::move(name), bytes, std::move(file_name), std::move(content_type) });
    return *this;
}

MultipartForm& MultipartForm::add_file(std::string name, std::filesystem::path path, std::string file_name, std::string content_type)
{
    m_parts.push_back({ std::move(name), std::move(path), std::move(file_name), std::move(content_type) });
    return *this;
}

}
