#pragma once

// A multipart form as the service expects it: named parts in a fixed order,
// text fields and file parts. File content is never copied into the form:
// bytes are borrowed from the caller (who keeps them alive until the request
// has been sent) or streamed from a file when the request is sent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace murmaline::backend {

// Text of a field, borrowed bytes, or a file read while sending.
using PartSource = std::variant<std::string, std::span<uint8_t const>, std::filesystem::path>;

struct MultipartPart {
    std::string name;
    PartSource source;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
};

class MultipartForm {
public:
    MultipartForm& add_text(std::string name, std::string value);
    MultipartForm& add_bytes(std::string name, std::span<uint8_t const> bytes, std::string file_name, std::string content_type);
    MultipartForm& add_file(std::string name, std::filesystem::path path, std::string file_name, std::string content_type);

    std::vector<MultipartPart> const& parts() const { return m_parts; }

private:
    std::vector<MultipartPart> m_parts;
};

}
