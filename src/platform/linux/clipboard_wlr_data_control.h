#pragma once

// The desktop clipboard of a Wayland compositor with the data-control
// protocol (zwlr_data_control_manager_v1; version 2 adds the primary
// selection). It works without keyboard focus, which a background program
// never has. Setting offers our source and keeps serving it until another
// client takes the selection; reading asks the current offer for a text
// type through a pipe, while the connection's thread keeps serving our own
// source (which may be the one read).
//
// Every operation runs on the shared Wayland connection's thread.

#include "platform/clipboard_backend.h"
#include "platform/linux/wayland_client.h"

#include <atomic>
#include <map>
#include <thread>

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace murmaline::platform::wayland {

class DataControlClipboard final : public ClipboardBackend {
public:
    static std::expected<std::shared_ptr<DataControlClipboard>, ClipboardError> create(std::string const& display);
    ~DataControlClipboard() override;

    std::expected<void, ClipboardError> set_text(std::string const& text) override;
    std::expected<std::string, ClipboardError> get_text() override;
    std::expected<std::optional<std::string>, ClipboardError> get_selected_text() override;
    std::optional<uint64_t> text_deliveries() override { return m_deliveries.count(); }
    bool wait_for_delivery(uint64_t seen, std::chrono::milliseconds timeout) override { return m_deliveries.wait_beyond(seen, timeout); }
    std::expected<std::optional<ClipboardContents>, ClipboardError> get_contents() override;
    std::expected<void, ClipboardError> set_contents(ClipboardContents const& contents) override;

    // How long the owner of an offer may take to send one format.
    static constexpr std::chrono::milliseconds owner_answer_timeout { 1000 };
    // Formats larger than this are left out of a snapshot.
    static constexpr size_t largest_format_bytes = 64u << 20;

    explicit DataControlClipboard(std::shared_ptr<WaylandClient> client);

private:
    struct Source {
        zwlr_data_control_source_v1* source;
        std::shared_ptr<ClipboardContents const> contents;
    };

    bool bind();
    std::expected<void, ClipboardError> offer(ClipboardContents contents);
    // The text of `offer`, or nothing when it offers no text type.
    std::expected<std::optional<std::string>, ClipboardError> read_text(zwlr_data_control_offer_v1* offer);
    std::expected<std::string, ClipboardError> receive(zwlr_data_control_offer_v1* offer, std::string const& mime_type, size_t limit);
    void serve(zwlr_data_control_source_v1* source, std::string const& mime_type, int fd);
    void forget_offer(zwlr_data_control_offer_v1* offer);
    void join_finished_writers();

    static void on_data_offer(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void on_selection(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void on_finished(void* data, zwlr_data_control_device_v1* device);
    static void on_primary_selection(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void on_offer(void* data, zwlr_data_control_offer_v1* offer, char const* mime_type);
    static void on_send(void* data, zwlr_data_control_source_v1* source, char const* mime_type, int32_t fd);
    static void on_cancelled(void* data, zwlr_data_control_source_v1* source);

    std::shared_ptr<WaylandClient> m_client;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    // The MIME types of each offer the compositor has announced.
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> m_offers;
    zwlr_data_control_offer_v1* m_selection = nullptr;
    zwlr_data_control_offer_v1* m_primary = nullptr;
    std::vector<Source> m_sources;
    DeliveryCounter m_deliveries;

    struct Writer {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Writer> m_writers;
};

}
