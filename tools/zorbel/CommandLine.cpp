/*
 * Splits a command line into options, flags and positional arguments, and turns option texts and
 * record fields into numbers. Failures take two forms: the parsers of option values throw
 * UsageError quoting the text they were given, while the field, point and ray parsers return
 * nullopt and leave the reaction to the caller. Both kinds trim blanks first and then require the
 * whole remainder to be consumed, so "3x" is never read as 3. ParseArguments itself keeps option
 * values as plain strings; they are converted later, when a command asks for them.
 */
#include "tools/zorbel/CommandLine.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Zorbel {

std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

ParsedArguments ParseArguments(const std::vector<std::string>& arguments, const std::set<std::string>& valued,
                               const std::set<std::string>& flags) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" count as positional. A word such as "-5" is looked up
        // as an option name, so as a positional argument it has to follow "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            parsed.help = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        // Without '=', `equals` is npos and substr returns the whole argument as the name.
        const std::string name = argument.substr(0, equals);
        // Tested before the value is stored, so "--max=1 --max 2" is an error instead of the later
        // value silently winning.
        if (parsed.Has(name)) throw UsageError("option " + name + " given more than once");
        if (valued.count(name) != 0) {
            if (equals != std::string::npos) {
                parsed.values[name] = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like, which is what lets "--max
                // -inf" work. Advancing `i` keeps the value from being parsed again as an argument
                // of its own.
                parsed.values[name] = arguments[++i];
            } else {
                throw UsageError("option " + name + " needs a value");
            }
        } else if (flags.count(name) != 0) {
            if (equals != std::string::npos) throw UsageError("option " + name + " takes no value");
            parsed.flags.insert(name);
        } else {
            throw UsageError("unknown option " + name);
        }
    }
    return parsed;
}

// The result is a view into `text` and is valid only as long as the characters behind it. Text
// made only of blanks gives an empty view.
std::string_view Trim(std::string_view text) {
    const char* blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::int32_t ParseIe(const std::string& text) {
    const std::string_view field = Trim(text);
    const std::string copy(field);
    errno = 0;
    char* end = nullptr;
    const long long value = copy.empty() ? 0 : std::strtoll(copy.c_str(), &end, 10);
    // strtoll reports overflow only through errno, hence the reset above. The `end` test rejects
    // trailing characters as in "12x", and the upper limit is tested while the value is still a
    // long long, so the narrowing cast below cannot change it.
    if (copy.empty() || end != copy.c_str() + copy.size() || errno == ERANGE || value <= 0 ||
        value > std::numeric_limits<std::int32_t>::max()) {
        throw UsageError("--ie needs an integer from 1 to 2147483647, got '" + text + "'");
    }
    return static_cast<std::int32_t>(value);
}

int ParseThreads(const std::string& text) {
    const std::string copy(Trim(text));
    errno = 0;
    char* end = nullptr;
    const long long value = copy.empty() ? 0 : std::strtoll(copy.c_str(), &end, 10);
    if (copy.empty() || end != copy.c_str() + copy.size() || errno == ERANGE || value < 1 || value > 4096) {
        throw UsageError("--threads needs an integer from 1 to 4096, got '" + text + "'");
    }
    return static_cast<int>(value);
}

double ParseDouble(const std::string& text, std::string_view what) {
    const std::string copy(Trim(text));
    char* end = nullptr;
    const double value = copy.empty() ? 0.0 : std::strtod(copy.c_str(), &end);
    // strtod's range errors are fine here: an overflow is an infinite bound, an underflow a tiny one.
    if (copy.empty() || end != copy.c_str() + copy.size()) {
        throw UsageError(std::string(what) + " needs a number, got '" + text + "'");
    }
    return value;
}

std::uint64_t ParseIndex(const std::string& text, std::string_view what) {
    const std::string copy(Trim(text));
    errno = 0;
    char* end = nullptr;
    // Digits are checked before converting because strtoull accepts a sign and would turn "-1"
    // into the largest unsigned value.
    const bool digits = !copy.empty() && copy.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long long value = digits ? std::strtoull(copy.c_str(), &end, 10) : 0;
    if (!digits || end != copy.c_str() + copy.size() || errno == ERANGE) {
        throw UsageError(std::string(what) + " needs a mesh index (0, 1, ...), got '" + text + "'");
    }
    return value;
}

std::vector<std::uint64_t> ParseIndexList(const std::string& text, std::string_view what) {
    std::vector<std::uint64_t> indices;
    // Only a wholly blank text means an empty list. An empty item, as in "1,,2" or "1,", reaches
    // ParseIndex and throws.
    if (Trim(text).empty()) return indices;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // For the last item `comma` is npos, and npos - start is still long enough for substr to
        // take the rest. "3, 7" is cut into "3" and " 7", and ParseIndex trims the blank.
        indices.push_back(ParseIndex(text.substr(start, comma - start), what));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return indices;
}

namespace {

// A plain decimal number takes the fast parse, which rounds exactly as strtof and strtod do (all
// give the nearest value). Anything else (a '+' sign, hexadecimal, a value out of range, no number
// at all) goes through `slowParse` (strtof or strtod) itself, so that what is accepted stays what
// it accepts.
template <class Value, class SlowParse>
std::optional<Value> ParseNumberField(std::string_view field, SlowParse slowParse, bool finiteOnly = true) {
    const std::string_view text = Trim(field);
    if (text.empty()) return std::nullopt;
    Value value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        // strtof and strtod need a terminated string, which a view does not promise, so the slow
        // path works on a copy. For a float field, "1e50" is out of range for from_chars and comes
        // back from strtof as infinity; `finiteOnly` then decides whether it is kept.
        const std::string copy(text);
        char* parsedEnd = nullptr;
        value = slowParse(copy.c_str(), &parsedEnd);
        if (parsedEnd != copy.c_str() + copy.size()) return std::nullopt;
    }
    if (finiteOnly && !std::isfinite(value)) return std::nullopt;
    return value;
}

// N comma-separated fields, each parsed by `parseField`.
template <class Value, std::size_t N, class ParseField>
std::optional<std::array<Value, N>> ParseFields(std::string_view text, ParseField parseField) {
    std::array<Value, N> values{};
    std::size_t start = 0;
    for (std::size_t k = 0; k < N; ++k) {
        const std::size_t comma = text.find(',', start);
        // A comma must follow each field but the last, and none may follow the last. With N = 3,
        // "1,2" fails at k = 1 because no comma is found, and "1,2,3,4" fails at k = 2 because one
        // is.
        if ((k + 1 < N) == (comma == std::string_view::npos)) return std::nullopt;  // not N fields
        const std::optional<Value> value = parseField(text.substr(start, comma - start));
        if (!value) return std::nullopt;
        values[k] = *value;
        // After the last field `comma` is npos and this wraps to 0, which does no harm because the
        // loop ends there.
        start = comma + 1;
    }
    return values;
}

}  // namespace

std::optional<float> ParseFloatField(std::string_view field) {
    return ParseNumberField<float>(field, [](const char* text, char** end) { return std::strtof(text, end); });
}

std::optional<std::array<float, 3>> ParsePoint(std::string_view text) {
    return ParseFields<float, 3>(text, ParseFloatField);
}

std::optional<double> ParseDoubleField(std::string_view field) {
    return ParseNumberField<double>(field, [](const char* text, char** end) { return std::strtod(text, end); });
}

std::optional<std::array<double, 6>> ParseRay(std::string_view text) {
    return ParseFields<double, 6>(text, ParseDoubleField);
}

std::optional<std::array<float, 3>> ParsePointRecord(std::string_view text) {
    return ParseFields<float, 3>(text, [](std::string_view field) {
        return ParseNumberField<float>(field, [](const char* t, char** end) { return std::strtof(t, end); }, false);
    });
}

std::optional<std::array<double, 6>> ParseRayRecord(std::string_view text) {
    return ParseFields<double, 6>(text, [](std::string_view field) {
        return ParseNumberField<double>(field, [](const char* t, char** end) { return std::strtod(t, end); }, false);
    });
}

}  // namespace Zorbel
