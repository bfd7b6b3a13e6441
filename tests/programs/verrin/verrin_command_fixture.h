// The verrin command run as a child process from a scratch folder, for the
// end-to-end tests of its subcommands. VERRIN_EXE names the program.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace verrin_test {

class VerrinCommandTest : public ::testing::Test {
protected:
    ChildResult run(std::vector<std::string> args) {
        args.insert(args.begin(), VERRIN_EXE);
        return runChild(args, scratch.path());
    }
    // The command with --json, its exit code checked; its output parsed.
    nlohmann::json runJson(std::vector<std::string> args, int expectedExit) {
        args.push_back("--json");
        const ChildResult r = run(args);
        EXPECT_EQ(r.exitCode, expectedExit) << r.err;
        return nlohmann::json::parse(r.out);
    }
    // A readings file written by `verrin simulate` with the given options.
    std::string simulated(const std::string& name, std::vector<std::string> options) {
        const std::string path = scratch.file(name);
        options.insert(options.begin(), "simulate");
        options.push_back("-o");
        options.push_back(path);
        const ChildResult r = run(options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return path;
    }

    ScratchFolder scratch;
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

}  // namespace verrin_test
