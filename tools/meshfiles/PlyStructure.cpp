/*
 * Checks a PLY file in two passes over the same bytes. The header is read line by line into a list
 * of elements, each with its properties in file order; that list then drives a walk over the data,
 * by words for ASCII and by byte offsets for binary. The order matters because nothing in the data
 * marks where an element or a list ends except the counts. Both walks return the first problem
 * found, and an empty string means the data ended just where the header said.
 */
#include "tools/meshfiles/PlyStructure.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "tools/meshfiles/TextWords.h"

namespace MeshFiles {

namespace {

// One property as the data walks need it. The binary walk uses the sizes; the ASCII walk only asks
// whether countSize is 0, to tell a scalar from a list.
struct Property {
    int size = 0;           // bytes of a scalar, or of each list item
    int countSize = 0;      // bytes of a list's count; 0 for a scalar
    bool countSigned = false;
};

// A declared element: `count` rows, each holding the values of `properties` in the order the
// header gave them.
struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

// Bytes of a PLY scalar type, 0 for an unknown one.
int TypeSize(std::string_view type) {
    for (const auto& [name, size] : {std::pair<std::string_view, int>{"char", 1}, {"uchar", 1}, {"int8", 1}, {"uint8", 1},
                                     {"short", 2}, {"ushort", 2}, {"int16", 2}, {"uint16", 2}, {"int", 4},
                                     {"uint", 4}, {"int32", 4}, {"uint32", 4}, {"float", 4}, {"float32", 4},
                                     {"double", 8}, {"float64", 8}}) {
        if (type == name) return size;
    }
    return 0;
}

bool IsSigned(std::string_view type) { return type == "char" || type == "int8" || type == "short" || type == "int16" || type == "int" || type == "int32"; }

// A list's count as read from binary data.
bool ReadBinaryCount(const unsigned char* at, const Property& p, bool bigEndian, std::uint64_t& count) {
    std::uint64_t raw = 0;
    for (int b = 0; b < p.countSize; ++b) {
        // Takes the most significant byte first in either byte order. For the two little-endian
        // bytes 03 00 it reads index 1, then index 0, so raw goes from 0 to 3.
        const unsigned char byte = at[bigEndian ? b : p.countSize - 1 - b];
        raw = (raw << 8) | byte;
    }
    // The sign is the top bit of the count's own width. A one-byte FF gives raw 255, and 255 >> 7
    // is 1, so a signed type refuses it, while an unsigned one takes it as 255 items.
    if (p.countSigned && (raw >> (8 * p.countSize - 1)) != 0) return false;  // negative
    count = raw;
    return true;
}

// `i` counts from 0, so the first row of an element is reported as 0.
std::string Where(const Element& e, std::uint64_t i) { return "element " + e.name + " " + std::to_string(i); }

}  // namespace

std::string PlyStructureProblem(const unsigned char* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    std::size_t lineNumber = 0;
    const auto nextLine = [&](std::string_view& line) {
        if (at >= text.size()) return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(at, end - at);
        // After a last line without a newline this is size + 1, so the position may lie one past
        // the data.
        at = end + 1;
        ++lineNumber;
        return true;
    };

    std::string_view line;
    if (!nextLine(line) || Words(line) != std::vector<std::string_view>{"ply"}) return "the first line is not ply";
    enum class Format { None, Ascii, Little, Big } format = Format::None;
    std::vector<Element> elements;
    bool ended = false;
    while (!ended && nextLine(line)) {
        const std::vector<std::string_view> w = Words(line);
        const std::string here = "header line " + std::to_string(lineNumber) + ": ";
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
        if (w[0] == "end_header" && w.size() == 1) {
            ended = true;
        } else if (w[0] == "format" && w.size() == 3 && format == Format::None) {
            // Only the first format line gets here; a second one falls through to the error for
            // unexpected lines.
            if (w[1] == "ascii") format = Format::Ascii;
            else if (w[1] == "binary_little_endian") format = Format::Little;
            else if (w[1] == "binary_big_endian") format = Format::Big;
            else return here + "unknown format '" + std::string(w[1]) + "'";
        } else if (w[0] == "element" && w.size() == 3) {
            Element e{std::string(w[1]), 0, {}};
            if (!ParseCount(w[2], e.count)) return here + "the count of element " + e.name + " is not a number";
            elements.push_back(std::move(e));
        } else if (w[0] == "property" && !elements.empty()) {
            // A property belongs to the element declared last, so one that comes before any
            // element is refused as unexpected.
            Property p;
            if (w.size() == 3) {
                p.size = TypeSize(w[1]);
            } else if (w.size() == 5 && w[1] == "list") {
                p.countSize = TypeSize(w[2]);
                p.countSigned = IsSigned(w[2]);
                p.size = TypeSize(w[3]);
                // TypeSize gives 4 or 8 for these, so the size is put back to 0 to meet the
                // refusal below. A list must not get past it with 0, because the data walks would
                // take it for a scalar.
                if (w[2] == "float" || w[2] == "float32" || w[2] == "double" || w[2] == "float64") p.countSize = 0;
                if (p.countSize == 0) return here + "a list's count is not of an integer type";
            }
            // A property line with another number of words leaves the size at 0 and is refused
            // here too. This also keeps zero out of the division by p.size in the binary walk.
            if (p.size == 0) return here + "a property of unknown type or form";
            elements.back().properties.push_back(p);
        } else {
            return here + "unexpected '" + std::string(line.substr(0, 40)) + "'";
        }
    }
    if (!ended) return "the header has no end_header";
    if (format == Format::None) return "the header has no format";

    if (format == Format::Ascii) {
        for (const Element& e : elements) {
            for (std::uint64_t i = 0; i < e.count; ++i) {
                std::string_view row;
                // Blank lines between rows are skipped. A count larger than the file can hold ends
                // here once the lines run out.
                do {
                    if (!nextLine(row)) return "the file ends before " + Where(e, i);
                } while (Words(row).empty());
                const std::vector<std::string_view> w = Words(row);
                std::size_t k = 0;
                for (const Property& p : e.properties) {
                    std::uint64_t items = 1;
                    if (p.countSize != 0) {
                        if (k >= w.size() || !ParseCount(w[k], items))
                            return "line " + std::to_string(lineNumber) + " (" + Where(e, i) + "): a list without a count";
                        ++k;
                    }
                    // k never passes w.size(), so the subtraction cannot wrap. For a list row "4 0
                    // 1 2", k is 1 after the count and three words are left for four items, so it
                    // is refused before w[k] could run past the end.
                    if (w.size() - k < items)
                        return "line " + std::to_string(lineNumber) + " (" + Where(e, i) + "): fewer numbers than its properties ask for";
                    for (std::uint64_t n = 0; n < items; ++n, ++k) {
                        if (!IsNumber(w[k]))
                            return "line " + std::to_string(lineNumber) + " (" + Where(e, i) + "): '" + std::string(w[k].substr(0, 24)) +
                                   "' is not a number";
                    }
                }
                if (k != w.size())
                    return "line " + std::to_string(lineNumber) + " (" + Where(e, i) + "): more numbers than its properties ask for";
            }
        }
        // Blank lines may follow the last row, but nothing else.
        while (nextLine(line)) {
            if (!Words(line).empty()) return "line " + std::to_string(lineNumber) + ": data after the last element";
        }
        return {};
    }

    const bool big = format == Format::Big;
    // The data begins right after the newline of end_header. The position is size + 1 if that
    // newline is missing, and the clamp keeps size - offset from wrapping.
    std::uint64_t offset = std::min<std::uint64_t>(at, size);
    for (const Element& e : elements) {
        // Without the skip, a huge count would keep the loop running with no data to run out of.
        if (e.properties.empty()) continue;  // takes no bytes, however many
        for (std::uint64_t i = 0; i < e.count; ++i) {
            for (const Property& p : e.properties) {
                std::uint64_t items = 1;
                if (p.countSize != 0) {
                    if (size - offset < std::uint64_t(p.countSize)) return "the file ends inside " + Where(e, i);
                    if (!ReadBinaryCount(data + offset, p, big, items)) return Where(e, i) + ": a list with a negative count";
                    offset += p.countSize;
                }
                // Compares whole items left with items needed: 10 bytes hold two 4-byte items, so
                // a list of 3 is refused. Once this passes, items * p.size is at most the bytes
                // left, so offset never goes beyond size.
                if ((size - offset) / p.size < items) return "the file ends inside " + Where(e, i);
                offset += items * p.size;
            }
        }
    }
    if (offset != size) return std::to_string(size - offset) + " bytes after the last element";
    return {};
}

}  // namespace MeshFiles
