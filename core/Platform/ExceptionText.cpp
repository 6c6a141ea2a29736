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

} // namespace movlark
