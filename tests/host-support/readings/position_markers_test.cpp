// The groups of a verification recording: "# position N" lines over the
// readings, numbered as the readings reader numbers lines.
#include "readings/position_markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readings/readings_file.h"

namespace verrin_test {
namespace {

namespace tools = verrin::tools;

// Parses the text twice: parseReadings finds the readings and their line numbers, and
// readPositionMarkers then sets the markers in the same text against those numbers. A text whose
// readings are themselves bad fails here. The check is an EXPECT because an ASSERT cannot be used
// in a function that returns a value.
tools::PositionMarkers markersOf(const std::string& text) {
    const tools::ReadingsFile file = tools::parseReadings(text);
    EXPECT_TRUE(file.errors.empty());
    return tools::readPositionMarkers(text, file.lineNumbers);
}

TEST(PositionMarkers, EachReadingBelongsToTheLineAboveIt) {
    const std::string lines[] = {"# probe 0 0 150 1.5",
                                 "x,y,z,a,b,c",
                                 "# position 4",
                                 "1,2,3,4,5,6",
                                 "",
                                 "2,2,3,4,5,6",
                                 "#position 2 end 2",
                                 "3,2,3,4,5,6",
                                 "  #  position   7   end   1  ",
                                 "4,2,3,4,5,6",
                                 "# positioned by hand: a comment, not a marker",
                                 "5,2,3,4,5,6"};
    // The same file with each of the line ends the reader takes.
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        std::string text;
        for (const std::string& line : lines) text += line + end;
        const tools::PositionMarkers m = markersOf(text);
        EXPECT_TRUE(m.errors.empty()) << m.errors.front().reason;
        EXPECT_EQ(m.groups, (std::vector<int>{4, 4, 2, 7, 7}));
        // A marker without "end" gives 0, so position 4 does not look like an end that was named.
        EXPECT_EQ(m.ends, (std::vector<int>{0, 0, 2, 1, 1}));
    }
}

TEST(PositionMarkers, BadMarkersAndReadingsAboveThemAreErrorsWithTheirLines) {
    struct Case {
        std::string text;
        // The lines of the expected errors, in order.
        std::vector<int> lines;
    };
    const Case cases[] = {
        {"1,2,3,4,5,6\n# position 1\n1,2,3,4,5,6\n", {1}},
        {"# position one\n1,2,3,4,5,6\n", {1, 2}},
        {"# position 1 end 3\n1,2,3,4,5,6\n", {1, 2}},
        {"# position 1\n1,2,3,4,5,6\n# position -2\n1,2,3,4,5,6\n", {3}},
        {"# position 1 end 1 more\n1,2,3,4,5,6\n", {1, 2}},
        {"# position\n1,2,3,4,5,6\n", {1, 2}},
    };
    for (const Case& c : cases) {
        const tools::PositionMarkers m = markersOf(c.text);
        std::vector<int> lines;
        for (const tools::ReadError& e : m.errors) lines.push_back(e.line);
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

}  // namespace
}  // namespace verrin_test
