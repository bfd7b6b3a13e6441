// What verrin-host says about failures, free of Windows so that it is tested on
// both platforms: messages made safe to show (they quote file names and the
// bytes of readings files), and the fault an escaped exception stands for.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace verrin::host {

// message with every line shown as the verrin command shows text from
// outside (tools::displayText): control, escape and non-UTF-8 bytes as \xHH.
// The line ends ("\n") between the lines are kept.
std::string shownMessage(std::string_view message);

// A fault of the program itself, as it is reported and the code it exits with.
struct Fault {
    int exitCode = 0;
    std::string message;  // one line, shown as it stands
};

// The fault an exception that nothing else caught stands for: running out of
// memory is what too large an input does (exit_code::badInput, as the verrin
// command says), anything else an internal error (exit_code::internalError).
Fault faultOf(const std::exception_ptr& exception);

// body(), or, when an exception escapes it, report(fault) and the fault's exit
// code. Nothing escapes: a report that throws is given up.
template <typename Body, typename Report>
int runGuarded(Body&& body, Report&& report) noexcept {
    try {
        return body();
    } catch (...) {
        Fault fault;
        try {
            fault = faultOf(std::current_exception());
            report(fault);
        } catch (...) {
        }
        return fault.exitCode;
    }
}

}  // namespace verrin::host
