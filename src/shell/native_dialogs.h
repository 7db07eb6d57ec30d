#pragma once

// The native dialogs of the GTK shell: file choosers (GtkFileChooserNative,
// which uses the desktop's portal when there is one and GTK's own dialog
// otherwise) and message boxes (GtkMessageDialog), each modal to the window
// that asked for it. They are shown and answered through signals, never by
// running a nested loop. Main thread only.

#include "shell/shell.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace murmaline::shell {

class NativeDialogs {
public:
    // `default_title` names dialogs that the request gives no title;
    // `defer` runs a task on the main thread later (never from inside it).
    NativeDialogs(std::string default_title, std::function<void(std::function<void()>)> defer);
    ~NativeDialogs();
    NativeDialogs(NativeDialogs const&) = delete;
    NativeDialogs& operator=(NativeDialogs const&) = delete;

    // Shows the dialog over `parent`, the window labelled `window`. One
    // dialog per window at a time; a second is refused.
    void show(std::string const& window, GtkWindow* parent, DialogRequest request, DialogAnswer answer);
    // The window is going away: its dialog closes and answers as cancelled.
    void close_for(std::string_view window);
    bool has_open(std::string_view window) const;

    struct Open;

private:
    friend struct Open;
    void finish(Open* open, std::expected<OrderedJson, std::string> result);

    std::string m_default_title;
    std::function<void(std::function<void()>)> m_defer;
    std::vector<std::unique_ptr<Open>> m_open;
    // Answered dialogs, released once their signal handlers have returned.
    std::vector<std::unique_ptr<Open>> m_finished;
};

}
