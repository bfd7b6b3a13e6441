#include "readings/readings_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "output/file_names.h"
#include "text/append_format.h"

namespace verrin::tools {

namespace {

// In the order of the fields on a line. Indexes 0 to 2 are held to the coordinate range and 3 to 5
// to the angle range, here and in outsideTheRange.
constexpr std::array<std::string_view, 6> fieldNames = {"X",       "Y",       "Z",
                                                        "angle 1", "angle 2", "angle 3"};

// A line feed is not among these, so callers that may meet one test for it themselves.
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

// Looks at the first character alone, which is enough to tell values from prose; parseBallValues
// does the real check.
bool looksNumeric(std::string_view token) {
    if (token.empty()) return false;
    const char c = token.front();
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// The ranges as the messages give them.
std::string coordinateRange() { return fmt::format("-{0} to {0}", largestCoordinate); }
std::string angleRange() { return fmt::format("-{0} to {0} degrees", largestAngle); }

// A field of a reading; on failure says why, naming the field.
bool readField(std::string_view field, std::size_t index, double& value, std::string& reason) {
    if (field.empty()) {
        reason = fmt::format("field {} ({}) is empty", index + 1, fieldNames[index]);
        return false;
    }
    switch (parseNumber(field, value)) {
        case NumberStatus::ok: {
            const bool angle = index >= 3;
            // The limits themselves are allowed. The value as written in the file goes into the
            // message, not the parsed number.
            if (std::fabs(value) <= (angle ? largestAngle : largestCoordinate)) return true;
            reason = fmt::format("field {} ({}) is outside {}: {}", index + 1, fieldNames[index],
                                 angle ? angleRange() : coordinateRange(), quoted(field));
            return false;
        }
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

// Sorts the lines of one file and stores what they hold in file_, which it refers to and does not
// own. Lines must come in file order, because the column names are recognised by position and
// repeated ball values by what came before.
class Parser {
public:
    explicit Parser(ReadingsFile& file) : file_(file) {}

    void line(int number, std::string_view text) {
        text = trim(text);
        if (text.empty()) return;
        // Set before the line is sorted, so a file of nothing but comments does not count as
        // empty.
        sawText_ = true;
        if (text.front() == '#') {
            comment(number, text.substr(1));
            return;
        }
        const std::vector<std::string_view> fields = splitFields(text);
        // Column names are accepted on the first line that is neither blank nor a comment. A
        // second line of names is therefore reported as a bad reading.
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
            // One empty, numeric or non-finite field makes the line a reading, so a first line
            // such as "1,2,x,4,5,6" gets an error rather than passing as names.
            if (f.empty() || parseNumber(f, ignored) != NumberStatus::notANumber) return false;
        }
        return true;
    }

    void fail(int number, std::string reason) {
        // The comparison with the first reason comes before reason is moved into the list, and
        // covers the lines that are not kept as well.
        if (file_.badLineCount == 0) {
            firstReason_ = reason;
        } else if (reason != firstReason_) {
            allAlike_ = false;
        }
        // Counted even when the list is full: 25 bad lines give a count of 25 and 20 kept errors,
        // from which formatReadErrors reports 5 more.
        ++file_.badLineCount;
        if (file_.errors.size() < keptBadLines) {
            file_.errors.push_back(ReadError{number, std::move(reason)});
        }
    }

public:
    void overlong(int number) {
        // The text of the line is already gone, so it counts as more than blanks; otherwise a file
        // of one overlong line would be reported as empty.
        sawText_ = true;
        fail(number, fmt::format("the line is longer than {} characters", maxReadingsLineBytes));
    }

    // Every bad line had the same reason.
    bool allAlike() const { return allAlike_; }
    // Some line held more than blanks.
    bool sawText() const { return sawText_; }

private:
    void reading(int number, const std::vector<std::string_view>& fields) {
        if (fields.size() != fieldNames.size()) {
            // hintAtTheSeparator recognises this message by its opening words and takes the count
            // from its last word, so the two must change together.
            fail(number, fmt::format("expected 6 fields (X, Y, Z and three angles), found {}",
                                     fields.size()));
            return;
        }
        double values[6] = {};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string reason;
            if (!readField(fields[i], i, values[i], reason)) {
                // The first bad field ends the line, which gives one error per line and stores
                // nothing of it.
                fail(number, std::move(reason));
                return;
            }
        }
        // A record is added after all six fields have passed, together with its line number, so
        // readings and lineNumbers stay parallel.
        file_.readings.push_back(
            ReadingRecord{values[0], values[1], values[2], values[3], values[4], values[5]});
        file_.lineNumbers.push_back(number);
    }

    // Picks out the comments that carry ball values: "probe" or "sphere", optionally after
    // "truth", followed by something that begins like a number. Other comments are dropped without
    // an error.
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
        // slot and seenOn are chosen by the same two flags, so each of the four kinds has its own
        // value and its own first line.
        std::optional<BallValues>& slot = truth ? (isProbe ? file_.truthProbe : file_.truthSphere)
                                                : (isProbe ? file_.probe : file_.sphere);
        int& seenOn = truth ? (isProbe ? truthProbeLine_ : truthSphereLine_)
                            : (isProbe ? probeLine_ : sphereLine_);
        BallValues values{};
        std::string reason;
        // Parsed into a local, so a bad line leaves the slot empty and unclaimed, and a later
        // correct line of the same kind is still accepted.
        if (!parseBallValues(rest, what, values, reason)) {
            fail(number, std::move(reason));
            return;
        }
        // Line numbers start at 1, so 0 means not seen yet. On a repeat the first values are kept
        // and the second line is the error.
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
        // Trimming here lets the next call start right on a word; the text passed in must have no
        // leading blanks either.
        text = trim(text.substr(end));
        return word;
    }

    ReadingsFile& file_;
    std::string firstReason_;
    bool allAlike_ = true;
    bool seenData_ = false;
    bool sawText_ = false;
    int probeLine_ = 0;
    int sphereLine_ = 0;
    int truthProbeLine_ = 0;
    int truthSphereLine_ = 0;
};

// A file in which every reading line has the same wrong number of fields, and
// that has semicolons, was most likely written with ';' between the fields:
// one message that says so, rather than one per line.
void hintAtTheSeparator(ReadingsFile& file, bool allAlike, bool hasSemicolons) {
    // One bad line is too little to judge by, and a single good reading shows that the separators
    // can be read.
    if (!file.readings.empty() || file.badLineCount < 2 || !allAlike || !hasSemicolons) return;
    const std::string& first = file.errors.front().reason;
    if (first.rfind("expected 6 fields", 0) != 0) return;
    // The text after the last blank, so "..., found 1" gives "1". Lines like "1;2;3;4;5;6" hold no
    // comma or blank and so count as one field.
    const std::string count = first.substr(first.rfind(' ') + 1);
    const ReadError hint{file.errors.front().line,
                         fmt::format("all {} reading lines have {} field{}: fields separated by "
                                     "';'? use commas or blanks",
                                     file.badLineCount, count, count == "1" ? "" : "s")};
    // The hint is built before this because first refers into the list being replaced. The count
    // drops to 1 so that no "more bad lines" follow.
    file.errors.assign(1, hint);
    file.badLineCount = 1;
}

// Text saved as UTF-16 has a zero byte beside every ASCII character; with
// most of the first pairs so, the file is taken for UTF-16 even without a
// byte-order mark.
bool looksLikeUtf16(std::string_view head) {
    // The two byte-order marks of UTF-16, little-endian and big-endian.
    if (head.size() >= 2 && (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF"))
        return true;
    const std::size_t pairs = head.size() / 2;
    if (pairs < 2) return false;
    std::size_t little = 0;
    std::size_t big = 0;
    for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
        const bool firstZero = head[i] == '\0';
        const bool secondZero = head[i + 1] == '\0';
        // In little-endian order the zero follows the ASCII byte, in big-endian order it comes
        // first. Pairs with two zeros or none count for neither.
        if (!firstZero && secondZero) ++little;
        if (firstZero && !secondZero) ++big;
    }
    // At least three quarters of the pairs, in whole numbers: a head of 256 bytes has 128 pairs,
    // so 96 of one kind are enough.
    return little * 4 >= pairs * 3 || big * 4 >= pairs * 3;
}

std::string tooLarge(std::string_view size) {
    return fmt::format("the file is {}; a readings file may be at most {} MiB ({} bytes)", size,
                       maxReadingsFileBytes / (1024 * 1024), maxReadingsFileBytes);
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The reason of a file that cannot be opened, whatever the cause: hosts and
// the analysis library's callers match it.
constexpr std::string_view cannotOpen = "cannot open the file";

std::string emptyReason(bool anyBytes) {
    return anyBytes ? "the file holds nothing but blank lines" : "the file is empty";
}

ReadingsFile refusedWhole(std::string reason, bool nothingToRead = false) {
    ReadingsFile file;
    file.errors.push_back(ReadError{0, std::move(reason)});
    file.badLineCount = 1;
    file.nothingToRead = nothingToRead;
    return file;
}

}  // namespace

// Checks the number of fields, then that each is a finite number, then the ranges. The first
// failure sets reason, and values is written only when everything has passed.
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
        // An empty field, as in "1,,3,4", is reported as not a number without being parsed.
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
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::fabs(parsed[i]) <= largestCoordinate) continue;
        reason = fmt::format("{}: {} is outside {}: {}", what, names[i], coordinateRange(),
                             quoted(fields[i]));
        return false;
    }
    // Refuses zero and negative radii; the upper bound below is the same as for a coordinate.
    if (!(parsed[3] > 0.0)) {
        reason =
            fmt::format("{}: the radius R must be positive, found {}", what, quoted(fields[3]));
        return false;
    }
    if (parsed[3] > largestCoordinate) {
        reason = fmt::format("{}: the radius R is above {}: {}", what, largestCoordinate,
                             quoted(fields[3]));
        return false;
    }
    values = BallValues{parsed[0], parsed[1], parsed[2], parsed[3]};
    return true;
}

// Everything that must survive from one feed to the next: a line, a CR LF pair or the head of the
// file may be split between pieces at any byte.
struct ReadingsReader::State {
    // Enough of the start of a file to tell UTF-16 from text.
    static constexpr std::size_t headBytes = 256;

    ReadingsFile file;
    // Holds a reference to file, so file is declared first and a State must not be copied or
    // moved.
    Parser parser{file};
    std::string head;  // the first bytes, until the file's kind is known
    bool kindKnown = false;
    std::string line;
    bool lineTooLong = false;
    // The last line ended with CR, so a line feed coming next belongs to it, even if it opens the
    // next piece.
    bool afterCarriageReturn = false;
    bool hasSemicolons = false;
    int number = 0;
    std::uintmax_t bytes = 0;
    std::size_t markBytes = 0;  // of a byte-order mark
    // Once set, take stops, feed returns false and finish gives this reason in place of the
    // readings.
    std::optional<std::string> refusal;

    void endLine() {
        // Raised before the line is parsed, which makes the numbers start at 1; blank and overlong
        // lines count too.
        ++number;
        if (lineTooLong) {
            parser.overlong(number);
        } else {
            parser.line(number, line);
        }
        line.clear();
        lineTooLong = false;
    }

    // NUL stops the scan as well, so that take sees it and can refuse the file.
    static bool endsLine(char c) { return c == '\n' || c == '\r' || c == '\0'; }

    void take(std::string_view text) {
        std::size_t i = 0;
        while (i < text.size() && !refusal) {
            if (afterCarriageReturn) {
                afterCarriageReturn = false;
                if (text[i] == '\n') {
                    ++i;
                    continue;
                }
            }
            // A plain scan: find_first_of tests each byte against the set with
            // a call of its own, most of what reading a file cost.
            std::size_t stop = i;
            while (stop < text.size() && !endsLine(text[stop])) ++stop;
            append(text.substr(i, stop - i));
            // No line end in this piece: the part just appended waits in line for the next one.
            if (stop == text.size()) return;
            const char c = text[stop];
            i = stop + 1;
            if (c == '\0') {
                refusal = fmt::format(
                    "the file has NUL bytes (the first on line {}): it is not a text file; save "
                    "the readings as text",
                    number + 1);
            } else {
                afterCarriageReturn = c == '\r';
                endLine();
            }
        }
    }

    void append(std::string_view part) {
        // Looked for before the length check, so semicolons count even in a line that is thrown
        // away.
        if (!hasSemicolons && part.find(';') != std::string_view::npos) hasSemicolons = true;
        if (lineTooLong) return;
        // Checked before appending, so line holds at most 4096 bytes. A line of exactly that
        // length is accepted; one byte more drops its text, and the rest is skipped up to the line
        // end.
        if (line.size() + part.size() > maxReadingsLineBytes) {
            lineTooLong = true;
            line.clear();
            return;
        }
        line.append(part);
    }

    // Runs once, when the head is full or the file has ended, and passes the held bytes on to
    // take, so nothing fed so far is lost.
    void decideKind() {
        kindKnown = true;
        if (looksLikeUtf16(head)) {
            refusal = "the file is UTF-16; save it as UTF-8";
            return;
        }
        // A file saved by some Windows editors starts with a UTF-8 byte-order mark.
        std::string_view text = head;
        if (text.substr(0, byteOrderMark.size()) == byteOrderMark) {
            text.remove_prefix(byteOrderMark.size());
            // Remembered so that a file holding just the mark is reported as empty rather than as
            // blank lines.
            markBytes = byteOrderMark.size();
        }
        // text looks into head, so head is released after this and not before.
        take(text);
        head.clear();
        head.shrink_to_fit();
    }
};

ReadingsReader::ReadingsReader() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
ReadingsReader::~ReadingsReader() = default;

bool ReadingsReader::feed(std::string_view piece) {
    State& s = *state_;
    if (s.refusal) return false;
    s.bytes += piece.size();
    // The total is checked before the piece is used, which bounds a stream whose size is not known
    // beforehand.
    if (s.bytes > maxReadingsFileBytes) {
        s.refusal = tooLarge(fmt::format("larger than {} bytes", maxReadingsFileBytes));
        return false;
    }
    if (!s.kindKnown) {
        // Fills the head up to 256 bytes and leaves the rest: with 100 held, a piece of 1000 gives
        // 156 to the head and 844 to take. Until the head is full nothing is parsed.
        const std::size_t wanted = State::headBytes - s.head.size();
        s.head.append(piece.substr(0, wanted));
        piece.remove_prefix(std::min(wanted, piece.size()));
        if (s.head.size() < State::headBytes) return true;
        s.decideKind();
    }
    s.take(piece);
    return !s.refusal;
}

ReadingsFile ReadingsReader::finish() {
    State& s = *state_;
    // A file shorter than the head has not been parsed at all yet.
    if (!s.kindKnown && !s.refusal) s.decideKind();
    if (s.refusal) return refusedWhole(std::move(*s.refusal));
    // The last line may lack a line end. After a closing line end line is empty, so no extra line
    // is counted.
    if (!s.line.empty() || s.lineTooLong) s.endLine();
    // Comes after the last line is handled, since that may be the one line with text.
    if (!s.parser.sawText()) return refusedWhole(emptyReason(s.bytes > s.markBytes), true);
    hintAtTheSeparator(s.file, s.parser.allAlike(), s.hasSemicolons);
    return std::move(s.file);
}

// The range check of readField for records that did not come from a file, with the same wording.
// Gives the first field outside its range, or an empty string; NaN fails the comparison and so
// counts as outside.
std::string outsideTheRange(const ReadingRecord& r) {
    const double values[6] = {r.x, r.y, r.z, r.angle1, r.angle2, r.angle3};
    for (std::size_t i = 0; i < 6; ++i) {
        const bool angle = i >= 3;
        if (std::fabs(values[i]) <= (angle ? largestAngle : largestCoordinate)) continue;
        return fmt::format("field {} ({}) is outside {}: {}", i + 1, fieldNames[i],
                           angle ? angleRange() : coordinateRange(), values[i]);
    }
    return {};
}

ReadingsFile parseReadings(std::string_view text) {
    ReadingsReader reader;
    // The result can be ignored, because finish reports a refusal as well.
    reader.feed(text);
    return reader.finish();
}

// An empty string means that the name is neither missing nor a folder, not that the file can be
// opened.
std::string missingOrFolder(const std::string& name, std::string_view kind) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(pathFromUtf8(name), error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return fmt::format("{}: no such file", cannotOpen);
    }
    if (std::filesystem::is_directory(status)) return fmt::format("is a folder, not a {}", kind);
    return {};
}

// The reader's verdict on emptiness for a text already in memory: a byte-order mark is left out,
// and the first character that is neither blank nor a line feed gives an empty string.
std::string emptyFileReason(std::string_view text) {
    const bool marked = text.substr(0, byteOrderMark.size()) == byteOrderMark;
    const std::string_view rest = marked ? text.substr(byteOrderMark.size()) : text;
    for (const char c : rest) {
        if (!isBlank(c) && c != '\n') return {};
    }
    return emptyReason(!rest.empty());
}

ReadingsFile readReadingsFile(const std::string& name) {
    const std::filesystem::path path = pathFromUtf8(name);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing file is one the reader cannot open, as for any other cause;
    // missingOrFolder has the longer words for it.
    if (status.type() == std::filesystem::file_type::not_found) {
        return refusedWhole(std::string(cannotOpen), true);
    }
    if (std::filesystem::is_directory(status)) return refusedWhole(missingOrFolder(name), true);
    // A regular file's size is known before it is read; a pipe or a device is
    // held to the same bound as it is read.
    if (std::filesystem::is_regular_file(status)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        // If the size cannot be had, reading goes on and feed applies the limit.
        if (!error && size > maxReadingsFileBytes) {
            return refusedWhole(tooLarge(fmt::format("{} bytes", size)));
        }
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(openFile(name, "rb"), &std::fclose);
    if (!in) return refusedWhole(std::string(cannotOpen));
    ReadingsReader reader;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
        // feed has refused the file; finish below turns that into the error.
        if (got > 0 && !reader.feed(std::string_view(buffer.data(), got))) break;
        // A short read means the end of the file or a failure, and ferror tells which. On a
        // failure the readings so far are dropped, so a partial file does not pass as a whole one.
        if (got < buffer.size()) {
            if (std::ferror(in.get())) return refusedWhole("cannot read the file");
            break;
        }
    }
    return reader.finish();
}

std::string formatReadErrors(const std::string& source, const ReadingsFile& file) {
    std::string out;
    for (const ReadError& e : file.errors) {
        if (e.line == 0) {
            appendFormat(out, "{}: {}\n", source, e.reason);
        } else {
            appendFormat(out, "{}:{}: {}\n", source, e.line, e.reason);
        }
    }
    // Errors are kept up to a limit but all are counted; a file refused as a whole has one of each
    // and gets no such line.
    if (file.badLineCount > file.errors.size()) {
        appendFormat(out, "{}: ... and {} more bad lines\n", source,
                     file.badLineCount - file.errors.size());
    }
    return out;
}

// The output can be read back by parseReadings: the lines starting with '#' are comments there and
// the line of names is taken as column names. comment must be a single line, since text after a
// line break would be read as data.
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
