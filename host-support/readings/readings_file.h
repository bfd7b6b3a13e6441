// Reader of readings files: one arm reading a line (X, Y, Z and the three
// z-x-z angles in degrees), fields separated by commas or blanks.
//
//   # comment lines and blank lines are skipped
//   # probe X Y Z R         starting probe offset and probe-ball radius
//   # sphere X Y Z R        starting sphere centre and sphere radius
//   # truth probe X Y Z R   the simulated truth (written by the simulator)
//   # truth sphere X Y Z R
//   x,y,z,angle1,angle2,angle3   an optional line of names before the readings
//   312.5,180.25,-96.125,10.5,170.25,-33
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/number_fields.h"
#include "verrin/verrin.h"

namespace verrin::tools {

// The library uses at most this many readings.
inline constexpr int maxReadings = 500;
// Every probe solve starts from a closed-form sphere fit, which needs five
// readings; with fewer it leaves the sphere centre at the origin.
inline constexpr int minReadings = 5;

// Readings files past this size are refused before they are read: the largest
// readings file the procedures take is a few hundred kilobytes, and a bound
// keeps a wrong file (a device, a log, a disk image) from taking the memory.
inline constexpr std::uintmax_t maxReadingsFileBytes = 8u * 1024u * 1024u;
// A line longer than this is refused without being kept.
inline constexpr std::size_t maxReadingsLineBytes = 4096;
// Bad lines kept in ReadingsFile::errors; the rest are only counted.
inline constexpr std::size_t keptBadLines = 20;

struct ReadError {
    int line = 0;  // 1-based; 0 when the file could not be read at all
    std::string reason;
};

struct ReadingsFile {
    std::vector<ReadingRecord> readings;
    std::vector<int> lineNumbers;  // the line each reading came from
    std::vector<std::string> columnNames;
    std::optional<BallValues> probe;
    std::optional<BallValues> sphere;
    std::optional<BallValues> truthProbe;
    std::optional<BallValues> truthSphere;
    // In line order, at most keptBadLines of them; the readings are unusable
    // if there is any. A problem of the whole file (it cannot be opened, is
    // too large, is UTF-16 or binary) is the only error, on line 0.
    std::vector<ReadError> errors;
    std::size_t badLineCount = 0;  // every bad line, also those not kept
};

// Takes a readings file in pieces of any size, so that a file is read with
// memory bounded by what it yields (its readings and the kept bad lines).
// Lines end with LF, CR LF or a lone CR.
class ReadingsReader {
public:
    ReadingsReader();
    ~ReadingsReader();
    ReadingsReader(const ReadingsReader&) = delete;
    ReadingsReader& operator=(const ReadingsReader&) = delete;

    // False once the file is refused as a whole: the rest need not be read.
    bool feed(std::string_view piece);
    // The file after its last piece.
    ReadingsFile finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

ReadingsFile parseReadings(std::string_view text);
// Reads the file of a UTF-8 name (tools::openFile).
ReadingsFile readReadingsFile(const std::string& path);

// The bad lines of a file as a command prints them: "source:line: reason"
// (or "source: reason" for the whole file), one a line, then how many more
// there were than those kept.
std::string formatReadErrors(const std::string& source, const ReadingsFile& file);

// The fields of a line and their numbers (parseNumber, splitFields) come from
// the analysis library's text helpers, which pose conversion reads with too.

// A readings file of poses converted from another system (convertPoses):
// comment, when not empty, as the first line, then the column names and one
// line per reading, each number the shortest text that reads back to it.
std::string formatConvertedReadings(const std::vector<ReadingRecord>& readings,
                                    const std::string& comment);

// "X,Y,Z,R" or "X Y Z R" with a positive, finite R. On failure returns false and
// says why in reason.
bool parseBallValues(std::string_view text, std::string_view what, BallValues& values,
                     std::string& reason);

}  // namespace verrin::tools
