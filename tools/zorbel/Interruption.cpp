#include "tools/zorbel/Interruption.h"

#include <atomic>

#include "MeshQueries/OperationCancelled.h"

namespace Zorbel {

namespace {

// A lock-free atomic is what a signal handler may touch besides volatile std::sig_atomic_t, and
// unlike that it is also safe to read from the query threads.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void RecordInterrupt(int) { interrupted.store(true, std::memory_order_relaxed); }

}  // namespace

StopOnInterrupt::StopOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = &RecordInterrupt;
    sigemptyset(&action.sa_mask);
    // Writes in progress finish instead of failing with EINTR: the rows written stay whole.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous);
}

StopOnInterrupt::~StopOnInterrupt() { sigaction(SIGINT, &previous, nullptr); }

bool Interrupted() { return interrupted.load(std::memory_order_relaxed); }

MeshQueries::ProgressAnswer AnswerToInterrupt() {
    return Interrupted() ? MeshQueries::ProgressAnswer::Stop : MeshQueries::ProgressAnswer::Continue;
}

MeshQueries::BatchProgressCallback StopWhenInterrupted() {
    return [](const MeshQueries::BatchProgress&) { return AnswerToInterrupt(); };
}

void StopIfInterrupted() {
    if (Interrupted()) throw MeshQueries::OperationCancelled();
}

}  // namespace Zorbel
