#include "readings/readings_file.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/append_format.h"

namespace verrin::tools {

namespace {

constexpr std::array<std::string_view, 6> fieldNames = {"X",       "Y",       "Z",
                                                        "angle 1", "angle 2", "angle 3"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Keeps error messages one line long however long the offending field is.
std::string quoted(std::string_view field) {
    constexpr std::size_t shown = 24;
    if (field.size() <= shown) return fmt::format("\"{}\"", field);
    return fmt::format("\"{}...\"", field.substr(0, shown));
}

bool looksNumeric(std::string_view token) {
    if (token.empty()) return false;
    const char c = token.front();
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// A field of a reading; on failure says why, naming the field.
bool readField(std::string_view field, std::size_t index, double& value, std::string& reason) {
    if (field.empty()) {
        reason = fmt::format("field {} ({}) is empty", index + 1, fieldNames[index]);
        return false;
    }
    switch (parseNumber(field, value)) {
        case NumberStatus::ok:
            return true;
        case NumberStatus::notANumber:
            reason = fmt::format("field {} ({}) is not a number: {}", index + 1, fieldNames[index],
                                 quoted(field));
            return false;
        case NumberStatus::notFinite:
            reason = fmt::format("field {} ({}) is not finite: {}", index + 1, fieldNames[index],
                                 quoted(field));
            return false;
    }
    return false;
}

class Parser {
public:
    explicit Parser(ReadingsFile& file) : file_(file) {}

    void line(int number, std::string_view text) {
        text = trim(text);
        if (text.empty()) return;
        if (text.front() == '#') {
            comment(number, text.substr(1));
            return;
        }
        const std::vector<std::string_view> fields = splitFields(text);
        if (!seenData_) {
            seenData_ = true;
            if (allNonNumeric(fields)) {
                for (std::string_view f : fields) file_.columnNames.emplace_back(f);
                return;
            }
        }
        reading(number, fields);
    }

private:
    static bool allNonNumeric(const std::vector<std::string_view>& fields) {
        for (std::string_view f : fields) {
            double ignored = 0.0;
            if (f.empty() || parseNumber(f, ignored) != NumberStatus::notANumber) return false;
        }
        return true;
    }

    void fail(int number, std::string reason) {
        file_.errors.push_back(ReadError{number, std::move(reason)});
    }

    void reading(int number, const std::vector<std::string_view>& fields) {
        if (fields.size() != fieldNames.size()) {
            fail(number, fmt::format("expected 6 fields (X, Y, Z and three angles), found {}",
                                     fields.size()));
            return;
        }
        double values[6] = {};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string reason;
            if (!readField(fields[i], i, values[i], reason)) {
                fail(number, std::move(reason));
                return;
            }
        }
        file_.readings.push_back(
            ReadingRecord{values[0], values[1], values[2], values[3], values[4], values[5]});
        file_.lineNumbers.push_back(number);
    }

    void comment(int number, std::string_view text) {
        std::string_view rest = trim(text);
        std::string_view word = firstWord(rest);
        const bool truth = word == "truth";
        if (truth) word = firstWord(rest);
        if (word != "probe" && word != "sphere") return;
        // Free text such as "# probe cleaned before use" stays a comment.
        if (!looksNumeric(rest)) return;

        const bool isProbe = word == "probe";
        const std::string what = fmt::format("{}{}", truth ? "truth " : "", word);
        std::optional<BallValues>& slot = truth ? (isProbe ? file_.truthProbe : file_.truthSphere)
                                                : (isProbe ? file_.probe : file_.sphere);
        int& seenOn = truth ? (isProbe ? truthProbeLine_ : truthSphereLine_)
                            : (isProbe ? probeLine_ : sphereLine_);
        BallValues values{};
        std::string reason;
        if (!parseBallValues(rest, what, values, reason)) {
            fail(number, std::move(reason));
            return;
        }
        if (seenOn != 0) {
            fail(number, fmt::format("{} values given twice (first on line {})", what, seenOn));
            return;
        }
        seenOn = number;
        slot = values;
    }

    // Takes the blank-separated first word off text.
    static std::string_view firstWord(std::string_view& text) {
        std::size_t end = 0;
        while (end < text.size() && !isBlank(text[end])) ++end;
        const std::string_view word = text.substr(0, end);
        text = trim(text.substr(end));
        return word;
    }

    ReadingsFile& file_;
    bool seenData_ = false;
    int probeLine_ = 0;
    int sphereLine_ = 0;
    int truthProbeLine_ = 0;
    int truthSphereLine_ = 0;
};

// A file in which every reading line has the same wrong number of fields, and
// that has semicolons, was most likely written with ';' between the fields:
// one message that says so, rather than one per line.
void hintAtTheSeparator(ReadingsFile& file, std::string_view text) {
    if (!file.readings.empty() || file.errors.size() < 2) return;
    if (text.find(';') == std::string_view::npos) return;
    const std::string& first = file.errors.front().reason;
    if (first.rfind("expected 6 fields", 0) != 0) return;
    for (const ReadError& e : file.errors) {
        if (e.reason != first) return;
    }
    const std::string count = first.substr(first.rfind(' ') + 1);
    const ReadError hint{file.errors.front().line,
                         fmt::format("all {} reading lines have {} field{}: fields separated by "
                                     "';'? use commas or blanks",
                                     file.errors.size(), count, count == "1" ? "" : "s")};
    file.errors.assign(1, hint);
}

}  // namespace

bool parseBallValues(std::string_view text, std::string_view what, BallValues& values,
                     std::string& reason) {
    static constexpr std::array<std::string_view, 4> names = {"X", "Y", "Z", "R"};
    const std::vector<std::string_view> fields = splitFields(trim(text));
    if (fields.size() != names.size()) {
        reason = fmt::format("{}: expected X, Y, Z and R, found {} value{}", what, fields.size(),
                             fields.size() == 1 ? "" : "s");
        return false;
    }
    double parsed[4] = {};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const NumberStatus status =
            fields[i].empty() ? NumberStatus::notANumber : parseNumber(fields[i], parsed[i]);
        if (status == NumberStatus::notANumber) {
            reason = fmt::format("{}: {} is not a number: {}", what, names[i], quoted(fields[i]));
            return false;
        }
        if (status == NumberStatus::notFinite) {
            reason = fmt::format("{}: {} is not finite: {}", what, names[i], quoted(fields[i]));
            return false;
        }
    }
    if (!(parsed[3] > 0.0)) {
        reason =
            fmt::format("{}: the radius R must be positive, found {}", what, quoted(fields[3]));
        return false;
    }
    values = BallValues{parsed[0], parsed[1], parsed[2], parsed[3]};
    return true;
}

ReadingsFile parseReadings(std::string_view text) {
    ReadingsFile file;
    Parser parser(file);
    // A file saved by some Windows editors starts with a UTF-8 byte-order mark.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, byteOrderMark.size()) == byteOrderMark)
        text.remove_prefix(byteOrderMark.size());
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        parser.line(++number, text.substr(start, end - start));
        start = end + 1;
    }
    hintAtTheSeparator(file, text);
    return file;
}

ReadingsFile readReadingsFile(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        ReadingsFile file;
        file.errors.push_back(ReadError{0, "is a folder, not a readings file"});
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ReadingsFile file;
        file.errors.push_back(ReadError{0, "cannot open the file"});
        return file;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) {
        ReadingsFile file;
        file.errors.push_back(ReadError{0, "cannot read the file"});
        return file;
    }
    return parseReadings(contents.str());
}

std::string formatConvertedReadings(const std::vector<ReadingRecord>& readings,
                                    const std::string& comment) {
    std::string out;
    if (!comment.empty()) appendFormat(out, "# {}\n", comment);
    appendFormat(out, "# z-x-z angles in degrees: R = Rz(angle1) Rx(angle2) Rz(angle3)\n");
    appendFormat(out, "x,y,z,angle1,angle2,angle3\n");
    // Shortest text that reads back to the same double.
    for (const ReadingRecord& r : readings) {
        appendFormat(out, "{},{},{},{},{},{}\n", r.x, r.y, r.z, r.angle1, r.angle2, r.angle3);
    }
    return out;
}

}  // namespace verrin::tools
