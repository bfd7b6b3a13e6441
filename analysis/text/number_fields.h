// The numbers of a line of text as the readings files and pose files hold
// them: fields separated by commas or blanks, each a whole decimal number.
#pragma once

#include <string_view>
#include <vector>

namespace verrin::tools {

enum class NumberStatus { ok, notANumber, notFinite };

// A whole field as a decimal number ("1", "-2.5", "+3e-2"); "inf", "nan" and
// values beyond the range of a double are not finite.
NumberStatus parseNumber(std::string_view field, double& value);

// Splits a line at commas when it has any (each field trimmed, empty fields
// kept), otherwise at runs of blanks.
std::vector<std::string_view> splitFields(std::string_view line);

}  // namespace verrin::tools
