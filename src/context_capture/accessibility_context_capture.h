#pragma once

// Context capture over an accessibility tree: the focused element lookup,
// then the text context or the document text of the element chain.

#include "context_capture/accessibility_tree.h"
#include "context_capture/context_capture.h"

#include <functional>
#include <memory>
#include <mutex>

namespace murmaline::context_capture {

// Runs `work` on the one thread that may call into the tree and returns once
// it has run.
using TreeThread = std::function<void(std::function<void()> const& work)>;

// Safe to call from any thread; captures run one at a time, because the
// tree serves one reader at a time. With a tree thread every capture runs
// there (a tree whose library also serves that thread's event loop);
// without one, on the calling thread under a lock.
class AccessibilityContextCapture final : public ContextCapture {
public:
    AccessibilityContextCapture(std::shared_ptr<AccessibilityTree> tree, common::Clock const& clock, TreeThread tree_thread = {})
        : m_tree(std::move(tree))
        , m_clock(clock)
        , m_tree_thread(std::move(tree_thread))
    {
    }
    Json capture_focused_text_context(std::optional<std::string> const& recording_mode, std::string const& app_version) override;
    Json capture_focused_document_text() override;

private:
    void run(std::function<void()> const& work);

    std::mutex m_mutex;
    std::shared_ptr<AccessibilityTree> m_tree;
    common::Clock const& m_clock;
    TreeThread m_tree_thread;
};

// The capture of this run, chosen once at setup: the desktop's tree when its
// accessibility bus answers, else the capture that reports the missing
// permission.
std::shared_ptr<ContextCapture> choose_context_capture(common::Env const& env, common::Clock const& clock, TreeThread tree_thread = {});

}
