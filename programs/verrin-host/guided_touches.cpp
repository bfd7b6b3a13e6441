/*
 * Turns the command line's limits into advisor options, asks the advisor about the readings so far
 * and words its answer for display. The run loop ties these together: each round asks for advice
 * on the kept readings, then ends, drops a reading that stands out, or has the simulated arm take
 * the first suggestion. The readings are the only state carried from one question to the next, so
 * removing one changes the next advice.
 */
#include "guided_touches.h"

#include <fmt/format.h>

#include <cmath>

#include "advice_sphere.h"

namespace verrin::host {

namespace {

// One NaN or infinite component makes the whole vector count as not given.
bool finiteTriple(const double v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool poseKnown(const ReadingRecord& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
           std::isfinite(p.angle1) && std::isfinite(p.angle2) && std::isfinite(p.angle3);
}

// A U as the window shows it, "-" while the advisor cannot tell it.
std::string millimetres(double value) {
    return std::isfinite(value) ? fmt::format("{:.4f} mm", value) : std::string("not known yet");
}

}  // namespace

AdvisorLimits advisorLimits(const HostOptions& options) {
    AdvisorLimits limits;
    if (options.stem)
        limits.stem = tools::Vec3{(*options.stem)[0], (*options.stem)[1], (*options.stem)[2]};
    limits.belowEquator = options.belowEquator;
    limits.maxLean = options.maxLean;
    limits.maxRoll = options.maxRoll;
    limits.armSigma = options.armSigma;
    return limits;
}

bool advisorOptions(double target, const AdvisorLimits& limits, VerrinAdvisorOptions& options,
                    std::string& error) {
    // The defaults must come first: the lines below overwrite only what was given, and add their
    // bits to the given flags already set.
    VerrinAdvisorDefaultOptions(&options);
    options.targetTwoSigma = target;
    options.targetU = 0.0;
    // One flag covers both the stem and the below-equator limit. With only the limit given, the
    // flag is still set and stemDirection keeps its default.
    if (limits.stem || limits.belowEquator) {
        options.given |= VERRIN_ADVISOR_GIVEN_STEM;
        if (limits.stem) {
            options.stemDirection[0] = limits.stem->x;
            options.stemDirection[1] = limits.stem->y;
            options.stemDirection[2] = limits.stem->z;
        }
        if (limits.belowEquator) options.belowEquatorDegrees = *limits.belowEquator;
    }
    // Lean and roll share a flag in the same way: a maximum lean of 30 alone sets it and leaves
    // the default maximum roll in place.
    if (limits.maxLean || limits.maxRoll) {
        options.given |= VERRIN_ADVISOR_GIVEN_REACH;
        if (limits.maxLean) options.maxLeanDegrees = *limits.maxLean;
        if (limits.maxRoll) options.maxRollDegrees = *limits.maxRoll;
    }
    if (limits.armSigma) {
        options.given |= VERRIN_ADVISOR_GIVEN_ARM_SIGMA;
        options.armSigma = *limits.armSigma;
    }
    // The advisor judges its options itself: asked once with no readings.
    VerrinAdvisorInput input{};
    input.probeRadius = 1.0;
    input.sphereRadius = 1.0;
    VerrinAdvice advice{};
    // Only the status -2 counts as a refusal here. The advice for this empty input is discarded,
    // apart from its missing text, which goes into the message when there is one.
    if (VerrinAdvise(&input, &options, &advice) == -2) {
        error = fmt::format(
            "the advisor refuses these limits{}: the stem must be a direction, --below-equator "
            "within -90 to 90 degrees, --max-lean within 0 to 90, --max-roll within 0 to 180 "
            "and --arm-sigma above 0",
            advice.missing[0] != '\0' ? fmt::format(" ({})", advice.missing) : std::string());
        return false;
    }
    return true;
}

// When this returns true, either stop is set or there is at least one suggestion. runGuided relies
// on that to read suggestions[0] without a check of its own.
bool adviseOn(const std::vector<ReadingRecord>& readings, double probeRadius, double sphereRadius,
              const VerrinAdvisorOptions& options, VerrinAdvice& advice, std::string& refusal) {
    VerrinAdvisorInput input{};
    // The data pointer of an empty vector is unspecified, so null is passed explicitly along with
    // a count of 0.
    input.readings = readings.empty() ? nullptr : readings.data();
    input.count = static_cast<int>(readings.size());
    input.probeRadius = probeRadius;
    input.sphereRadius = sphereRadius;
    // Cleared so that nothing from an earlier round remains in the caller's struct.
    advice = VerrinAdvice{};
    const int status = VerrinAdvise(&input, &options, &advice);
    const std::string missing(advice.missing);
    // The advisor's own words are preferred; the reason codes stand in when it gives none.
    const std::string why = missing.empty() ? reasonList(advice.reasons) : missing;
    if (status != 0 || (advice.reasons & VERRIN_ADVISOR_INVALID_INPUT) != 0u) {
        refusal = fmt::format("The advisor cannot use its input: {}.", why);
        return false;
    }
    // Tested before the suggestion count, so that limits which leave no cell within reach get
    // their own message instead of the general one.
    if ((advice.reasons & VERRIN_ADVISOR_NO_REACHABLE_CELL) != 0u) {
        refusal = fmt::format(
            "The advisor cannot suggest a touch: no cell of the sphere is within reach of the "
            "limits given ({}).",
            why);
        return false;
    }
    if (advice.stop == 0 && advice.suggestionCount <= 0) {
        refusal = fmt::format("The advisor has no touch to suggest: {}.", why);
        return false;
    }
    refusal.clear();
    return true;
}

std::string reasonList(unsigned reasons) {
    std::string text;
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if ((reasons & bit) == 0u) continue;
        const char* code = VerrinAdviceReasonCode(bit);
        // The separator goes in front of each code but the first, so two reasons read "a, b" with
        // no trailing comma.
        text += text.empty() ? "" : ", ";
        text += code != nullptr && code[0] != '\0' ? std::string(code)
                                                   : fmt::format("reason 0x{:x}", bit);
    }
    return text.empty() ? std::string("none") : text;
}

std::string completionText(const VerrinAdvice& advice) {
    // The advisor counts the icosahedron's faces within reach, four cells each.
    return fmt::format("Completion: {:.0f}% of the faces within reach touched ({} of {} cells)",
                       advice.completion, advice.coveredCells, advice.reachableCells);
}

std::string uncertaintyText(const VerrinAdvice& advice) {
    std::string text = fmt::format("Predicted U (k = 2) of the offset's error: {}",
                                   millimetres(advice.predictedU));
    // The figure after the touch is left out when there is no suggestion or its prediction is not
    // finite. With 0.012 now, 0.01 predicted and a target of 0.008, the line reads "0.0120 mm,
    // 0.0100 mm after this touch; target 0.0080 mm".
    if (advice.suggestionCount > 0 && std::isfinite(advice.suggestions[0].predictedU)) {
        text += fmt::format(", {} after this touch", millimetres(advice.suggestions[0].predictedU));
    }
    text += fmt::format("; target {}", millimetres(advice.targetU));
    return text;
}

std::string missingText(const VerrinAdvice& advice) {
    // The stop flag decides first, so reasons or missing text still set beside it are not shown.
    if (advice.stop != 0) return "Nothing is missing: the touches are enough.";
    if (advice.missing[0] == '\0') return "Still missing: " + reasonList(advice.reasons) + ".";
    return fmt::format("Still missing: {}", advice.missing);
}

std::string suggestionText(const VerrinTouchSuggestion& s) {
    const tools::Vec3 d{s.direction[0], s.direction[1], s.direction[2]};
    return fmt::format("{}; the probe {}", describeDirection(d),
                       describeAttitude(s.leanDegrees, s.rollDegrees));
}

ReadingRecord takeSuggested(SimulatedArm& arm, const VerrinTouchSuggestion& s,
                            const VerrinAdvisorOptions& options, double probeRadius,
                            double sphereRadius) {
    const tools::Vec3 d{s.direction[0], s.direction[1], s.direction[2]};
    // All six pose values must be finite, position as well as angles; otherwise the attitude is
    // built from lean, azimuth and roll.
    if (poseKnown(s.pose)) return arm.touchAt(d, s.pose, probeRadius, sphereRadius);
    // Lean and azimuth need a stem to refer to. Without a finite one in the options it is taken to
    // point along -z.
    const tools::Vec3 stem = finiteTriple(options.stemDirection)
                                 ? tools::Vec3{options.stemDirection[0], options.stemDirection[1],
                                               options.stemDirection[2]}
                                 : tools::Vec3{0.0, 0.0, -1.0};
    return arm.touchLeaning(d, s.leanDegrees, s.azimuthDegrees, s.rollDegrees, stem, probeRadius,
                            sphereRadius);
}

// Every pass records its round and calls each before it returns, drops or touches. The loop ends
// because a drop shortens the readings and a touch raises taken, which is never lowered and is
// bounded by maxTouches.
GuidedRun runGuided(SimulatedArm& arm, double probeRadius, double sphereRadius,
                    const VerrinAdvisorOptions& options, int maxTouches,
                    const std::function<void(const GuidedRound&)>& each) {
    GuidedRun run;
    for (;;) {
        GuidedRound round;
        round.taken = run.taken;
        if (!adviseOn(run.readings, probeRadius, sphereRadius, options, round.advice,
                      run.refusal)) {
            // The refused round is recorded too, and the readings taken before it stay in the
            // result.
            run.rounds.push_back(round);
            if (each) each(round);
            return run;
        }
        const VerrinAdvice& advice = round.advice;
        // Tested before the limit, so a run whose last allowed touch satisfies the rule still
        // counts as stopped.
        if (advice.stop != 0) {
            run.stopped = true;
            run.rounds.push_back(round);
            if (each) each(round);
            return run;
        }
        // Dropped touches count towards the limit. It is tested before the outlier, so a reading
        // that stands out at this point is kept: there is no touch left to replace it.
        if (run.taken >= maxTouches) {
            run.rounds.push_back(round);
            if (each) each(round);
            return run;
        }
        // A touch that stands out is taken again: dropped, and the advisor
        // then says where the next one goes.
        if (advice.outlierCount > 0 && advice.worstOutlier >= 0 &&
            advice.worstOutlier < static_cast<int>(run.readings.size())) {
            // Set before the round is stored, since rounds holds a copy. Erasing moves later
            // readings down by one: dropping index 2 of 5 leaves 4, and the old index 3 becomes 2.
            // The index is therefore valid for this round only.
            round.dropped = advice.worstOutlier;
            run.readings.erase(run.readings.begin() + advice.worstOutlier);
            run.rounds.push_back(round);
            if (each) each(round);
            continue;
        }
        // Stored and told before the arm moves, so the first round shows 0 touches taken. The
        // advice reference points at the local round, not at the stored copy, so a growing vector
        // cannot invalidate it.
        run.rounds.push_back(round);
        if (each) each(round);
        run.readings.push_back(
            takeSuggested(arm, advice.suggestions[0], options, probeRadius, sphereRadius));
        ++run.taken;
    }
}

}  // namespace verrin::host
