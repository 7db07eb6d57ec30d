/*
 * Maps a file name to a content type through a table read from the system's extension file on
 * first use and kept for the process. Extensions are lower-cased both when stored and when looked
 * up, so case does not matter.
 */
#include "backend/content_type.h"

#include "common/text.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace murmaline::backend {

namespace {

constexpr char const* extension_table_path = "/etc/mime.types";
constexpr char const* unknown_content_type = "application/octet-stream";

using ExtensionTable = std::map<std::string, std::string, std::less<>>;

// Lines of "type ext ext …"; "#" starts a comment.
ExtensionTable read_extension_table(std::istream& input)
{
    ExtensionTable table;
    std::string line;
    while (std::getline(input, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string type;
        std::string extension;
        if (!(words >> type))
            continue;
        // The first line that names an extension decides its type; try_emplace ignores later ones.
        // A type without extensions adds nothing.
        while (words >> extension)
            table.try_emplace(common::ascii_lower(extension), type);
    }
    return table;
}

ExtensionTable const& extension_table()
{
    static ExtensionTable const table = [] {
        // If the file cannot be opened, the read loop ends at once and only the entries added
        // below remain.
        std::ifstream input(extension_table_path);
        ExtensionTable result = read_extension_table(input);
        // The recording formats must be right even on a system without the table.
        result.try_emplace("ogg", "audio/ogg");
        result.try_emplace("mp3", "audio/mpeg");
        return result;
    }();
    return table;
}

}

std::string guess_content_type(std::string_view file_name)
{
    std::string extension = std::filesystem::path(file_name).extension().string();
    // The extension includes its dot, so "name." gives "." and is treated as having none; "A.OGG"
    // gives ".OGG" and is looked up as "ogg".
    if (extension.size() < 2)
        return unknown_content_type;
    auto const& table = extension_table();
    auto it = table.find(common::ascii_lower(std::string_view(extension).substr(1)));
    return it == table.end() ? unknown_content_type : it->second;
}

}
