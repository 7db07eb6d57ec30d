#pragma once

// An unbounded channel between threads with any number of senders and one
// receiver. The receiver learns when every sender is gone, so a channel also
// serves as a one-shot signal: sending or dropping the sender ends the wait.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace murmaline::audio {

enum class ReceiveStatus { Value, Empty, Closed };

template<typename T>
class Channel {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<T> queue;
        size_t senders = 1;
        bool receiver_alive = true;
    };

public:
    class Sender {
    public:
        Sender(Sender const& other)
            : m_state(other.m_state)
        {
            if (m_state) {
                std::lock_guard lock(m_state->mutex);
                ++m_state->senders;
            }
        }
        Sender(Sender&& other) noexcept
            : m_state(std::move(other.m_state))
        {
        }
        Sender& operator=(Sender other) noexcept
        {
            release();
            m_state = std::move(other.m_state);
            return *this;
        }
        ~Sender() { release(); }

        // False when the receiver is gone; the value is dropped then.
        bool send(T value) const
        {
            if (!m_state)
                return false;
            {
                std::lock_guard lock(m_state->mutex);
                if (!m_state->receiver_alive)
                    return false;
                m_state->queue.push_back(std::move(value));
            }
            m_state->changed.notify_one();
            return true;
        }

        // Drops this sender now, as its destruction would.
        void release()
        {
            if (!m_state)
                return;
            {
                std::lock_guard lock(m_state->mutex);
                --m_state->senders;
            }
            m_state->changed.notify_all();
            m_state.reset();
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        std::shared_ptr<State> m_state;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        Receiver(Receiver const&) = delete;
        Receiver& operator=(Receiver const&) = delete;
        ~Receiver()
        {
            if (!m_state)
                return;
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_alive = false;
            m_state->queue.clear();
        }

        // Waits for a value; nothing once every sender is gone and the queue
        // is empty.
        std::optional<T> receive()
        {
            std::unique_lock lock(m_state->mutex);
            m_state->changed.wait(lock, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
            return pop(lock);
        }

        // Value, Empty (the deadline passed) or Closed. `out` gets the value.
        template<typename Deadline>
        ReceiveStatus receive_until(Deadline deadline, std::optional<T>* out = nullptr)
        {
            std::unique_lock lock(m_state->mutex);
            bool ready = m_state->changed.wait_until(lock, deadline, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
            return status_after_wait(lock, ready, out);
        }

        ReceiveStatus receive_for(std::chrono::milliseconds timeout, std::optional<T>* out = nullptr)
        {
            return receive_until(std::chrono::steady_clock::now() + timeout, out);
        }

        // Does not wait.
        ReceiveStatus try_receive(std::optional<T>* out = nullptr)
        {
            std::unique_lock lock(m_state->mutex);
            bool ready = !m_state->queue.empty() || m_state->senders == 0;
            return status_after_wait(lock, ready, out);
        }

    private:
        friend class Channel;
        explicit Receiver(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }

        std::optional<T> pop(std::unique_lock<std::mutex>&)
        {
            if (m_state->queue.empty())
                return std::nullopt;
            T value = std::move(m_state->queue.front());
            m_state->queue.pop_front();
            return value;
        }

        ReceiveStatus status_after_wait(std::unique_lock<std::mutex>& lock, bool ready, std::optional<T>* out)
        {
            if (!ready)
                return ReceiveStatus::Empty;
            auto value = pop(lock);
            if (!value)
                return ReceiveStatus::Closed;
            if (out)
                *out = std::move(value);
            return ReceiveStatus::Value;
        }

        std::shared_ptr<State> m_state;
    };

    static std::pair<Sender, Receiver> create()
    {
        auto state = std::make_shared<State>();
        return { Sender(state), Receiver(state) };
    }
};

// The message of a pure signal.
struct Signal { };

}
