/*
 * Cuts a line into fields and turns a field into a double, telling text that is not a number from
 * a value that is not finite. splitFields returns views into the line it was given, so those
 * characters must outlive the fields. parseNumber takes one field at a time and keeps no state
 * between calls.
 */
#include "text/number_fields.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace verrin::tools {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

NumberStatus parseNumber(std::string_view field, double& value) {
    // from_chars takes no leading plus; a second sign after it is still refused.
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
        if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
            return NumberStatus::notANumber;
        }
    }
    if (field.empty()) return NumberStatus::notANumber;
    double parsed = 0.0;
    const char* end = field.data() + field.size();
    const auto result = std::from_chars(field.data(), end, parsed);
    // Anything left over refuses the field: "12mm" stops at the first m. An out-of-range number is
    // still consumed to its end, so it passes on to the next test.
    if (result.ptr != end) return NumberStatus::notANumber;
    if (result.ec == std::errc::result_out_of_range) {
        // Tells overflow (not finite) from underflow (a tiny number, fine).
        parsed = std::strtod(std::string(field).c_str(), nullptr);
        if (!std::isfinite(parsed)) return NumberStatus::notFinite;
        // value is written only when the status is ok; otherwise the caller's content stays.
        value = parsed;
        return NumberStatus::ok;
    }
    if (result.ec != std::errc()) return NumberStatus::notANumber;
    if (!std::isfinite(parsed)) return NumberStatus::notFinite;
    value = parsed;
    return NumberStatus::ok;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    fields.reserve(6);  // a reading's, in one allocation
    if (line.find(',') != std::string_view::npos) {
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = line.find(',', start);
            // At the last field comma is npos and substr clamps the length to the rest of the
            // line. "1,,3" gives three fields, and "1," gives "1" and an empty one.
            fields.push_back(trim(line.substr(start, comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        return fields;
    }
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

}  // namespace verrin::tools
