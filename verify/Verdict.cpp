/*
 * Turns a verification outcome into a fixed lowercase word; a value outside the enumerators leaves
 * the switch and gives "unknown".
 */
#include "verify/Verdict.h"

namespace verify {

const char* outcomeName(Outcome outcome) noexcept {
    switch (outcome) {
        case Outcome::Ok:
            return "ok";
        case Outcome::Differs:
            return "differs";
        case Outcome::Missing:
            return "missing";
        case Outcome::Short:
            return "short";
        case Outcome::Extracted:
            return "extracted";
    }
    return "unknown";
}

}  // namespace verify
