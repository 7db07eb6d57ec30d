#pragma once

// The samples captured and not yet encoded, shared by the audio system's
// thread (which appends with a blocking lock) and the encoder thread (which
// only ever tries the lock, so the audio thread never waits on the encoder).

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace murmaline::audio {

class SampleBuffer {
public:
    enum class TakeStatus { Busy, Taken };

    void append(std::span<float const> samples);

    // Moves up to `max_samples` from the front into `out` (replacing its
    // content) when the lock is free; Busy when another thread holds it.
    TakeStatus try_take(size_t max_samples, std::vector<float>& out);

    size_t size() const;

    // Everything at once, for captures without an encoder thread.
    std::vector<float> take_all();

private:
    mutable std::mutex m_mutex;
    // Taken samples are skipped by an offset and dropped in bulk, so that a
    // take costs a copy of what it takes, not a shift of what remains.
    std::vector<float> m_samples;
    size_t m_read = 0;
};

}
