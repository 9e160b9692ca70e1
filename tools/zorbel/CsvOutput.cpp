#include "tools/zorbel/CsvOutput.h"

#include <charconv>

#include "tools/zorbel/InputFiles.h"

namespace Zorbel {

void CsvOutput::Index(std::uint64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    buffer.append(text, end);
}

void CsvOutput::Number(double value) {
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr;
    buffer.append(text, end);
}

void CsvOutput::EndRow() {
    buffer += '\n';
    if (buffer.size() >= kFlushBytes) Flush();
}

bool CsvOutput::WriteOut() {
    const bool complete = std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size();
    buffer.clear();
    return complete;
}

void CsvOutput::Flush() {
    if (!WriteOut()) throw FileError("cannot write to standard output");
}

}  // namespace Zorbel
