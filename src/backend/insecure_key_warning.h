#pragma once

#include <atomic>

namespace murmaline::backend {

// Whether a client family (a client and its clones) has already warned that
// it sent its key over plain http:// to a host that is not this machine.
class InsecureKeyWarning {
public:
    // True for the first caller only.
    bool take_first() { return !m_logged.exchange(true); }

private:
    std::atomic<bool> m_logged { false };
};

}
