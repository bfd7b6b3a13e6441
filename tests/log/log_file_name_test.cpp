#include "log/log_file_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using verrin::LogFileName;

// The whole buffer: the name, then zeros to the end.
std::string contents(const LogFileName& name, bool* on = nullptr) {
    char buffer[LogFileName::capacity];
    std::memset(buffer, 'x', sizeof buffer);
    const bool named = name.copyTo(buffer);
    if (on != nullptr) *on = named;
    return std::string(buffer, sizeof buffer);
}

std::string padded(const std::string& text) {
    return text + std::string(LogFileName::capacity - text.size(), '\0');
}

TEST(LogFileNameTest, StartsEmpty) {
    const LogFileName name;
    bool on = true;
    EXPECT_EQ(contents(name, &on), padded(""));
    EXPECT_FALSE(on);
}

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
    name.set(std::string(255, 'L').c_str());
    name.set("short.log");
    EXPECT_EQ(contents(name), padded("short.log"));
    bool on = true;
    name.set("");
    EXPECT_EQ(contents(name, &on), padded(""));
    EXPECT_FALSE(on);
    name.set("again.log");
    name.set(nullptr);
    EXPECT_EQ(contents(name, &on), padded(""));
    EXPECT_FALSE(on);
}

}  // namespace
