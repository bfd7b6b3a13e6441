/*
 * Checks that a LogFileName keeps at most 255 bytes, clears what an earlier name left behind, and
 * reports whether a log is named at all. contents() copies the name out over a buffer of junk and
 * padded() builds the bytes expected there, so the whole buffer is compared and not just the text.
 * The later tests read through a Snapshot that the reader holds, and use the copy made without one
 * as the reference.
 */
#include "log/log_file_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using verrin::LogFileName;

// The whole buffer: the name, then zeros to the end.
std::string contents(const LogFileName& name, bool* on = nullptr) {
    char buffer[LogFileName::capacity];
    // Bytes that copyTo() fails to write stay 'x' and show up against the zeros expected.
    std::memset(buffer, 'x', sizeof buffer);
    const bool named = name.copyTo(buffer);
    if (on != nullptr) *on = named;
    // The explicit size keeps the zeros; without it the string would end at the first one.
    return std::string(buffer, sizeof buffer);
}

// The text may not be longer than capacity, or the unsigned subtraction wraps round.
std::string padded(const std::string& text) {
    return text + std::string(LogFileName::capacity - text.size(), '\0');
}

TEST(LogFileNameTest, StartsEmpty) {
    const LogFileName name;
    // Starts as the opposite of what is expected, so that the false must come from copyTo().
    bool on = true;
    EXPECT_EQ(contents(name, &on), padded(""));
    EXPECT_FALSE(on);
}

// A name of length bytes is set and its first kept bytes must survive: 256 gives 255.
struct NameCase {
    std::size_t length;
    std::size_t kept;
};

class LogFileNameLengthTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LogFileNameLengthTest, KeepsAtMost255Bytes) {
    const NameCase c = GetParam();
    std::string text;
    while (text.size() < c.length) text += static_cast<char>('A' + text.size() % 26);
    LogFileName name;
    name.set(text.c_str());
    bool on = false;
    EXPECT_EQ(contents(name, &on), padded(text.substr(0, c.kept)));
    EXPECT_EQ(on, c.kept > 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LogFileNameLengthTest,
                         ::testing::Values(NameCase{0, 0}, NameCase{1, 1}, NameCase{254, 254},
                                           NameCase{255, 255}, NameCase{256, 255},
                                           NameCase{1000, 255}));

TEST(LogFileNameTest, EachNameReplacesTheLastEntirely) {
    LogFileName name;
    // The longest name that fits, so any byte not cleared by the next one would show as 'L'.
    name.set(std::string(255, 'L').c_str());
    name.set("short.log");
    EXPECT_EQ(contents(name), padded("short.log"));
    bool on = true;
    name.set("");
    EXPECT_EQ(contents(name, &on), padded(""));
    EXPECT_FALSE(on);
    // A name is set again so that null has something to clear.
    name.set("again.log");
    name.set(nullptr);
    EXPECT_EQ(contents(name, &on), padded(""));
    EXPECT_FALSE(on);
}

// A reader's snapshot gives what copyTo() gives at every moment, through
// every kind of change, and keeps the whole buffer as copyTo() leaves it.
TEST(LogFileNameTest, SnapshotFollowsEverySet) {
    LogFileName name;
    LogFileName::Snapshot snapshot;
    // Captures the one snapshot by reference, so it carries over from read to read.
    const auto read = [&](bool* on) {
        char buffer[LogFileName::capacity];
        std::memset(buffer, 'x', sizeof buffer);
        *on = name.copyTo(buffer, snapshot);
        return std::string(buffer, sizeof buffer);
    };
    bool on = true;
    EXPECT_EQ(read(&on), padded(""));
    EXPECT_FALSE(on);
    // Covers a name set twice, shorter after longer, and empty and null, each followed by a name
    // again.
    const char* const names[] = {"a.log",           "a.log", "b.log", "",
                                 "longer/name.log", "c",     nullptr, "d.log"};
    for (const char* next : names) {
        name.set(next);
        EXPECT_EQ(read(&on), contents(name)) << (next != nullptr ? next : "null");
        EXPECT_EQ(on, next != nullptr && next[0] != '\0');
        // Read again with no set in between: unchanged.
        EXPECT_EQ(read(&on), contents(name));
        EXPECT_STREQ(name.current(snapshot), next != nullptr ? next : "");
    }
}

// Each reader keeps its own snapshot: one that has not read since a set still
// sees the set when it reads.
TEST(LogFileNameTest, SnapshotsOfTwoReadersAreIndependent) {
    LogFileName name;
    LogFileName::Snapshot first;
    LogFileName::Snapshot second;
    name.set("one.log");
    EXPECT_STREQ(name.current(first), "one.log");
    name.set("two.log");
    // This reader's first read comes after two sets and must go straight to the latest.
    EXPECT_STREQ(name.current(second), "two.log");
    EXPECT_STREQ(name.current(first), "two.log");
    name.set("");
    EXPECT_STREQ(name.current(second), "");
    EXPECT_STREQ(name.current(first), "");
}

}  // namespace
