// The touch advisor's advice (VerrinAdvise of the analysis library) as the
// verrin command shows it: a text report with a small drawing of the cells,
// and the JSON object of verrin advise --json.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "verrin/verrin_analysis.h"

namespace verrin::tools {

// The words of the reason bits that are set, "opening, coverage"; "none"
// for none.
std::string adviceReasonList(unsigned reasons);

// lineNumbers: the file's line of each reading (the outlier is named by
// it); empty to name readings by their 1-based index. spread, when given,
// adds the offset ellipsoid's semi-axes (text) and "semiAxes",
// "worstAxisU" and each suggestion's "worstAxisU" (JSON).
std::string adviceText(const VerrinAdvice& advice, const std::vector<int>& lineNumbers,
                       const VerrinAdviceSpread* spread = nullptr);

nlohmann::ordered_json adviceJson(const VerrinAdvice& advice, const std::vector<int>& lineNumbers,
                                  const VerrinAdviceSpread* spread = nullptr);

// "the upper half at the back": where a direction lies for a stem straight
// down, in the arm's frame (X to the right, Y to the back).
std::string placeWords(const double direction[3]);

}  // namespace verrin::tools
