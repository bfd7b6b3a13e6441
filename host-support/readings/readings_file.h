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

// The range of what a readings file may hold; a line beyond it is a bad line.
//
// Coordinates (X, Y, Z of a reading, of a starting value or of the truth, and
// the radii) lie within +-1e5 in the readings' unit: 100 m for arm data in mm,
// far beyond the reach of any arm (a few metres) while leaving room for a
// frame whose origin is far from the arm. A number beyond it is not a
// measurement but a wrong column, a unit mix-up or a failed conversion
// (1e30), and would otherwise be calibrated on and printed in 45 digits.
inline constexpr double largestCoordinate = 1e5;
// Angles lie within +-1e5 degrees, about 278 turns: an arm reports each of
// its angles within a turn or two, a joint that turns without end may count
// its turns, and up to this size a double still resolves 1.5e-11 degrees, so
// the conversion to a rotation loses nothing a probe could show. A larger
// angle is no arm's reading.
inline constexpr double largestAngle = 1e5;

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
    // if there is any. A problem of the whole file (it is missing, a folder,
    // cannot be opened, is empty, too large, UTF-16 or binary) is the only
    // error, on line 0.
    std::vector<ReadError> errors;
    std::size_t badLineCount = 0;  // every bad line, also those not kept
    // The one error says all there is: nothing is under the name, a folder
    // is, or the file holds nothing but blanks.
    bool nothingToRead = false;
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

// Why a reading lies beyond the range, naming its first field beyond it as a
// bad line of a file does ("field 1 (X) is outside -100000 to 100000: 1e+30");
// empty when it is within.
std::string outsideTheRange(const ReadingRecord& reading);

ReadingsFile parseReadings(std::string_view text);
// Reads the file of a UTF-8 name (tools::openFile).
ReadingsFile readReadingsFile(const std::string& path);

// Why nothing can be read under the UTF-8 name path: "cannot open the file:
// no such file"
// or "is a folder, not a " kind ("readings file"); empty when something else
// is there (a file, a pipe, a device), which may still fail to open. (The
// reader's own error for a missing file is "cannot open the file", as for a
// file it cannot open for any other reason; the commands say which.)
std::string missingOrFolder(const std::string& path, std::string_view kind = "readings file");

// The reason of a whole file that holds nothing but blank lines: "the file
// is empty", or that it holds only blank lines; empty when text holds more.
std::string emptyFileReason(std::string_view text);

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
