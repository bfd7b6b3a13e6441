// What verrin-host says about failures: messages shown with the bytes from
// outside escaped, line by line, and the exit code and message of an
// exception nothing else caught.
#include "host_messages.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "outcome/exit_codes.h"

namespace {

using verrin::host::Fault;
using verrin::host::runGuarded;
using verrin::host::shownMessage;

// The escape unit is one byte, not one character: 0x1B turns into the four characters \x1B, with
// upper-case hex digits. Two cases share the lead byte C2 and part ways after it: C2 9B is a C1
// control and comes out as \xC2\x9B, while C2 B0, the degree sign, passes unchanged. So the choice
// depends on the decoded character, not on the lead byte.
TEST(HostMessages, ShowsBytesFromOutsideEscapedAndKeepsLineEnds) {
    struct Case {
        const char* name;
        std::string message;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain", "cannot open r.csv", "cannot open r.csv"},
        {"escape sequence in a name", "cannot open a\x1b[31m.csv", "cannot open a\\x1B[31m.csv"},
        {"bell and carriage return", "line 2: \a1,2\r", "line 2: \\x071,2\\x0D"},
        {"not UTF-8", std::string("name \xff\xfe."), "name \\xFF\\xFE."},
        {"C1 control",
         "x\xc2\x9b"
         "1m",
         "x\\xC2\\x9B1m"},
        {"lines kept", "bad lines:\nline 1: \x1b\nline 2: ok",
         "bad lines:\nline 1: \\x1B\nline 2: ok"},
        {"line end last", "one\n", "one\n"},
        {"empty lines", "\n\n", "\n\n"},
        {"UTF-8 and backslash kept", "Grad \xc2\xb0 C:\\dir", "Grad \xc2\xb0 C:\\dir"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownMessage(c.message), c.shown) << c.name;
    }
}

TEST(HostMessages, EscapedExceptionsBecomeTheirFaults) {
    struct Case {
        const char* name;
        // A plain function pointer, which lambdas without captures convert to. Building the table
        // therefore throws nothing; the exception starts inside the body that runGuarded calls.
        void (*raise)();
        int exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"standard exception", [] { throw std::runtime_error("vector::at"); },
         verrin::exit_code::internalError, "internal error, please report it: vector::at"},
        {"its text escaped", [] { throw std::logic_error("bad \x1b[2J byte"); },
         verrin::exit_code::internalError, "internal error, please report it: bad \\x1B[2J byte"},
        {"no standard type", [] { throw 42; }, verrin::exit_code::internalError,
         "internal error, please report it (an exception of no standard type)"},
        {"out of memory", [] { throw std::bad_alloc(); }, verrin::exit_code::badInput,
         "out of memory (is the input far larger than a readings file?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Fault> reported;
        const int code = runGuarded(
            [&]() -> int {
                c.raise();
                // Gives the lambda its int result. The raise functions of the table leave by
                // throwing, so a success code coming back would mean that an exception got lost.
                return verrin::exit_code::success;
            },
            [&](const Fault& fault) { reported.push_back(fault); });
        EXPECT_EQ(code, c.exitCode);
        // Fatal, because reported[0] below may be read only when the vector holds a fault.
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].exitCode, c.exitCode);
        EXPECT_EQ(reported[0].message, c.message);
    }
}

TEST(HostMessages, BodyThatEndsKeepsItsCodeAndReportsNothing) {
    // Two of these are codes other than success. They show that runGuarded passes on a code the
    // body returned and keeps the report for exceptions.
    for (const int code : {verrin::exit_code::success, verrin::exit_code::targetMissed,
                           verrin::exit_code::checkRejected}) {
        int reports = 0;
        EXPECT_EQ(runGuarded([&] { return code; }, [&](const Fault&) { ++reports; }), code);
        EXPECT_EQ(reports, 0);
    }
}

TEST(HostMessages, ReportThatThrowsStillExitsWithTheFaultsCode) {
    const int code = runGuarded([]() -> int { throw std::runtime_error("first"); },
                                [](const Fault&) { throw std::runtime_error("second"); });
    EXPECT_EQ(code, verrin::exit_code::internalError);
}

}  // namespace
