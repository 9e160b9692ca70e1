#pragma once
// CSV rows written to standard output through a large buffer, numbers formatted as %.17g.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace Zorbel {

// Rows formatted into a string, numbers as CsvOutput formats them. Whoever formats into it ends
// every row it starts.
class CsvRows {
public:
    void Text(const char* text) { buffer += text; }
    void Comma() { buffer += ','; }
    void Index(std::uint64_t value);
    void Number(double value);  // as "%.17g"
    void EndRow() { buffer += '\n'; }

private:
    friend class CsvOutput;
    std::string buffer;
};

// Formats rows into a buffer and writes it out in large pieces, so that printing millions of rows
// costs a small part of what measuring them does. Numbers come out exactly as printf's "%.17g"
// (std::to_chars with general format and precision 17 is specified to give the same text). It
// takes whole rows only and writes whole rows only: whenever it stops, by an error or on purpose,
// what has reached the file ends with a complete row.
class CsvOutput {
public:
    explicit CsvOutput(std::FILE* out) : file(out) { buffer.reserve(kFlushBytes + 256); }
    // Writes what is left; errors show later in the caller's fflush of the stream.
    ~CsvOutput() { WriteOut(); }
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    // One row of text, given without its line end.
    void Row(std::string_view text);
    // Rows 0 to count - 1, in that order, each formatted by `format(row, rows)`; the rows are
    // formatted in pieces on the threads of the current task arena (`format` is called from several
    // threads at once) and written out in order.
    void Rows(std::size_t count, const std::function<void(std::size_t row, CsvRows& rows)>& format);
    // Writes the buffer out now. Throws FileError when standard output takes less than given.
    void Flush();

private:
    static constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
    // Takes whole rows; writes the buffer out when it is full.
    void Append(std::string_view rows);
    bool WriteOut();

    std::string buffer;
    std::FILE* file;
};

}  // namespace Zorbel
