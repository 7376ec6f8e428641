/*
 * Hands out item numbers from one shared atomic counter to a pool of threads, while the caller
 * sleeps on a condition variable and wakes to poll for interrupts. Workers record their end and
 * the first exception under one mutex, and a shared stop flag ends the run early. The pool is
 * joined before the caller leaves, since the workers hold its locals by reference.
 */
#include "engine_runner.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <varlo/control/control.h>

namespace hmm {

namespace {
constexpr auto kPollEvery = std::chrono::milliseconds(50);
}

void runItems(std::size_t count, unsigned threads, const varlo::Control& control,
              const std::function<void(std::size_t, unsigned, const std::atomic<bool>&)>& work) {
    if (count == 0) return;
    if (threads < 1) threads = 1;
    if (threads > count) threads = static_cast<unsigned>(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t ended = 0;
    std::exception_ptr failure;

    auto worker = [&](unsigned w) {
        try {
            for (;;) {
                if (stop.load(std::memory_order_relaxed)) break;
                // Gives each item to one worker. Each worker that finds none left still adds one,
                // so 3 items on 2 threads leave the counter at 5.
                const std::size_t item = next.fetch_add(1);
                if (item >= count) break;
                work(item, w, stop);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        // Reached after a failure too, or the caller would wait forever.
        ++ended;
        finished.notify_all();
    };

    std::vector<std::thread> pool;
    pool.reserve(threads);
    // Joins on every way out, so that no thread outlives what it reads.
    struct Join {
        std::vector<std::thread>& pool;
        std::atomic<bool>& stop;
        ~Join() {
            stop = true;
            for (auto& t : pool) t.join();
        }
    } join{pool, stop};
    for (unsigned w = 0; w < threads; ++w) {
        try {
            pool.emplace_back(worker, w);
        } catch (...) {
            break;  // fewer threads do the same work
        }
    }

    bool interrupted = false;
    if (pool.empty()) {
        // No thread could be had: the items run here, with polls between them.
        auto last = std::chrono::steady_clock::now();
        for (std::size_t item = 0; item < count && !interrupted; ++item) {
            work(item, 0, stop);
            const auto now = std::chrono::steady_clock::now();
            if (control.interrupted && now - last >= kPollEvery) {
                last = now;
                interrupted = control.interrupted(control.context);
            }
        }
    } else {
        std::unique_lock<std::mutex> lock(mutex);
        while (ended < pool.size()) {
            finished.wait_for(lock, kPollEvery);
            if (ended == pool.size() || !control.interrupted) continue;
            // Released during the callback, so that workers can still record their end.
            lock.unlock();
            interrupted = control.interrupted(control.context);
            lock.lock();
            if (interrupted) {
                stop = true;
                break;
            }
        }
    }
    for (auto& t : pool) t.join();
    // Emptied so that Join's destructor does not join these threads twice, which would throw from
    // a destructor and terminate.
    pool.clear();
    // With every worker joined, failure needs no lock; it takes precedence over an interrupt.
    if (failure) std::rethrow_exception(failure);
    if (interrupted) throw varlo::Interrupted();
}

}  // namespace hmm
