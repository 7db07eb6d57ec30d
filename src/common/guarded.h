#pragma once

#include <mutex>
#include <utility>

namespace murmaline::common {

// A value behind its own mutex. `with` runs a function on the value under the
// lock; `get` copies it out; `set` replaces it. Never hold one across a wait.
template<typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }

    template<typename F>
    decltype(auto) with(F&& function)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(function)(m_value);
    }

    template<typename F>
    decltype(auto) with(F&& function) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(function)(m_value);
    }

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    // Replaces the value and returns the old one.
    T exchange(T value)
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, std::move(value));
    }

private:
    mutable std::mutex m_mutex;
    T m_value {};
};

}
