#include "tools/meshfiles/MeshFileFormat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace MeshFiles {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The first word of `text` after leading white space (up to the next white space).
std::string_view FirstWord(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && IsSpace(text[begin])) ++begin;
    std::size_t end = begin;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    return text.substr(begin, end - begin);
}

std::string Lower(std::string_view s) {
    std::string lower(s);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower;
}

bool LooksLikePly(std::string_view head) {
    return head.size() >= 4 && head.substr(0, 3) == "ply" && (head[3] == '\n' || head[3] == '\r');
}

// OFF and its variants: [ST][C][N][4][n]OFF.
bool LooksLikeOff(std::string_view head) {
    std::string_view word = FirstWord(head);
    if (word.size() < 3 || word.substr(word.size() - 3) != "OFF") return false;
    word.remove_suffix(3);
    if (word.starts_with("ST")) word.remove_prefix(2);
    for (const char prefix : {'C', 'N', '4', 'n'}) {
        if (!word.empty() && word.front() == prefix) word.remove_prefix(1);
    }
    return word.empty();
}

bool LooksLikeBinaryStl(std::string_view head, std::uint64_t size) {
    if (size < 84 || head.size() < 84) return false;
    std::uint32_t count = 0;
    std::memcpy(&count, head.data() + 80, sizeof count);  // little-endian, as the STL reader takes it
    return size == 84 + std::uint64_t(count) * 50;
}

bool LooksLikeAsciiStl(std::string_view head) { return Lower(FirstWord(head)) == "solid"; }

// The first line that is neither blank nor a comment begins with an OBJ statement.
bool LooksLikeObj(std::string_view head) {
    static constexpr std::array<std::string_view, 16> kKeywords = {
        "v", "vt", "vn", "vp", "f", "l", "p", "o", "g", "s", "mtllib", "usemtl", "cstype", "deg", "curv", "surf"};
    while (!head.empty()) {
        const std::size_t newline = head.find('\n');
        const std::string_view line = head.substr(0, newline);
        const std::string_view word = FirstWord(line);
        if (!word.empty() && word.front() != '#') {
            // The statement must be followed by something on its line, and the line must be whole.
            if (newline == std::string_view::npos) return false;
            return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
        }
        if (newline == std::string_view::npos) return false;
        head.remove_prefix(newline + 1);
    }
    return false;
}

}  // namespace

const char* MeshFileFormatName(MeshFileFormat format) {
    switch (format) {
        case MeshFileFormat::Stl: return "STL";
        case MeshFileFormat::Ply: return "PLY";
        case MeshFileFormat::Obj: return "OBJ";
        case MeshFileFormat::Off: return "OFF";
    }
    return "";
}

MeshFileFormat DetectMeshFileFormat(const std::filesystem::path& path, std::string_view head, std::uint64_t size) {
    const std::string extension = Lower(path.extension().string());
    MeshFileFormat named = MeshFileFormat::Stl;
    if (extension == ".ply") named = MeshFileFormat::Ply;
    else if (extension == ".obj") named = MeshFileFormat::Obj;
    else if (extension == ".off") named = MeshFileFormat::Off;

    // What the content could be, most distinctive first. A binary STL header is free text, so a
    // file can look like STL and like another format at once; then the extension chooses.
    const bool ply = LooksLikePly(head), off = LooksLikeOff(head);
    const bool stl = LooksLikeBinaryStl(head, size) || LooksLikeAsciiStl(head);
    const bool obj = !ply && !off && !stl && LooksLikeObj(head);
    const auto fits = [&](MeshFileFormat f) {
        switch (f) {
            case MeshFileFormat::Stl: return stl;
            case MeshFileFormat::Ply: return ply;
            case MeshFileFormat::Obj: return obj;
            case MeshFileFormat::Off: return off;
        }
        return false;
    };
    if (fits(named) || !(ply || off || stl || obj)) return named;
    if (ply) return MeshFileFormat::Ply;
    if (off) return MeshFileFormat::Off;
    if (stl) return MeshFileFormat::Stl;
    return MeshFileFormat::Obj;
}

}  // namespace MeshFiles
