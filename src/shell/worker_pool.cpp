#include "shell/worker_pool.h"

#include <utility>

namespace tallowmere {

workerPool::workerPool(size_t threads) {
    threads_.reserve(threads);
    for (size_t index = 0; index < threads; ++index) threads_.emplace_back([this] { serve(); });
}

workerPool::~workerPool() { stop(); }

void workerPool::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void workerPool::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    // Dropped work is destroyed here, outside the lock, in case its captures do work of their own.
}

void workerPool::serve() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

}  // namespace tallowmere
