/*
 * Tracks holders as a set, not a count: retaining one twice still needs a single release, and
 * releasing one that is not held does nothing.
 */
#include "App/AppPresentation.hpp"

namespace movlark {

std::set<AppPresentation::Holder>& AppPresentation::holders() {
    static std::set<Holder> held;
    return held;
}

void AppPresentation::retain(Holder holder) {
    holders().insert(holder);
}

void AppPresentation::release(Holder holder) {
    holders().erase(holder);
}

bool AppPresentation::isHeld(Holder holder) {
    return holders().count(holder) > 0;
}

bool AppPresentation::hasPrimaryWindow() {
    return !holders().empty();
}

} // namespace movlark
