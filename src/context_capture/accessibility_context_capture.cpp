#include "context_capture/accessibility_context_capture.h"

#include "common/clock.h"
#include "common/log.h"
#include "context_capture/document_capture.h"
#include "context_capture/focused_element.h"
#include "context_capture/text_context_capture.h"

namespace murmaline::context_capture {

void AccessibilityContextCapture::run(std::function<void()> const& work)
{
    // The tree thread runs one capture after the other by itself; holding
    // the lock while waiting for it would block a capture made on that very
    // thread.
    if (m_tree_thread) {
        m_tree_thread(work);
        return;
    }
    std::lock_guard lock(m_mutex);
    work();
}

Json AccessibilityContextCapture::capture_focused_text_context(std::optional<std::string> const& recording_mode, std::string const& app_version)
{
    auto captured_at = m_clock.wall_now();
    std::optional<Json> snapshot;
    run([&] { snapshot = capture_text_context(*m_tree, captured_at, recording_mode, app_version); });
    // Only a tree thread that has ended drops a capture unrun.
    if (!snapshot)
        return unavailable_text_context(no_focused_element, recording_mode, app_version, captured_at);
    return std::move(*snapshot);
}

Json AccessibilityContextCapture::capture_focused_document_text()
{
    auto captured_at = m_clock.wall_now();
    std::optional<Json> snapshot;
    run([&] { snapshot = capture_document_text(*m_tree, captured_at); });
    if (!snapshot)
        return unavailable_document_scan(no_focused_element, captured_at);
    return std::move(*snapshot);
}

std::shared_ptr<ContextCapture> choose_context_capture(common::Env const& env, common::Clock const& clock, TreeThread tree_thread)
{
    auto tree = create_system_accessibility_tree(env);
    if (!tree) {
        logging::info(logging::Target::App, "Context capture not available: {}", tree.error());
        return std::make_shared<UntrustedContextCapture>(clock);
    }
    return std::make_shared<AccessibilityContextCapture>(std::move(*tree), clock, std::move(tree_thread));
}

}
