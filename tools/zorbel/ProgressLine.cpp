/*
 * Keeps a status line on standard error up to date from a background thread that is started only
 * when standard error is a terminal. Set swaps the text under the mutex and Run prints the latest
 * text about every 250 ms. The destructor sets stopping under the same mutex, wakes the thread and
 * joins it before it erases the line.
 */
#include "tools/zorbel/ProgressLine.h"

#include <cstdio>

#include <unistd.h>

namespace Zorbel {

ProgressLine::ProgressLine(std::string linePrefix) : prefix(std::move(linePrefix)), start(std::chrono::steady_clock::now()) {
    // Started in the body, once every member that Run reads has been constructed.
    if (isatty(STDERR_FILENO) == 1) ticker = std::thread([this] { Run(); });
}

ProgressLine::~ProgressLine() {
    if (!ticker.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    ticker.join();
    // Read without the lock, since the thread that writes shown has been joined.
    if (shown) std::fputs("\r\033[K", stderr);
}

void ProgressLine::Set(std::string newText) {
    const std::lock_guard<std::mutex> lock(mutex);
    text = std::move(newText);
}

void ProgressLine::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    // Nothing for the first second: quick runs stay quiet.
    if (wake.wait_until(lock, start + std::chrono::seconds(1), [this] { return stopping; })) return;
    while (!stopping) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r\033[K%s%s (%.0f s)", prefix.c_str(), text.c_str(), seconds);
        std::fflush(stderr);
        shown = true;
        wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping; });
    }
}

}  // namespace Zorbel
