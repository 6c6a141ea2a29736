/*
 * Keeps the set of current holders and derives the policy from whether it is empty. retain() and
 * release() change the set first and then report the policy, so the logged value reflects the
 * change.
 */
#include "Shell/AppPresentation.hpp"

#include "Platform/Log.hpp"

namespace movlark {

std::set<AppPresentation::Holder>& AppPresentation::holders() {
    static std::set<Holder> held;
    return held;
}

void AppPresentation::retain(Holder holder) {
    holders().insert(holder);
    applyPolicy();
}

void AppPresentation::release(Holder holder) {
    // Erasing a holder that is not in the set does nothing, so an extra release is harmless.
    holders().erase(holder);
    applyPolicy();
}

bool AppPresentation::isHeld(Holder holder) {
    return holders().count(holder) > 0;
}

bool AppPresentation::hasPrimaryWindow() {
    return !holders().empty();
}

AppPresentation::Policy AppPresentation::policy() {
    return holders().empty() ? Policy::accessory : Policy::regular;
}

// Applied on every change, also one that leaves it as it was.
void AppPresentation::applyPolicy() {
    log::debug(policy() == Policy::regular ? "Movlark: presentation regular"
                                           : "Movlark: presentation accessory");
}

} // namespace movlark
