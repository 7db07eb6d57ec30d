#pragma once

// Opening things with the user's desktop: a URL or a folder in its default
// application, a file or folder shown in the file manager.

#include "common/command_runner.h"
#include "common/env.h"

#include <expected>
#include <memory>
#include <string>

namespace murmaline::platform {

struct OpenError {
    enum class Kind {
        // The opening tool could not be started; `detail` is the system's text.
        NotStarted,
        // It ran and failed; `detail` is its exit status (or signal) text.
        Failed,
    };
    Kind kind;
    std::string detail;
};

class Opener {
public:
    virtual ~Opener() = default;
    // Opens `target` (an http(s) URL or an absolute folder path) and waits
    // for the opening tool to end.
    virtual std::expected<void, OpenError> open(std::string const& target) = 0;
    // Shows the item at the absolute `path` selected in the file manager, or
    // at least the folder that holds it.
    virtual std::expected<void, OpenError> reveal(std::string const& path) = 0;
};

// The desktop's opener: tools run through `runner`; the session bus is found
// through `env` (without one, revealing opens the holding folder).
std::unique_ptr<Opener> make_desktop_opener(common::CommandRunner& runner, common::Env const& env);

}
