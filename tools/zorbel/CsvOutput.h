#pragma once
// CSV rows written to standard output through a large buffer, numbers formatted as %.17g.

#include <cstdint>
#include <cstdio>
#include <string>

namespace Zorbel {

// Formats rows into a buffer and writes it out in large pieces, so that printing millions of rows
// costs a small part of what measuring them does. Numbers come out exactly as printf's "%.17g"
// (std::to_chars with general format and precision 17 is specified to give the same text).
class CsvOutput {
public:
    explicit CsvOutput(std::FILE* out) : file(out) { buffer.reserve(kFlushBytes + 256); }
    // Writes what is left; errors show later in the caller's fflush of the stream.
    ~CsvOutput() { WriteOut(); }
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    void Text(const char* text) { buffer += text; }
    void Comma() { buffer += ','; }
    void Index(std::uint64_t value);
    void Number(double value);  // as "%.17g"
    // Ends the row; writes the buffer out when it is full.
    void EndRow();
    // Writes the buffer out now. Throws FileError when standard output takes less than given.
    void Flush();

private:
    static constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
    bool WriteOut();

    std::FILE* file;
    std::string buffer;
};

}  // namespace Zorbel
