/*
 * Walks the text of an OFF file once, through header, counts, vertices and faces, and returns at
 * the first thing that does not fit. Two lambdas share the position and line number: one moves
 * them forward, the other puts the number of the line last read in front of a message. The vertex
 * count has to be known before the faces, since their indices are checked against it. Nothing read
 * is kept beyond the current line.
 */
#include "tools/meshfiles/OffStructure.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/meshfiles/TextWords.h"

namespace MeshFiles {

std::string OffStructureProblem(const unsigned char* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0, lineNumber = 0;
    // The words of the next line that has any (comments left out), or false at the end.
    const auto nextWords = [&](std::vector<std::string_view>& words) {
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(at, end - at);
            // After a last line without a newline this is one past the size, which ends the loop
            // on the next call.
            at = end + 1;
            ++lineNumber;
            if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
            words = Words(line);
            if (!words.empty()) return true;
        }
        return false;
    };
    const auto onLine = [&](const std::string& problem) { return "line " + std::to_string(lineNumber) + ": " + problem; };

    std::vector<std::string_view> w;
    if (!nextWords(w) || !w[0].ends_with("OFF")) return "the file does not begin with OFF";
    // What is left after the header word is the counts if they share its line, as in "OFF 8 6 12";
    // if nothing is left, the next line with words is taken.
    w.erase(w.begin());
    if (w.empty() && !nextWords(w)) return "the file ends before the vertex and face counts";
    std::uint64_t vertices = 0, faces = 0;
    if (w.size() < 2 || !ParseCount(w[0], vertices) || !ParseCount(w[1], faces))
        return onLine("expected the vertex and face counts");
    for (std::uint64_t v = 0; v < vertices; ++v) {
        if (!nextWords(w)) return "the file ends before vertex " + std::to_string(v) + " of " + std::to_string(vertices);
        if (w.size() < 3) return onLine("vertex " + std::to_string(v) + " has fewer than three coordinates");
        for (const std::string_view word : w) {
            if (!IsNumber(word)) return onLine("vertex " + std::to_string(v) + ": '" + std::string(word.substr(0, 24)) + "' is not a number");
        }
    }
    for (std::uint64_t f = 0; f < faces; ++f) {
        if (!nextWords(w)) return "the file ends before face " + std::to_string(f) + " of " + std::to_string(faces);
        std::uint64_t corners = 0;
        if (!ParseCount(w[0], corners) || corners == 0) return onLine("face " + std::to_string(f) + " has no corner count from 1");
        // nextWords returned true, so w has a word and the subtraction cannot wrap. "3 0 1" is
        // refused, with two indices for a count of 3; "3 0 1 2 255 0 0" passes and its last three
        // words are not looked at.
        if (w.size() - 1 < corners) return onLine("face " + std::to_string(f) + " has fewer indices than its count");
        for (std::uint64_t k = 1; k <= corners; ++k) {
            std::uint64_t index = 0;
            if (!ParseCount(w[k], index) || index >= vertices)
                return onLine("face " + std::to_string(f) + ": '" + std::string(w[k].substr(0, 24)) + "' is not a vertex index below " +
                              std::to_string(vertices));
        }
    }
    return {};
}

}  // namespace MeshFiles
