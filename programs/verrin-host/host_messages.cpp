/*
 * Escapes text from outside for display, and turns a caught exception into an exit code with a
 * one-line message. runGuarded in the header hands faultOf the current exception and passes the
 * resulting fault to its reporter.
 */
#include "host_messages.h"

#include <new>

#include "outcome/exit_codes.h"
#include "text/display_text.h"

namespace verrin::host {

std::string shownMessage(std::string_view message) {
    std::string shown;
    // at may equal the size: for "a\n" the second pass starts at 2, finds no further line end and
    // handles an empty last line before the break.
    for (std::size_t at = 0; at <= message.size();) {
        const std::size_t end = message.find('\n', at);
        const std::size_t stop = end == std::string_view::npos ? message.size() : end;
        shown += tools::displayText(message.substr(at, stop - at));
        if (end == std::string_view::npos) break;
        shown += '\n';
        at = end + 1;
    }
    return shown;
}

Fault faultOf(const std::exception_ptr& exception) {
    // Set first: a rethrow that itself fails leaves the internal error.
    Fault fault{exit_code::internalError, "internal error, please report it"};
    try {
        std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
        fault = {exit_code::badInput,
                 "out of memory (is the input far larger than a readings file?)"};
    } catch (const std::exception& e) {
        // A line feed inside what() is escaped as well, so the message stays the one line Fault
        // promises.
        fault.message += ": " + tools::displayText(e.what());
    } catch (...) {
        fault.message += " (an exception of no standard type)";
    }
    return fault;
}

}  // namespace verrin::host
