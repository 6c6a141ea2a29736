/*
 * Gives each render phase its display text, with "Encoding" for values outside the enum.
 */
#include "Encoding/RenderPhase.hpp"

namespace movlark {

std::string_view label(RenderPhase phase) {
    switch (phase) {
    case RenderPhase::palette:
        return "Palette";
    case RenderPhase::encode:
        return "Encoding";
    }
    return "Encoding";
}

} // namespace movlark
