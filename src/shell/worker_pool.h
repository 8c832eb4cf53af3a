// A fixed set of threads that run the page's calls, several at once, off the window's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tallowmere {

class workerPool {
public:
    explicit workerPool(size_t threads);
    ~workerPool();

    workerPool(const workerPool&) = delete;
    workerPool& operator=(const workerPool&) = delete;

    // Queues `work`; it runs on the first free thread. Ignored once the pool has stopped.
    void post(std::function<void()> work);

    // Drops the work not yet started and waits for the running work to return.
    void stop();

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tallowmere
