/*
 * Splits a line at blanks into views of the caller's buffer, which must outlive them, and accepts
 * a word as a number when the parse reaches its last character.
 */
#include "tools/meshfiles/TextWords.h"

#include <charconv>
#include <system_error>

namespace MeshFiles {

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        // Trailing blanks leave begin at the line's end, so this test keeps an empty word out.
        if (i > begin) words.push_back(line.substr(begin, i - begin));
    }
    return words;
}

bool ParseCount(std::string_view word, std::uint64_t& value) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // "12x" fails here, yet value already holds 12.
    return ec == std::errc() && end == word.data() + word.size();
}

bool IsNumber(std::string_view word) {
    if (word.size() > 1 && word.front() == '+') word.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // An out-of-range result still reports where the number ended, so "1e999" passes.
    return (ec == std::errc() || ec == std::errc::result_out_of_range) && end == word.data() + word.size();
}

}  // namespace MeshFiles
