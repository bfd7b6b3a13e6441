/*
 * Registers the advisor's command-line options and turns the parsed values into the C options
 * struct. The work has two steps that share one AdvisorCommandOptions: addAdvisorOptions binds its
 * fields before parsing, and advisorOptions checks and copies them afterwards. The CLI::Option
 * pointers kept in the first step let the second tell a value that was typed from a default of the
 * same size. That difference sets the bits in given, which mark the arm's sigma, the stem and the
 * reach as stated.
 */
#include "advisor_options.h"

#include <fmt/format.h>

#include <cmath>

#include "text/number_fields.h"

namespace verrin::cli {

// CLI11 writes into the fields of o during parsing, so o must stay at the same address until then.
// No option is bound to suggestions here; it keeps its default unless the caller sets it.
void addAdvisorOptions(CLI::App* cmd, AdvisorCommandOptions& o) {
    cmd->add_option("--target", o.target,
                    "Expanded uncertainty (k = 2) of the offset wanted, mm (default: the "
                    "two-sigma target)");
    cmd->add_option("--two-sigma", o.twoSigma, "The library's two-sigma target, mm")
        ->capture_default_str();
    o.armSigmaOption = cmd->add_option(
        "--arm-sigma", o.armSigma,
        "The arm's stated single-point sigma, mm; the larger of it and the readings' scatter "
        "predicts each touch");
    cmd->add_option("--stem", o.stem,
                    "Direction of the sphere's stem from its centre X,Y,Z (default 0,0,-1)");
    o.belowOption = cmd->add_option("--below-equator", o.belowEquator,
                                    "How far below the equator a touch reaches, degrees (-90 to "
                                    "90)")
                        ->capture_default_str();
    o.leanOption = cmd->add_option("--max-lean", o.maxLean,
                                   "Largest lean of the probe from the inward normal, degrees "
                                   "(0 to 90)")
                       ->capture_default_str();
    o.rollOption = cmd->add_option("--max-roll", o.maxRoll,
                                   "Largest roll of the last link either way, degrees (0 to 180)")
                       ->capture_default_str();
}

// Starts from the library's defaults and overwrites what was given. It stops at the first bad
// value, so after false, out may be partly filled.
bool advisorOptions(const AdvisorCommandOptions& o, VerrinAdvisorOptions& out, std::string& error) {
    VerrinAdvisorDefaultOptions(&out);
    // Zero passes because it is the field's default and stands for the two-sigma target.
    if (!std::isfinite(o.target) || o.target < 0.0) {
        error = fmt::format("--target must be a number above 0, not {}", o.target);
        return false;
    }
    if (!std::isfinite(o.twoSigma) || !(o.twoSigma > 0.0)) {
        error = fmt::format("--two-sigma must be a number above 0, not {}", o.twoSigma);
        return false;
    }
    out.targetU = o.target;
    out.targetTwoSigma = o.twoSigma;
    if (o.armSigmaOption != nullptr && o.armSigmaOption->count() > 0) {
        if (!std::isfinite(o.armSigma) || !(o.armSigma > 0.0)) {
            error = fmt::format("--arm-sigma must be a number above 0, not {}", o.armSigma);
            return false;
        }
        out.given |= VERRIN_ADVISOR_GIVEN_ARM_SIGMA;
        out.armSigma = o.armSigma;
    }
    // Either option states the stem. With --below-equator alone, stemDirection keeps what the
    // library's defaults put there.
    if (!o.stem.empty() || (o.belowOption != nullptr && o.belowOption->count() > 0)) {
        out.given |= VERRIN_ADVISOR_GIVEN_STEM;
        if (!o.stem.empty()) {
            const auto fields = tools::splitFields(o.stem);
            bool ok = fields.size() == 3;
            for (std::size_t i = 0; ok && i < 3; ++i)
                ok = tools::parseNumber(fields[i], out.stemDirection[i]) == tools::NumberStatus::ok;
            // A direction needs some length: 0,0,-1 passes, while 0,0,0 has a hypot of 0 and is
            // refused.
            if (!ok || std::hypot(out.stemDirection[0], out.stemDirection[1],
                                  out.stemDirection[2]) == 0.0) {
                error = fmt::format("--stem: expected a direction X,Y,Z, found \"{}\"", o.stem);
                return false;
            }
        }
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(o.belowEquator >= -90.0 && o.belowEquator <= 90.0)) {
            error = fmt::format("--below-equator must be from -90 to 90 degrees, not {}",
                                o.belowEquator);
            return false;
        }
        out.belowEquatorDegrees = o.belowEquator;
    }
    // One bit covers lean and roll, so giving either sends both, the other at its default.
    if ((o.leanOption != nullptr && o.leanOption->count() > 0) ||
        (o.rollOption != nullptr && o.rollOption->count() > 0)) {
        out.given |= VERRIN_ADVISOR_GIVEN_REACH;
        if (!(o.maxLean >= 0.0 && o.maxLean <= 90.0)) {
            error = fmt::format("--max-lean must be from 0 to 90 degrees, not {}", o.maxLean);
            return false;
        }
        if (!(o.maxRoll >= 0.0 && o.maxRoll <= 180.0)) {
            error = fmt::format("--max-roll must be from 0 to 180 degrees, not {}", o.maxRoll);
            return false;
        }
        out.maxLeanDegrees = o.maxLean;
        out.maxRollDegrees = o.maxRoll;
    }
    if (o.suggestions < 1 || o.suggestions > VERRIN_ADVISOR_MAX_SUGGESTIONS) {
        error = fmt::format("--suggestions must be from 1 to {}, not {}",
                            VERRIN_ADVISOR_MAX_SUGGESTIONS, o.suggestions);
        return false;
    }
    out.suggestionCount = o.suggestions;
    return true;
}

}  // namespace verrin::cli
