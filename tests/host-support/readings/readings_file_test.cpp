#include "readings/readings_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace verrin::tools {
namespace {

// Two comment lines and a blank line come before every bad line, so the line
// numbers count what the reader skips.
constexpr const char* preamble = "# probe 0 0 150 1.5\n# sphere 300 200 -100 6.35\n\n";
constexpr const char* good = "1,2,3,10,20,30\n";

struct BadLine {
    const char* line;
    const char* reason;  // expected within the error's reason
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.line; }

class ReaderBadLine : public ::testing::TestWithParam<BadLine> {};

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
        BadLine{"# probe 0 0 150 1.5", "probe values given twice (first on line 1)"}));

TEST(Reader, ReportsEveryBadLineInOrder) {
    const ReadingsFile file = parseReadings("1,2,3\n\n1,2,3,4,5,6\r\nq,2,3,4,5,6\r\n\r\n1,2\n");
    ASSERT_EQ(file.errors.size(), 3u);
    EXPECT_EQ(file.errors[0].line, 1);
    EXPECT_EQ(file.errors[1].line, 4);  // CR LF ends lines like LF
    EXPECT_EQ(file.errors[2].line, 6);
}

TEST(Reader, LongFieldsAreCutInTheMessage) {
    const ReadingsFile file = parseReadings("1,2,3,4,5," + std::string(200, 'z') + "\n");
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_LT(file.errors[0].reason.size(), 80u);
}

TEST(Reader, HeaderCommentsGiveStartAndTruth) {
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
    EXPECT_EQ(file.columnNames,
              (std::vector<std::string>{"x", "y", "z", "angle1", "angle2", "angle3"}));
    ASSERT_EQ(file.readings.size(), 1u);
    EXPECT_EQ(file.lineNumbers[0], 9);
}

TEST(Reader, WithoutHeaderCommentsTheStartIsUnknown) {
    const ReadingsFile file = parseReadings("1,2,3,4,5,6\n");
    EXPECT_TRUE(file.errors.empty());
    EXPECT_FALSE(file.probe);
    EXPECT_FALSE(file.sphere);
    EXPECT_TRUE(file.columnNames.empty());
}

TEST(Reader, SeparatorsAreCommasOrBlanks) {
    const char* lines[] = {"312.5,-180.25,-96.125,10.5,170.25,-33",
                           "312.5 -180.25 -96.125 10.5 170.25 -33",
                           "312.5\t-180.25\t-96.125\t10.5\t170.25\t-33",
                           "  312.5 ,  -180.25,-96.125 , 10.5,170.25,-33  ",
                           "+312.5   -180.25  -96.125 10.5 170.25 -33.0",
                           "3.125e2,-1.8025E2,-96.125,10.5,170.25,-33"};
    for (const char* line : lines) {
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
    ASSERT_EQ(parseNumber("0.1", v), NumberStatus::ok);
    EXPECT_EQ(v, 0.1);
    ASSERT_EQ(parseNumber("-123.456789", v), NumberStatus::ok);
    EXPECT_EQ(v, -123.456789);
    ASSERT_EQ(parseNumber("1e-400", v), NumberStatus::ok);  // underflows to zero
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(parseNumber("+-1", v), NumberStatus::notANumber);
    EXPECT_EQ(parseNumber("+", v), NumberStatus::notANumber);
    EXPECT_EQ(parseNumber("-inf", v), NumberStatus::notFinite);
    EXPECT_EQ(parseNumber("-1e309", v), NumberStatus::notFinite);
}

TEST(Reader, BallValuesFromAnOption) {
    BallValues b{};
    std::string reason;
    ASSERT_TRUE(parseBallValues("0.5,-1,150,1.5", "--probe", b, reason)) << reason;
    EXPECT_EQ(b.x, 0.5);
    EXPECT_EQ(b.y, -1.0);
    EXPECT_EQ(b.z, 150.0);
    EXPECT_EQ(b.r, 1.5);
    EXPECT_FALSE(parseBallValues("0,0,150", "--probe", b, reason));
    EXPECT_EQ(reason, "--probe: expected X, Y, Z and R, found 3 values");
    EXPECT_FALSE(parseBallValues("0,0,150,0", "--probe", b, reason));
    EXPECT_EQ(reason, "--probe: the radius R must be positive, found \"0\"");
    EXPECT_FALSE(parseBallValues("0,0,,1", "--probe", b, reason));
    EXPECT_EQ(reason, "--probe: Z is not a number: \"\"");
}

TEST(Reader, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
    const ReadingsFile file = parseReadings("\xEF\xBB\xBF# probe 0 0 150 1.5\n1,2,3,4,5,6\n");
    EXPECT_TRUE(file.errors.empty()) << file.errors[0].reason;
    ASSERT_TRUE(file.probe.has_value());
    EXPECT_EQ(file.probe->r, 1.5);
    EXPECT_EQ(file.readings.size(), 1u);
}

TEST(Reader, HugeFieldIsCutInItsMessage) {
    const std::string huge(10'000'000, '0');
    const ReadingsFile file = parseReadings("# probe 0 0 150 -" + huge + "\n");
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_LT(file.errors[0].reason.size(), 120u);
    EXPECT_NE(file.errors[0].reason.find("..."), std::string::npos) << file.errors[0].reason;
}

TEST(Reader, FolderIsNotAReadingsFile) {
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

TEST(Reader, EmptyTextHasNoReadings) {
    const ReadingsFile file = parseReadings("");
    EXPECT_TRUE(file.errors.empty());
    EXPECT_TRUE(file.readings.empty());
}

TEST(Reader, MissingFileIsAnErrorWithoutLine) {
    const ReadingsFile file = readReadingsFile("no-such-dir/no-such-readings.csv");
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0].line, 0);
    EXPECT_EQ(file.errors[0].reason, "cannot open the file");
}

}  // namespace
}  // namespace verrin::tools
