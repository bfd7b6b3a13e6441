#include "readings/readings_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "support/scratch_folder.h"

namespace verrin::tools {
namespace {

using namespace std::string_literals;

// Two comment lines and a blank line come before every bad line, so the line
// numbers count what the reader skips.
constexpr const char* preamble = "# probe 0 0 150 1.5\n# sphere 300 200 -100 6.35\n\n";
// Stands before and after each bad line, to show that one refusal neither hides nor spoils its
// neighbours.
constexpr const char* good = "1,2,3,10,20,30\n";

// One row of the table of bad lines. Both pointers are to string literals, so rows can be copied
// freely.
struct BadLine {
    const char* line;
    const char* reason;  // expected within the error's reason
};

// GoogleTest finds this by argument-dependent lookup and shows the bad line itself as the
// parameter, where it would otherwise print the bytes of two pointers.
void PrintTo(const BadLine& c, std::ostream* os) { *os << c.line; }

class ReaderBadLine : public ::testing::TestWithParam<BadLine> {};

// Exactly one error is wanted, so a reader that stumbled over the good line after the bad one
// would fail too.
TEST_P(ReaderBadLine, IsRefusedWithItsLineAndReason) {
    const BadLine& c = GetParam();
    const std::string text = std::string(preamble) + good + c.line + "\n" + good;
    const ReadingsFile file = parseReadings(text);
    ASSERT_EQ(file.errors.size(), 1u) << c.line;
    EXPECT_EQ(file.errors[0].line, 5) << c.line;
    EXPECT_NE(file.errors[0].reason.find(c.reason), std::string::npos)
        << "line: " << c.line << "\nreason: " << file.errors[0].reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderBadLine,
    ::testing::Values(
        BadLine{"1,2,3,4,5", "expected 6 fields (X, Y, Z and three angles), found 5"},
        BadLine{"1 2 3 4 5 6 7", "expected 6 fields (X, Y, Z and three angles), found 7"},
        BadLine{"1,2,3,4,5,6,", "found 7"},
        BadLine{"1,2,abc,4,5,6", "field 3 (Z) is not a number: \"abc\""},
        BadLine{"1,2,3,4.5.6,5,6", "field 4 (angle 1) is not a number"},
        BadLine{"1,2,3,4,5,6x", "field 6 (angle 3) is not a number"},
        BadLine{"1,2,3,4,--5,6", "field 5 (angle 2) is not a number"},
        BadLine{"0x10,2,3,4,5,6", "field 1 (X) is not a number"},
        BadLine{"1,,3,4,5,6", "field 2 (Y) is empty"},
        BadLine{"inf,2,3,4,5,6", "field 1 (X) is not finite"},
        BadLine{"1,2,3,4,nan,6", "field 5 (angle 2) is not finite"},
        BadLine{"1,2,1e999,4,5,6", "field 3 (Z) is not finite"},
        BadLine{"x,y,z,a,b,c", "field 1 (X) is not a number"},  // names only before the readings
        BadLine{"# probe 0 0 150 0", "probe: the radius R must be positive, found \"0\""},
        BadLine{"# sphere 300 200 -100 -6.35", "sphere: the radius R must be positive"},
        BadLine{"# truth probe 0 0 150 nan", "truth probe: R is not finite"},
        BadLine{"# sphere 300 200 -100", "sphere: expected X, Y, Z and R, found 3 values"},
        BadLine{"# probe 0 0 1y0 1.5", "probe: Z is not a number: \"1y0\""},
        BadLine{"# probe 0 0 150 1.5", "probe values given twice (first on line 1)"},
        // The range: +-1e5 for coordinates and radii, +-1e5 degrees for angles.
        BadLine{"1e30,2,3,4,5,6", "field 1 (X) is outside -100000 to 100000: \"1e30\""},
        BadLine{"1,-100000.001,3,4,5,6", "field 2 (Y) is outside -100000 to 100000"},
        BadLine{"1,2,3,4,-1e5000000000,6", "field 5 (angle 2) is not finite"},
        BadLine{"1,2,3,360000000,5,6",
                "field 4 (angle 1) is outside -100000 to 100000 degrees: \"360000000\""},
        BadLine{"1,2,3,4,5,-100001", "field 6 (angle 3) is outside -100000 to 100000 degrees"},
        BadLine{"1,2,3,4,5,60000000000000000000000000000000000000000000",
                "field 6 (angle 3) is outside -100000 to 100000 degrees: "
                "\"600000000000000000000000...\""},
        BadLine{"# sphere 3e5 200 -100 6.35", "sphere: X is outside -100000 to 100000: \"3e5\""},
        BadLine{"# truth probe 0 0 150 100000.5", "truth probe: the radius R is above 100000"}));

// The edges of the range are readings.
TEST(Reader, TheRangesEdgesAreReadings) {
    // Both ends of the range are inclusive, for the radius as well, and the same edge may be
    // written as 100000 or 1e5.
    const ReadingsFile file =
        parseReadings("# probe -100000 100000 0 100000\n100000,-100000,1e5,100000,-1e5,-100000\n");
    ASSERT_TRUE(file.errors.empty()) << file.errors[0].reason;
    ASSERT_EQ(file.readings.size(), 1u);
    EXPECT_EQ(file.readings[0].x, largestCoordinate);
    EXPECT_EQ(file.readings[0].angle3, -largestAngle);
    EXPECT_EQ(file.probe->r, largestCoordinate);
}

TEST(Reader, ReportsEveryBadLineInOrder) {
    const ReadingsFile file = parseReadings("1,2,3\n\n1,2,3,4,5,6\r\nq,2,3,4,5,6\r\n\r\n1,2\n");
    ASSERT_EQ(file.errors.size(), 3u);
    EXPECT_EQ(file.errors[0].line, 1);
    EXPECT_EQ(file.errors[1].line, 4);  // CR LF ends lines like LF
    EXPECT_EQ(file.errors[2].line, 6);
}

TEST(Reader, LongFieldsAreCutInTheMessage) {
    // The 200 letters must not reach the message whole. The bound of 80 leaves room for the
    // wording and a shortened field.
    const ReadingsFile file = parseReadings("1,2,3,4,5," + std::string(200, 'z') + "\n");
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_LT(file.errors[0].reason.size(), 80u);
}

TEST(Reader, HeaderCommentsGiveStartAndTruth) {
    // The lines mix the accepted spellings: no blank after "#", several blanks, commas between
    // values. "# probe was cleaned" and a bare "# sphere" must pass as plain comments, although
    // they begin with the same words as value lines.
    const ReadingsFile file = parseReadings(
        "# A note\n"
        "#probe -0.5 1.25 149 1.5\n"
        "#  sphere 300.5, 199, -100.25, 6.35\n"
        "# truth probe 0 0 150 1.5\n"
        "# truth sphere 300 200 -100 6.35\n"
        "# probe was cleaned before this run\n"  // free text, not values
        "# sphere\n"
        "x, y, z, angle1, angle2, angle3\n"
        "1,2,3,4,5,6\n");
    ASSERT_TRUE(file.errors.empty()) << file.errors[0].reason;
    // The four optionals are checked here because the lines below dereference them.
    ASSERT_TRUE(file.probe && file.sphere && file.truthProbe && file.truthSphere);
    EXPECT_DOUBLE_EQ(file.probe->x, -0.5);
    EXPECT_DOUBLE_EQ(file.probe->y, 1.25);
    EXPECT_DOUBLE_EQ(file.probe->z, 149.0);
    EXPECT_DOUBLE_EQ(file.probe->r, 1.5);
    EXPECT_DOUBLE_EQ(file.sphere->x, 300.5);
    EXPECT_DOUBLE_EQ(file.sphere->z, -100.25);
    EXPECT_DOUBLE_EQ(file.sphere->r, 6.35);
    EXPECT_DOUBLE_EQ(file.truthProbe->z, 150.0);
    EXPECT_DOUBLE_EQ(file.truthSphere->y, 200.0);
    // The names come back without the blanks that follow the commas.
    EXPECT_EQ(file.columnNames,
              (std::vector<std::string>{"x", "y", "z", "angle1", "angle2", "angle3"}));
    ASSERT_EQ(file.readings.size(), 1u);
    // Six comment lines, the bare "# sphere" and the column names make eight lines before the
    // reading.
    EXPECT_EQ(file.lineNumbers[0], 9);
}

TEST(Reader, WithoutHeaderCommentsTheStartIsUnknown) {
    // Absent balls are left as empty optionals, not as zeros, so a caller can tell "not given"
    // from a ball at the origin.
    const ReadingsFile file = parseReadings("1,2,3,4,5,6\n");
    EXPECT_TRUE(file.errors.empty());
    EXPECT_FALSE(file.probe);
    EXPECT_FALSE(file.sphere);
    EXPECT_TRUE(file.columnNames.empty());
}

TEST(Reader, SeparatorsAreCommasOrBlanks) {
    // Six spellings of one reading. The values are exact in binary, so the comparisons below can
    // be exact as well.
    const char* lines[] = {"312.5,-180.25,-96.125,10.5,170.25,-33",
                           "312.5 -180.25 -96.125 10.5 170.25 -33",
                           "312.5\t-180.25\t-96.125\t10.5\t170.25\t-33",
                           "  312.5 ,  -180.25,-96.125 , 10.5,170.25,-33  ",
                           "+312.5   -180.25  -96.125 10.5 170.25 -33.0",
                           "3.125e2,-1.8025E2,-96.125,10.5,170.25,-33"};
    for (const char* line : lines) {
        // The text has no line end, so the reader must also accept a last line that simply stops.
        const ReadingsFile file = parseReadings(line);
        ASSERT_TRUE(file.errors.empty()) << line << ": " << file.errors[0].reason;
        ASSERT_EQ(file.readings.size(), 1u) << line;
        const ReadingRecord& r = file.readings[0];
        EXPECT_EQ(r.x, 312.5) << line;
        EXPECT_EQ(r.y, -180.25) << line;
        EXPECT_EQ(r.z, -96.125) << line;
        EXPECT_EQ(r.angle1, 10.5) << line;
        EXPECT_EQ(r.angle2, 170.25) << line;
        EXPECT_EQ(r.angle3, -33.0) << line;
    }
}

TEST(Reader, NumbersAreReadToTheLastBit) {
    // What the simulator writes must come back as the same double.
    double v = 0.0;
    // Compared with ==, not with a tolerance: the parsed value must be the very double the
    // compiler makes of the same literal.
    ASSERT_EQ(parseNumber("0.1", v), NumberStatus::ok);
    EXPECT_EQ(v, 0.1);
    ASSERT_EQ(parseNumber("-123.456789", v), NumberStatus::ok);
    EXPECT_EQ(v, -123.456789);
    ASSERT_EQ(parseNumber("1e-400", v), NumberStatus::ok);  // underflows to zero
    EXPECT_EQ(v, 0.0);
    // A single leading plus is accepted, as in "+312.5" above, but it must be followed by a number
    // and not by a second sign.
    EXPECT_EQ(parseNumber("+-1", v), NumberStatus::notANumber);
    EXPECT_EQ(parseNumber("+", v), NumberStatus::notANumber);
    EXPECT_EQ(parseNumber("-inf", v), NumberStatus::notFinite);
    // Overflow is reported as not finite, whereas the underflow of 1e-400 above is accepted as
    // zero.
    EXPECT_EQ(parseNumber("-1e309", v), NumberStatus::notFinite);
}

TEST(Reader, BallValuesFromAnOption) {
    BallValues b{};
    std::string reason;
    // The second argument is the name the message starts with, so the same parser can speak of an
    // option or of a header comment.
    ASSERT_TRUE(parseBallValues("0.5,-1,150,1.5", "--probe", b, reason)) << reason;
    EXPECT_EQ(b.x, 0.5);
    EXPECT_EQ(b.y, -1.0);
    EXPECT_EQ(b.z, 150.0);
    EXPECT_EQ(b.r, 1.5);
    EXPECT_FALSE(parseBallValues("0,0,150", "--probe", b, reason));
    EXPECT_EQ(reason, "--probe: expected X, Y, Z and R, found 3 values");
    EXPECT_FALSE(parseBallValues("0,0,150,0", "--probe", b, reason));
    EXPECT_EQ(reason, "--probe: the radius R must be positive, found \"0\"");
    // Two commas in a row keep their empty field. Were it dropped, the text would have three
    // values and the message would blame the count instead of Z.
    EXPECT_FALSE(parseBallValues("0,0,,1", "--probe", b, reason));
    EXPECT_EQ(reason, "--probe: Z is not a number: \"\"");
}

TEST(Reader, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
    // Were the mark left in the text, the first line would not begin with "#" and the probe values
    // would be lost. The hex escape ends at "#" because that is not a hex digit.
    const ReadingsFile file = parseReadings("\xEF\xBB\xBF# probe 0 0 150 1.5\n1,2,3,4,5,6\n");
    EXPECT_TRUE(file.errors.empty()) << file.errors[0].reason;
    ASSERT_TRUE(file.probe.has_value());
    EXPECT_EQ(file.probe->r, 1.5);
    EXPECT_EQ(file.readings.size(), 1u);
}

TEST(Reader, HugeFieldIsCutInItsMessage) {
    // As long as a line may be: longer lines are refused whole.
    const std::string huge(maxReadingsLineBytes - 20, '0');
    const ReadingsFile file = parseReadings("# probe 0 0 150 -" + huge + "\n");
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_LT(file.errors[0].reason.size(), 120u);
    // The dots show that the number was cut, so the message is not taken for the full field.
    EXPECT_NE(file.errors[0].reason.find("..."), std::string::npos) << file.errors[0].reason;
}

TEST(Reader, FolderIsNotAReadingsFile) {
    // The current folder exists wherever the test runs, so no fixture is needed.
    const ReadingsFile file = readReadingsFile(".");
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0].line, 0);
    EXPECT_EQ(file.errors[0].reason, "is a folder, not a readings file");
}

TEST(Reader, SemicolonsBetweenFieldsGetOneMessageWithAHint) {
    const ReadingsFile file = parseReadings("x;y;z;a;b;c\n1;2;3;4;5;6\n1;2;3;4;5;6\n1;2;3;4;5;6\n");
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0].line, 2);
    EXPECT_EQ(file.errors[0].reason,
              "all 3 reading lines have 1 field: fields separated by ';'? use commas or blanks");
    // One such line among good ones is an ordinary bad line.
    const ReadingsFile mixed = parseReadings("1,2,3,4,5,6\n1;2;3;4;5;6\n1;2;3;4;5;6\n");
    EXPECT_EQ(mixed.errors.size(), 2u);
    EXPECT_EQ(mixed.errors[0].reason, "expected 6 fields (X, Y, Z and three angles), found 1");
}

// A file with nothing but blanks in it is refused as a whole, for what it
// is; a file of comments is not empty, only without readings.
TEST(Reader, EmptyTextIsRefusedAsEmpty) {
    // The refusals distinguish no text at all from blank lines, and a byte order mark counts as
    // neither: alone it is an empty file, before a line end it is a blank line.
    const struct {
        const char* text;
        const char* reason;  // "" when it is read
    } cases[] = {
        {"", "the file is empty"},
        {"\xEF\xBB\xBF", "the file is empty"},
        {"\n\n", "the file holds nothing but blank lines"},
        {" \t\r\n  \r", "the file holds nothing but blank lines"},
        {"\xEF\xBB\xBF\n", "the file holds nothing but blank lines"},
        {"# no readings yet\n", ""},
        {"x,y,z,a,b,c\n", ""},
    };
    for (const auto& c : cases) {
        // Prints the text with its control characters escaped, since a failure among blank lines
        // would otherwise show nothing useful.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const ReadingsFile file = parseReadings(c.text);
        EXPECT_TRUE(file.readings.empty());
        // The reason can be had from the text directly, and it must agree with the one the parser
        // reports below.
        EXPECT_EQ(emptyFileReason(c.text), c.reason);
        // nothingToRead separates an empty file from one that holds comments or column names: both
        // lack readings, but the second is no error.
        EXPECT_EQ(file.nothingToRead, *c.reason != '\0');
        if (*c.reason == '\0') {
            EXPECT_TRUE(file.errors.empty());
            continue;
        }
        ASSERT_EQ(file.errors.size(), 1u);
        EXPECT_EQ(file.errors[0].line, 0);
        EXPECT_EQ(file.errors[0].reason, c.reason);
    }
}

TEST(Reader, MissingFileIsAnErrorWithoutLine) {
    const ReadingsFile file = readReadingsFile("no-such-dir/no-such-readings.csv");
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0].line, 0);
    EXPECT_EQ(file.errors[0].reason, "cannot open the file");
    // A path that cannot be read counts as nothing to read, the same as an empty file, and so does
    // a folder.
    EXPECT_TRUE(file.nothingToRead);
    EXPECT_TRUE(readReadingsFile(".").nothingToRead);
    // This call gives the fuller reason for a missing path, while the reader says just that it
    // cannot open the file.
    EXPECT_EQ(missingOrFolder("no-such-dir/no-such-readings.csv"),
              "cannot open the file: no such file");
    EXPECT_EQ(missingOrFolder("."), "is a folder, not a readings file");
}

// The same two readings in the shapes editors and tools save text in.
std::string utf16(std::string_view text, bool bigEndian, bool mark) {
    // The mark is the same character in both byte orders, FE FF for big endian and FF FE for
    // little endian.
    std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : text) {
        // Sets a zero byte beside each character, which is correct UTF-16 for ASCII text only. The
        // braces build a string of two chars, so the zero is kept and does not end it.
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

// Holds a probe line and two readings, so a shape that loses a line end shows up as a missing
// probe or a wrong count.
constexpr std::string_view twoReadings = "# probe 0 0 150 1.5\n1,2,3,10,20,30\n4,5,6,40,50,60\n";

// A whole text and what must become of it. The text is a std::string because several shapes
// contain NUL bytes, which would cut a C string short.
struct FileShape {
    const char* name;
    std::string text;
    int readings;         // with no errors; -1 when the file is refused as a whole
    const char* refusal;  // the one error's reason then
};

void PrintTo(const FileShape& c, std::ostream* os) { *os << c.name; }

class ReaderFileShape : public ::testing::TestWithParam<FileShape> {};

TEST_P(ReaderFileShape, IsReadOrNamed) {
    const FileShape& c = GetParam();
    const ReadingsFile file = parseReadings(c.text);
    if (c.readings >= 0) {
        EXPECT_TRUE(file.errors.empty()) << file.errors.front().reason;
        EXPECT_EQ(file.readings.size(), static_cast<std::size_t>(c.readings));
        EXPECT_TRUE(file.probe.has_value());
        return;
    }
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0].line, 0);
    EXPECT_EQ(file.errors[0].reason, c.refusal);
    EXPECT_TRUE(file.readings.empty());
    EXPECT_FALSE(file.nothingToRead);  // something is there, only not readings
}

// Kept at namespace scope because the table stores pointers from c_str(), which must stay valid as
// long as the tests run.
const std::string utf16Refusal = "the file is UTF-16; save it as UTF-8";

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderFileShape,
    ::testing::Values(
        FileShape{"lf", std::string(twoReadings), 2, ""},
        FileShape{"cr only", "# probe 0 0 150 1.5\r1,2,3,10,20,30\r4,5,6,40,50,60\r", 2, ""},
        FileShape{"cr only, no last end", "# probe 0 0 150 1.5\r1,2,3,10,20,30\r4,5,6,40,50,60", 2,
                  ""},
        FileShape{"cr lf", "# probe 0 0 150 1.5\r\n1,2,3,10,20,30\r\n4,5,6,40,50,60\r\n", 2, ""},
        FileShape{"mixed ends", "# probe 0 0 150 1.5\r\n1,2,3,10,20,30\r4,5,6,40,50,60\n", 2, ""},
        FileShape{"utf-16 le with mark", utf16(twoReadings, false, true), -1, utf16Refusal.c_str()},
        FileShape{"utf-16 be with mark", utf16(twoReadings, true, true), -1, utf16Refusal.c_str()},
        FileShape{"utf-16 le", utf16(twoReadings, false, false), -1, utf16Refusal.c_str()},
        FileShape{"utf-16 be", utf16(twoReadings, true, false), -1, utf16Refusal.c_str()},
        FileShape{"nul on line 3", "# probe 0 0 150 1.5\n1,2,3,10,20,30\n4,5\0,6,40,50,60\n"s, -1,
                  "the file has NUL bytes (the first on line 3): it is not a text file; save "
                  "the readings as text"},
        FileShape{"all nul", std::string(1000, '\0'), -1,
                  "the file has NUL bytes (the first on line 1): it is not a text file; save "
                  "the readings as text"}));

TEST(Reader, CarriageReturnsCountLines) {
    const ReadingsFile file = parseReadings("1,2,3,4,5,6\r\r1,2\r\n1,2,3,4,5,6\r1,2\r");
    ASSERT_EQ(file.errors.size(), 2u);
    EXPECT_EQ(file.errors[0].line, 3);
    EXPECT_EQ(file.errors[1].line, 5);
}

// However the file arrives, its lines are the same: a CR LF or a UTF-16 pair
// split between pieces is still seen as one.
TEST(Reader, PiecesOfAnySizeReadAsTheWhole) {
    const std::string texts[] = {"# probe 0 0 150 1.5\r\n1,2,3,10,20,30\r\n1,2\r4,5,6,40,50,60\r",
                                 utf16(twoReadings, false, false)};
    for (const std::string& text : texts) {
        const ReadingsFile whole = parseReadings(text);
        // The first CR LF lies at offsets 19 and 20, so pieces of 1 and of 2 both cut it in half.
        // Pieces of 1 and 7 cut UTF-16 pairs, which pieces of 2 leave whole.
        for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
            ReadingsReader reader;
            for (std::size_t at = 0; at < text.size(); at += size) {
                // substr shortens the last piece by itself when fewer than size bytes are left.
                reader.feed(std::string_view(text).substr(at, size));
            }
            const ReadingsFile pieces = reader.finish();
            EXPECT_EQ(pieces.readings.size(), whole.readings.size()) << size;
            // An ASSERT, because the loop below indexes both lists by the length of one.
            ASSERT_EQ(pieces.errors.size(), whole.errors.size()) << size;
            for (std::size_t i = 0; i < whole.errors.size(); ++i) {
                EXPECT_EQ(pieces.errors[i].line, whole.errors[i].line);
                EXPECT_EQ(pieces.errors[i].reason, whole.errors[i].reason);
            }
        }
    }
}

TEST(Reader, KeepsTheFirstBadLinesAndCountsTheRest) {
    std::string text = "1,2,3,4,5,6\n";
    for (int i = 0; i < 1000; ++i) text += "1,2\n";
    text += "7,8,9,10,11,12\n";
    const ReadingsFile file = parseReadings(text);
    ASSERT_EQ(file.errors.size(), keptBadLines);
    EXPECT_EQ(file.badLineCount, 1000u);
    EXPECT_EQ(file.errors.front().line, 2);
    EXPECT_EQ(file.errors.back().line, 21);
    EXPECT_EQ(file.readings.size(), 2u);
    // The first message has 62 characters. With its line end and the "r.csv" that opens the second
    // message that makes 68, which shows there is one message to a line.
    EXPECT_EQ(formatReadErrors("r.csv", file).substr(0, 68),
              "r.csv:2: expected 6 fields (X, Y, Z and three angles), found 2\nr.csv");
    EXPECT_NE(formatReadErrors("r.csv", file).find("\nr.csv: ... and 980 more bad lines\n"),
              std::string::npos);
}

TEST(Reader, LongLinesAreRefusedWithoutBeingKept) {
    const std::string text = "1,2,3,4,5,6\n" + std::string(maxReadingsLineBytes + 1, '7') +
                             "\n1,2,3,4,5,6\n" + std::string(maxReadingsLineBytes, '7') + "\n";
    const ReadingsFile file = parseReadings(text);
    ASSERT_EQ(file.errors.size(), 2u);
    EXPECT_EQ(file.errors[0].line, 2);
    EXPECT_EQ(file.errors[0].reason, "the line is longer than 4096 characters");
    EXPECT_EQ(file.errors[1].line, 4);
    EXPECT_EQ(file.errors[1].reason, "expected 6 fields (X, Y, Z and three angles), found 1");
}

TEST(Reader, TextPastTheSizeBoundIsRefused) {
    ReadingsReader reader;
    const std::string block(64 * 1024, '\n');
    std::uintmax_t fed = 0;
    // feed returns false once a block would pass the bound. Blocks of 65536 bytes fill 8388608
    // after 128 calls, so the 129th is refused and is not counted in fed.
    while (reader.feed(block)) {
        fed += block.size();
        // Ends the loop if feed should keep accepting text, which would otherwise run without end.
        ASSERT_LE(fed, maxReadingsFileBytes);
    }
    EXPECT_EQ(fed, maxReadingsFileBytes);
    const ReadingsFile file = reader.finish();
    // The text is nothing but line ends, yet the size is the one error reported, not the blank
    // lines.
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0].reason,
              "the file is larger than 8388608 bytes; a readings file may be at most 8 MiB "
              "(8388608 bytes)");
}

TEST(Reader, FilePastTheSizeBoundIsRefusedUnread) {
    const verrin_test::ScratchFolder scratch("reader");
    const std::string path = scratch.file("sparse.csv");
    {
        // The inner block closes the stream, so the line is on disk before the file is resized by
        // its path.
        std::ofstream out(path, std::ios::binary);
        out << "1,2,3,4,5,6\n";
    }
    std::filesystem::resize_file(path, maxReadingsFileBytes + 1);  // sparse: nothing written
    const ReadingsFile file = readReadingsFile(path);
    ASSERT_EQ(file.errors.size(), 1u);
    // The message gives the file's exact size, 8388609, where text fed in pieces is just called
    // larger than the bound.
    EXPECT_EQ(file.errors[0].reason,
              "the file is 8388609 bytes; a readings file may be at most 8 MiB (8388608 bytes)");
}

}  // namespace
}  // namespace verrin::tools
