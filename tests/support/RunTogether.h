#pragma once
// Runs a body on many threads released at the same moment, for tests of concurrent callers.

#include <latch>
#include <thread>
#include <vector>

namespace ozbl_test {

// Runs `body(i)` for i in [0, threads) on `threads` threads released together; returns when all
// have finished.
template <class Body>
void RunTogether(int threads, Body body) {
    std::latch start(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i);
        });
    }
    for (auto& t : pool) t.join();
}

}  // namespace ozbl_test
