/*
 * Assigns a group number, and optionally a bar end, to each reading by the marker comment above
 * it. A first pass over the whole text collects the well-formed markers by line number and reports
 * the malformed ones; a second pass looks up each reading's line among them. The two passes meet
 * in the line numbers, so lines must be counted here exactly as the readings reader counts them.
 */
#include "readings/position_markers.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdlib>
#include <map>

namespace verrin::tools {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Cuts the next word off the front of s, leaving s at the blank after it; gives an empty view when
// only blanks are left.
std::string_view nextWord(std::string_view& s) {
    s = trim(s);
    std::size_t n = 0;
    while (n < s.size() && s[n] != ' ' && s[n] != '\t') ++n;
    const std::string_view word = s.substr(0, n);
    s.remove_prefix(n);
    return word;
}

bool wholeNumber(std::string_view word, int& value) {
    // Nine digits at most keeps v within an int: 999999999 fits, while ten digits could overflow.
    // A sign is refused, leading zeros are not.
    if (word.empty() || word.size() > 9) return false;
    int v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

struct Marker {
    int group = 0;
    int end = 0;
};

}  // namespace

PositionMarkers readPositionMarkers(std::string_view text, const std::vector<int>& lineNumbers) {
    PositionMarkers out;
    // The markers by the line they are on; lines end as the reader ends them
    // (LF, CR LF, or a lone CR), so the numbers are the reader's.
    std::map<int, Marker> markers;
    int line = 1;
    std::size_t start = 0;
    // Runs one step past the last character so that a final line without a line end is handled
    // too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool atEnd = i == text.size();
        if (!atEnd && text[i] != '\n' && text[i] != '\r') continue;
        std::string_view rest = trim(text.substr(start, i - start));
        if (!rest.empty() && rest.front() == '#') {
            rest.remove_prefix(1);
            if (nextWord(rest) == "position") {
                Marker m;
                const std::string_view number = nextWord(rest);
                bool ok = wholeNumber(number, m.group);
                const std::string_view word = nextWord(rest);
                // With nothing after N the marker is complete and its end stays 0; otherwise the
                // rest must be exactly "end 1" or "end 2".
                if (ok && !word.empty()) {
                    ok = word == "end" && wholeNumber(nextWord(rest), m.end) &&
                         (m.end == 1 || m.end == 2) && trim(rest).empty();
                }
                if (ok) {
                    markers[line] = m;
                } else {
                    out.errors.push_back(
                        ReadError{line,
                                  "a position line is \"# position N\" or \"# position N "
                                  "end 1\" (or end 2), N a whole number"});
                }
            }
        }
        if (!atEnd && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
        ++line;
    }
    for (int readingLine : lineNumbers) {
        auto above = markers.upper_bound(readingLine);
        if (above == markers.begin()) {
            out.errors.push_back(
                ReadError{readingLine, "a reading above the first \"# position N\" line"});
            // Placeholders keep groups and ends the same length as lineNumbers.
            out.groups.push_back(0);
            out.ends.push_back(0);
            continue;
        }
        --above;
        out.groups.push_back(above->second.group);
        out.ends.push_back(above->second.end);
    }
    return out;
}

}  // namespace verrin::tools
