#include "decision/conformity.h"

#include <cmath>

namespace verrin::analysis {

Conformity decideConformity(double figure, double expandedUncertainty, double limit) {
    // A limit that is not a positive number is no limit: 0 or a negative
    // maximum permissible error would make every figure fail and is a typing
    // slip, not a decision anybody asked for.
    if (!(limit > 0.0) || !std::isfinite(limit)) return Conformity::noLimit;
    if (!std::isfinite(figure) || !(expandedUncertainty >= 0.0)) return Conformity::undecided;
    if (figure + expandedUncertainty <= limit) return Conformity::conforms;
    if (figure - expandedUncertainty > limit) return Conformity::doesNotConform;
    return Conformity::undecided;
}

std::string_view conformityText(Conformity conformity) {
    switch (conformity) {
        case Conformity::noLimit:
            return "no limit given";
        case Conformity::conforms:
            return "conforms";
        case Conformity::doesNotConform:
            return "does not conform";
        case Conformity::undecided:
            return "undecided";
    }
    return "undecided";
}

std::string_view conformityCode(Conformity conformity) {
    switch (conformity) {
        case Conformity::noLimit:
            return "no-limit";
        case Conformity::conforms:
            return "conforms";
        case Conformity::doesNotConform:
            return "does-not-conform";
        case Conformity::undecided:
            return "undecided";
    }
    return "undecided";
}

}  // namespace verrin::analysis
