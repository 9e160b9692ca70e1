#pragma once
// Ctrl-C as a request to stop: the long commands end cleanly, with whole rows only on standard
// output and exit status 130.

#include <csignal>

#include "MeshQueries/Progress.h"

namespace Zorbel {

// The exit status of a command stopped by Ctrl-C, as a shell reports a program that SIGINT ended.
inline constexpr int kInterruptedStatus = 130;

// While one lives, SIGINT only records that it came (the handler does nothing else); the queries
// read the record through StopWhenInterrupted and end in MeshQueries::OperationCancelled. Its end
// puts back the handling there was before. One at a time, on the main thread.
class StopOnInterrupt {
public:
    StopOnInterrupt();
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

private:
    struct sigaction previous {};
};

// Whether SIGINT came while a StopOnInterrupt lived. Any thread.
bool Interrupted();

// Stop once SIGINT came, Continue before.
MeshQueries::ProgressAnswer AnswerToInterrupt();

// A progress callback for the batch queries that answers AnswerToInterrupt().
MeshQueries::BatchProgressCallback StopWhenInterrupted();

// Throws MeshQueries::OperationCancelled once SIGINT came: for the steps between the queries.
void StopIfInterrupted();

}  // namespace Zorbel
