// VerrinReadReadingsFile and VerrinParseReadings of the shared analysis
// library against the verrin command's reader (readings/readings_file.h)
// called directly: the same readings to the bit, the same lines, the same bad
// lines in the same words, the same header values; and the C side's own
// rules: capacities, counting calls and refused arguments.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "readings/readings_file.h"
#include "support/scratch_folder.h"
#include "verrin/verrin_analysis.h"

namespace {

using verrin::tools::ReadingsFile;

// The bytes are a std::string because some cases hold NUL bytes, which a plain C string would cut
// short. The name also becomes the test's suffix through caseName.
struct FileCase {
    const char* name;
    std::string bytes;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of a dump of the struct's bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

std::string repeated(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

// Ends in a newline so that whatever is appended starts on a line of its own.
const std::string header = "# probe 0 0 150 1.5\n# sphere 300 200 -100 6.35\n";
// Two readings in different dress: commas with a plain newline, then spaces with an exponent, a
// plus sign and a carriage return before the newline. Tests that repeat it count two readings each
// time.
const std::string good = "1,2,3,10,20,30\n4.5 -5e-3 +6 40 50 60\r\n";

// Texts with NUL bytes need their length spelled out: the UTF-16 case is 2 bytes of mark and 3
// times 4 bytes, 14 in all. Its literal is split so that the digit 1 is not taken into the hex
// escape \xFE, nor the 2 and 3 into the octal escape \0 before them.
std::vector<FileCase> fileCases() {
    return {
        {"good with header", header + "# truth probe 0.1 0 150 1.5\nx y z a b c\n" + good},
        {"no header", good},
        {"lone carriage returns", "# sphere 1 2 3 4\r1,2,3,4,5,6\r7,8,9,10,11,12\r"},
        {"byte-order mark", "\xEF\xBB\xBF" + header + good},
        {"empty", ""},
        {"bad fields", header + good + "1,2,3\n1,,3,4,5,6\n1,2,x,4,5,6\n1,2,3,inf,5,6\n" + good},
        {"bad header", "# probe 0 0 150 0\n# sphere 1 2 3\n# truth sphere 0 0 0 -1\n" + good},
        {"twice", header + "# probe 1 1 1 1\n" + good},
        {"semicolons", "x;y;z;a;b;c\n1;2;3;4;5;6\n7;8;9;10;11;12\n"},
        {"many bad lines", repeated("1,2\n", 1000)},
        {"long line", good + std::string(5000, '7') + "\n" + good},
        {"quoted field cut", "1,2,3,4,5,6" + std::string(40, 'z') + "\n"},
        {"utf-16", std::string("\xFF\xFE"
                               "1\0,\0"
                               "2\0,\0"
                               "3\0\n\0",
                               14)},
        {"nul byte", good + std::string("4,\0,6\n", 6)},
    };
}

class ReadingsApi : public ::testing::TestWithParam<FileCase> {};

// The flag must be exactly 0 or 1. For an absent ball only the flag is compared, not the values
// left in the struct. The values are compared as bytes, so even 0.0 and -0.0 would differ.
void expectBall(int has, const BallValues& ball, const std::optional<BallValues>& expected,
                const char* what) {
    ASSERT_EQ(has, expected ? 1 : 0) << what;
    if (!expected) return;
    EXPECT_EQ(std::memcmp(&ball, &*expected, sizeof ball), 0) << what;
}

// What the C function filled, held against the C++ reader's file.
void expectSame(const VerrinReadingsFile& out, const ReadingsFile& expected,
                const std::vector<ReadingRecord>& readings, const std::vector<int>& lines,
                const std::vector<VerrinReadingsError>& errors) {
    // The callers size the buffers from the expected file, so the loops below stay within them. A
    // failed ASSERT leaves only this function, and the calling test goes on.
    ASSERT_EQ(out.readingCount, static_cast<int>(expected.readings.size()));
    ASSERT_EQ(out.errorCount, static_cast<int>(expected.errors.size()));
    // Compared apart from errorCount because it counts each bad line, while the errors are only
    // those kept: 30 bad lines give 20 errors in the small-buffers test.
    EXPECT_EQ(out.badLineCount, static_cast<int>(expected.badLineCount));
    for (std::size_t i = 0; i < expected.readings.size(); ++i) {
        EXPECT_EQ(std::memcmp(&readings[i], &expected.readings[i], sizeof(ReadingRecord)), 0)
            << "reading " << i;
        EXPECT_EQ(lines[i], expected.lineNumbers[i]) << "reading " << i;
    }
    for (std::size_t i = 0; i < expected.errors.size(); ++i) {
        EXPECT_EQ(errors[i].line, expected.errors[i].line) << "error " << i;
        // Made a std::string so that the characters are compared and not the pointers.
        EXPECT_EQ(std::string(errors[i].reason), expected.errors[i].reason) << "error " << i;
    }
    expectBall(out.hasProbe, out.probe, expected.probe, "probe");
    expectBall(out.hasSphere, out.sphere, expected.sphere, "sphere");
    expectBall(out.hasTruthProbe, out.truthProbe, expected.truthProbe, "truth probe");
    expectBall(out.hasTruthSphere, out.truthSphere, expected.truthSphere, "truth sphere");
}

// Owns the memory that out points into. A copy's out would still point into the original's
// vectors, so use each object in place and keep it alive through the call.
struct Buffers {
    std::vector<ReadingRecord> readings;
    std::vector<int> lines;
    std::vector<VerrinReadingsError> errors;
    VerrinReadingsFile out{};

    // Capacities must not be negative, since they are cast to vector sizes. The lines start at -7,
    // which is no line number, so an entry that was never written can be told apart.
    explicit Buffers(int readingCapacity, int errorCapacity = VERRIN_READINGS_KEPT_BAD_LINES)
        : readings(static_cast<std::size_t>(readingCapacity)),
          lines(static_cast<std::size_t>(readingCapacity), -7),
          errors(static_cast<std::size_t>(errorCapacity)) {
        // An empty vector's data() need not be null, so a capacity of 0 is given an explicit null
        // pointer.
        out.readings = readings.empty() ? nullptr : readings.data();
        out.lines = lines.empty() ? nullptr : lines.data();
        out.errors = errors.empty() ? nullptr : errors.data();
        out.readingCapacity = readingCapacity;
        out.errorCapacity = errorCapacity;
        // Left over from an earlier call: every output must be written.
        out.readingCount = out.errorCount = out.badLineCount = 99;
        out.hasProbe = out.hasSphere = out.hasTruthProbe = out.hasTruthSphere = 1;
        out.reserved = 5;
    }
};

TEST_P(ReadingsApi, FileGivesWhatTheCommandsReaderGives) {
    const verrin_test::ScratchFolder folder("readings-api");
    const std::string path = folder.write("readings.csv", GetParam().bytes);
    const ReadingsFile expected = verrin::tools::readReadingsFile(path);
    // One slot more than needed: with 2 readings the capacity is 3, and lines[2] must still be -7
    // after the call.
    Buffers b(static_cast<int>(expected.readings.size()) + 1);
    ASSERT_EQ(VerrinReadReadingsFile(path.c_str(), &b.out), 1);
    expectSame(b.out, expected, b.readings, b.lines, b.errors);
    EXPECT_EQ(b.out.reserved, 0);
    EXPECT_EQ(b.lines[expected.readings.size()], -7) << "written past the readings";
}

TEST_P(ReadingsApi, TextGivesWhatTheCommandsReaderGives) {
    const std::string& bytes = GetParam().bytes;
    const ReadingsFile expected = verrin::tools::parseReadings(bytes);
    // Exactly as large as needed, so a text without readings also tries null buffers with a
    // capacity of 0. Bad lines do not change the return value of 1; they show in the errors.
    Buffers b(static_cast<int>(expected.readings.size()));
    ASSERT_EQ(VerrinParseReadings(bytes.data(), bytes.size(), &b.out), 1);
    expectSame(b.out, expected, b.readings, b.lines, b.errors);
}

// GoogleTest takes only letters, digits and underscores here, so "utf-16" becomes "utf_16". Case
// names must still differ after this replacement.
std::string caseName(const ::testing::TestParamInfo<FileCase>& param) {
    std::string name = param.param.name;
    for (char& c : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, ReadingsApi, ::testing::ValuesIn(fileCases()), caseName);

// The readings-file fuzzer's corpus: files of every shape its runs found,
// each read through the C function as the command's reader reads it.
TEST(ReadingsApiFile, FuzzCorpusGivesWhatTheCommandsReaderGives) {
    int files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(verrin_test::buildPath(READINGS_CORPUS))) {
        const std::string path = entry.path().string();
        const ReadingsFile expected = verrin::tools::readReadingsFile(path);
        Buffers b(static_cast<int>(expected.readings.size()));
        ASSERT_EQ(VerrinReadReadingsFile(path.c_str(), &b.out), 1) << path;
        // The messages of expectSame do not name the file, so the trace adds its path to them.
        SCOPED_TRACE(path);
        expectSame(b.out, expected, b.readings, b.lines, b.errors);
        ++files;
    }
    // An empty corpus folder would otherwise pass without a single comparison.
    EXPECT_GT(files, 0);
}

TEST(ReadingsApiFile, WholeFileProblemsAreOneErrorOnLineZero) {
    const verrin_test::ScratchFolder folder("readings-api");
    // A path that does not exist and a path that is a folder. Both calls still return 1, since the
    // arguments themselves are valid.
    for (const std::string& path : {folder.file("missing.csv"), folder.path().string()}) {
        const ReadingsFile expected = verrin::tools::readReadingsFile(path);
        ASSERT_EQ(expected.errors.size(), 1u) << path;
        Buffers b(4);
        ASSERT_EQ(VerrinReadReadingsFile(path.c_str(), &b.out), 1) << path;
        ASSERT_EQ(b.out.errorCount, 1);
        EXPECT_EQ(b.out.badLineCount, 1);
        EXPECT_EQ(b.out.readingCount, 0);
        EXPECT_EQ(b.errors[0].line, 0);
        EXPECT_EQ(std::string(b.errors[0].reason), expected.errors[0].reason);
    }
}

TEST(ReadingsApiFile, SmallBuffersGetTheirCapacityAndTheFullCounts) {
    // Five times two good readings make 10, and the 30 short lines are all bad, of which 20 are
    // kept as errors.
    const std::string text = header + repeated(good, 5) + repeated("1,2\n", 30);
    const ReadingsFile expected = verrin::tools::parseReadings(text);
    ASSERT_EQ(expected.readings.size(), 10u);
    ASSERT_EQ(expected.badLineCount, 30u);

    // Capacities of 0: a count only.
    Buffers none(0, 0);
    ASSERT_EQ(VerrinParseReadings(text.data(), text.size(), &none.out), 1);
    EXPECT_EQ(none.out.readingCount, 10);
    EXPECT_EQ(none.out.errorCount, 20);
    EXPECT_EQ(none.out.badLineCount, 30);
    EXPECT_EQ(none.out.hasProbe, 1);

    // The counts stay 10 and 20 although only 3 readings and 2 errors fit, so a caller must bound
    // its loops by the capacity as well as the count.
    Buffers three(3, 2);
    ASSERT_EQ(VerrinParseReadings(text.data(), text.size(), &three.out), 1);
    EXPECT_EQ(three.out.readingCount, 10);
    EXPECT_EQ(three.out.errorCount, 20);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(
            std::memcmp(&three.readings[static_cast<std::size_t>(i)],
                        &expected.readings[static_cast<std::size_t>(i)], sizeof(ReadingRecord)),
            0);
        EXPECT_EQ(three.lines[static_cast<std::size_t>(i)],
                  expected.lineNumbers[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(three.errors[1].line, expected.errors[1].line);

    // No lines wanted.
    Buffers noLines(10);
    // The line buffer may be null even with a capacity of 10; the readings are still filled up to
    // the last.
    noLines.out.lines = nullptr;
    ASSERT_EQ(VerrinParseReadings(text.data(), text.size(), &noLines.out), 1);
    EXPECT_EQ(std::memcmp(&noLines.readings[9], &expected.readings[9], sizeof(ReadingRecord)), 0);
}

TEST(ReadingsApiFile, RefusedArgumentsGiveZeroAndNoCounts) {
    const std::string text = good;
    EXPECT_EQ(VerrinReadReadingsFile("x.csv", nullptr), 0);
    EXPECT_EQ(VerrinParseReadings(text.data(), text.size(), nullptr), 0);

    struct Bad {
        const char* what;
        void (*spoil)(VerrinReadingsFile&);
    };
    const Bad cases[] = {
        {"negative reading capacity", [](VerrinReadingsFile& o) { o.readingCapacity = -1; }},
        {"negative error capacity", [](VerrinReadingsFile& o) { o.errorCapacity = -1; }},
        {"no reading buffer", [](VerrinReadingsFile& o) { o.readings = nullptr; }},
        {"no error buffer", [](VerrinReadingsFile& o) { o.errors = nullptr; }},
    };
    for (const Bad& c : cases) {
        // Fresh buffers for each case, with counts preset to 99 and flags to 1, so the zeros below
        // show that a refused call clears them.
        Buffers b(4);
        c.spoil(b.out);
        EXPECT_EQ(VerrinParseReadings(text.data(), text.size(), &b.out), 0) << c.what;
        EXPECT_EQ(b.out.readingCount, 0) << c.what;
        EXPECT_EQ(b.out.badLineCount, 0) << c.what;
        EXPECT_EQ(b.out.hasProbe, 0) << c.what;
    }
    Buffers b(4);
    EXPECT_EQ(VerrinReadReadingsFile(nullptr, &b.out), 0);
    EXPECT_EQ(b.out.readingCount, 0);
    // A null text is refused only when its length is not 0.
    EXPECT_EQ(VerrinParseReadings(nullptr, 3, &b.out), 0);
    // No text at all is an empty file.
    EXPECT_EQ(VerrinParseReadings(nullptr, 0, &b.out), 1);
    EXPECT_EQ(b.out.readingCount, 0);
    EXPECT_EQ(b.out.badLineCount, 0);
}

}  // namespace
