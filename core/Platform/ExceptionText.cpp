/*
 * Turns exceptions into text by rethrowing them and letting the catch clauses sort them, since an
 * exception_ptr gives no direct access to its object.
 */
#include "Platform/ExceptionText.hpp"

namespace movlark {

std::string describeException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string describeCurrentException() {
    return describeException(std::current_exception());
}

std::string describeWithCauses(const std::exception& error) {
    std::string text = error.what();
    try {
        // Returns normally when nothing is nested, which ends the recursion; A nesting B nesting C
        // gives "A: B: C".
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        text += ": " + describeWithCauses(cause);
    } catch (...) {
        text += ": unknown error";
    }
    return text;
}

} // namespace movlark
