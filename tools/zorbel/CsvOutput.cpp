/*
 * Rows gather in one string, which goes to the stream when it reaches a mebibyte, on Flush and on
 * destruction. Large sets are formatted in parallel, each piece into a string of its own, and the
 * calling thread then appends the pieces in row order, so the shared buffer is touched by one
 * thread.
 */
#include "tools/zorbel/CsvOutput.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "tools/zorbel/InputFiles.h"

namespace Zorbel {

void CsvRows::Index(std::uint64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    buffer.append(text, end);
}

void CsvRows::Number(double value) {
    // The longest text has 24 characters: a sign, 17 digits, a point and an exponent such as
    // e-308.
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr;
    buffer.append(text, end);
}

void CsvOutput::Append(std::string_view rows) {
    buffer += rows;
    if (buffer.size() >= kFlushBytes) Flush();
}

void CsvOutput::Row(std::string_view text) {
    buffer += text;
    Append("\n");
}

void CsvOutput::Rows(std::size_t count, const std::function<void(std::size_t row, CsvRows& rows)>& format) {
    // Pieces of rows formatted at once: enough for all threads, few enough to hold in memory.
    constexpr std::size_t kPieceRows = 4096, kPiecesAtOnce = 256;
    std::vector<CsvRows> pieces(kPiecesAtOnce);
    for (std::size_t first = 0; first < count; first += kPieceRows * kPiecesAtOnce) {
        const std::size_t rows = std::min(count - first, kPieceRows * kPiecesAtOnce);
        // Rounded up, so a short last piece counts too: 5000 rows make 2 pieces, of 4096 and 904
        // rows.
        const std::size_t used = (rows + kPieceRows - 1) / kPieceRows;
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, used, 1), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t k = r.begin(); k != r.end(); ++k) {
                pieces[k].buffer.clear();
                const std::size_t begin = first + k * kPieceRows, end = std::min(first + rows, begin + kPieceRows);
                for (std::size_t row = begin; row != end; ++row) format(row, pieces[k]);
            }
        });
        for (std::size_t k = 0; k < used; ++k) Append(pieces[k].buffer);
    }
}

bool CsvOutput::WriteOut() {
    const bool complete = std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size();
    // Cleared even after a short write, so that when Flush throws, the destructor does not write
    // the same rows again.
    buffer.clear();
    return complete;
}

void CsvOutput::Flush() {
    if (!WriteOut()) throw FileError("cannot write to standard output");
}

}  // namespace Zorbel
