// Tasks, the main-loop queue, one-shot replies and a blocking queue.
//
// Every asynchronous command body runs on its own thread (`spawn`): bodies may block for
// minutes on a child process, so there is no fixed-size pool. Work that must run on the GTK
// main thread is handed over with `post_main`, which keeps the order of posting from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

namespace runtime {

// Starts `task` on a new detached thread. Throws std::system_error when no thread can be made.
void spawn(std::function<void()> task);

// Runs `fn` on the thread of the default GLib main context, after everything posted before it
// (from any thread). Safe to call before the loop runs; the callbacks run once it does.
void post_main(std::function<void()> fn);

// A value delivered once from one thread and awaited on another.
template <class T>
class Oneshot {
 public:
  Oneshot() : future_(promise_.get_future()) {}
  void send(T value) { promise_.set_value(std::move(value)); }
  T receive() { return future_.get(); }
  std::future<T>& future() { return future_; }

 private:
  std::promise<T> promise_;
  std::future<T> future_;
};

// Unbounded FIFO queue. `pop` blocks until an item arrives or the queue is closed and empty.
template <class T>
class BlockingQueue {
 public:
  // Returns false (and drops the item) once the queue is closed.
  bool push(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace runtime
