/*
 * Reads shared options from a command line that ParseArguments has already split, and supplies the
 * defaults for those left out. Option values are checked here, when a command asks for them, so
 * each of these functions can throw UsageError and is best called before any costly work.
 */
#pragma once
// Options that several commands share.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "MeshQueries/SignMethod.h"
#include "tools/zorbel/CommandLine.h"

namespace Zorbel {

// The default of 1000 makes one integer step 0.001 of a length unit.
inline std::int32_t IeOption(const ParsedArguments& parsed) {
    const auto text = parsed.Value("--ie");
    return text ? ParseIe(*text) : 1000;
}

// Without --max the bound is infinite, so it excludes no distance.
inline double MaxOption(const ParsedArguments& parsed) {
    const auto text = parsed.Value("--max");
    return text ? ParseDouble(*text, "--max") : std::numeric_limits<double>::infinity();
}

// --sign auto|normal|winding; default auto.
inline MeshQueries::SignMethod SignOption(const ParsedArguments& parsed) {
    const auto text = parsed.Value("--sign");
    if (!text || *text == "auto") return MeshQueries::SignMethod::Auto;
    if (*text == "normal") return MeshQueries::SignMethod::Normal;
    if (*text == "winding") return MeshQueries::SignMethod::Winding;
    throw UsageError("--sign must be auto, normal or winding, not '" + *text + "'");
}

// Only absence is an error: "--name=" counts as given and returns an empty string.
inline std::string RequiredOption(const ParsedArguments& parsed, const std::string& name) {
    const auto text = parsed.Value(name);
    if (!text) throw UsageError("missing " + name);
    return *text;
}

inline void RequireMeshes(const ParsedArguments& parsed) {
    if (parsed.positional.empty()) throw UsageError("missing MESH (one or more mesh files)");
}

// --threads N: at most N threads for the measuring (and for the trees built meanwhile); all cores
// without it.
inline std::optional<int> ThreadsOption(const ParsedArguments& parsed) {
    const auto text = parsed.Value("--threads");
    if (!text) return std::nullopt;
    return ParseThreads(*text);
}

}  // namespace Zorbel
