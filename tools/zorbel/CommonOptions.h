#pragma once
// Options that several commands share.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <tbb/task_arena.h>

#include "tools/zorbel/CommandLine.h"

namespace Zorbel {

inline std::int32_t IeOption(const ParsedArguments& parsed) {
    const auto text = parsed.Value("--ie");
    return text ? ParseIe(*text) : 1000;
}

inline double MaxOption(const ParsedArguments& parsed) {
    const auto text = parsed.Value("--max");
    return text ? ParseDouble(*text, "--max") : std::numeric_limits<double>::infinity();
}

inline std::string RequiredOption(const ParsedArguments& parsed, const std::string& name) {
    const auto text = parsed.Value(name);
    if (!text) throw UsageError("missing " + name);
    return *text;
}

inline void RequireMeshes(const ParsedArguments& parsed) {
    if (parsed.positional.empty()) throw UsageError("missing MESH (one or more STL files)");
}

// --threads N: at most N threads for the measuring (and for the trees built meanwhile); all cores
// without it.
inline std::optional<int> ThreadsOption(const ParsedArguments& parsed) {
    const auto text = parsed.Value("--threads");
    if (!text) return std::nullopt;
    return ParseThreads(*text);
}

// Runs `work` in an arena of `threads` threads, or in the default arena (all cores) when not given.
template <class Work>
void RunOnThreads(std::optional<int> threads, Work&& work) {
    if (!threads) {
        work();
        return;
    }
    tbb::task_arena arena(*threads);
    arena.execute(work);
}

}  // namespace Zorbel
