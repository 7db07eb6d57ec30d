#include "macos_context_capture/accessibility_context_capture.h"

#include "common/clock.h"
#include "common/log.h"
#include "macos_context_capture/document_capture.h"
#include "macos_context_capture/text_context_capture.h"

namespace murmaline::macos_context_capture {

Json AccessibilityContextCapture::capture_focused_text_context(std::optional<std::string> const& recording_mode, std::string const& app_version)
{
    auto captured_at = m_clock.wall_now();
    std::lock_guard lock(m_mutex);
    return capture_text_context(*m_tree, captured_at, recording_mode, app_version);
}

Json AccessibilityContextCapture::capture_focused_document_text()
{
    auto captured_at = m_clock.wall_now();
    std::lock_guard lock(m_mutex);
    return capture_document_text(*m_tree, captured_at);
}

std::shared_ptr<ContextCapture> choose_context_capture(common::Env const& env, common::Clock const& clock)
{
    auto tree = create_system_accessibility_tree(env);
    if (!tree) {
        logging::info(logging::Target::App, "Context capture not available: {}", tree.error());
        return std::make_shared<UntrustedContextCapture>(clock);
    }
    return std::make_shared<AccessibilityContextCapture>(std::move(*tree), clock);
}

}
