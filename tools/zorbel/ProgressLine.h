#pragma once
// A one-line progress display on standard error for commands that may run for a while.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace Zorbel {

// Shows `Set`'s latest text, rewritten in place a few times a second, once the command has run for
// a second, and only when standard error is a terminal. The line is erased when the object goes.
class ProgressLine {
public:
    explicit ProgressLine(std::string prefix);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Set(std::string text);  // any thread

private:
    void Run();

    std::string prefix;
    std::chrono::steady_clock::time_point start;
    std::mutex mutex;
    std::condition_variable wake;
    std::string text;
    bool stopping = false;
    bool shown = false;
    std::thread ticker;
};

}  // namespace Zorbel
