/*
 * Turns the JSON argument of the bundle command into typed structs, or into one error text. Flat
 * text fields go through a RecordReader that is asked for its error after a group of reads; the
 * two array members go through parse_list, which applies a parser per element. A failure anywhere
 * discards the whole input, so the caller never sees a half-filled one.
 */
#include "bug_report/bug_report_input.h"

#include "commands/record_reader.h"

namespace murmaline::bug_report {

namespace {

using commands::RecordReader;

// The elements of a required array member.
std::expected<Json const*, std::string> array_member(Json const& object, std::string_view field)
{
    // A present but empty array is accepted, whereas a missing key is an error. The returned
    // pointer refers into the object passed in, so it is usable only while that object lives.
    auto it = object.find(field);
    if (it == object.end())
        return std::unexpected("missing field `" + std::string(field) + "`");
    if (!it->is_array())
        return std::unexpected("invalid type: " + common::describe_json_value(*it) + ", expected a sequence");
    return &*it;
}

// The object check comes first so that an element such as 5 is reported as a wrong type and not as
// a missing `id`. The id is read next, so a bad id is reported ahead of a bad includeAudio.
std::expected<BugReportSelectedTranscriptionInput, std::string> parse_selection(Json const& value)
{
    if (!value.is_object())
        return std::unexpected("invalid type: " + common::describe_json_value(value) + ", expected struct BugReportSelectedTranscriptionInput");
    auto id = value.find("id");
    if (id == value.end())
        return std::unexpected(std::string("missing field `id`"));
    auto number = common::expect_i64(*id);
    if (!number)
        return std::unexpected(number.error());
    RecordReader reader(value, "BugReportSelectedTranscriptionInput");
    bool include_audio = reader.boolean("includeAudio");
    if (reader.error())
        return std::unexpected(*reader.error());
    return BugReportSelectedTranscriptionInput { *number, include_audio };
}

// The four reads run in a row and the reader's error is checked once afterwards. The base64 text
// is only carried along here; add_screenshots decodes it and compares it with sizeBytes.
std::expected<BugReportImageInput, std::string> parse_image(Json const& value)
{
    RecordReader reader(value, "BugReportImageInput");
    BugReportImageInput image;
    image.filename = reader.text("filename");
    image.mime_type = reader.text("mimeType");
    image.bytes_base64 = reader.text("bytesBase64");
    image.size_bytes = reader.optional_u64("sizeBytes");
    if (reader.error())
        return std::unexpected(*reader.error());
    return image;
}

// Keeps the order of the array and any duplicates. The first element that fails ends the loop and
// its error is returned without the element's position.
template<typename T, typename Parse>
std::expected<std::vector<T>, std::string> parse_list(Json const& object, std::string_view field, Parse parse)
{
    auto array = array_member(object, field);
    if (!array)
        return std::unexpected(array.error());
    std::vector<T> items;
    for (auto const& element : **array) {
        auto item = parse(element);
        if (!item)
            return std::unexpected(item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

}

// Errors surface in a fixed order: the three text fields, then selectedTranscriptions, then
// clipboardImages. With both a bad title and a bad image, the user sees the title's error.
std::expected<CreateBugReportBundleInput, std::string> parse_bug_report_input(Json const& value)
{
    RecordReader reader(value, "CreateBugReportBundleInput");
    CreateBugReportBundleInput input;
    input.title = reader.text("title");
    input.description = reader.text("description");
    input.locale = reader.text("locale");
    if (reader.error())
        return std::unexpected(*reader.error());
    auto selections = parse_list<BugReportSelectedTranscriptionInput>(value, "selectedTranscriptions", parse_selection);
    if (!selections)
        return std::unexpected(selections.error());
    auto images = parse_list<BugReportImageInput>(value, "clipboardImages", parse_image);
    if (!images)
        return std::unexpected(images.error());
    input.selected_transcriptions = std::move(*selections);
    input.clipboard_images = std::move(*images);
    return input;
}

}
