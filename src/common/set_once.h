#pragma once

#include <mutex>
#include <optional>

namespace murmaline::common {

// A process-wide value written at most once; later writes are ignored and
// their value dropped. Readers get a copy, or nothing before the write.
template<typename T>
class SetOnce {
public:
    // Returns true when this call stored the value.
    bool set(T value)
    {
        std::lock_guard lock(m_mutex);
        if (m_value)
            return false;
        m_value.emplace(std::move(value));
        return true;
    }

    std::optional<T> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // Tests only: forget the value.
    void reset_for_tests()
    {
        std::lock_guard lock(m_mutex);
        m_value.reset();
    }

private:
    mutable std::mutex m_mutex;
    std::optional<T> m_value;
};

}
