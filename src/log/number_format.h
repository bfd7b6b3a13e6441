// The log's number formats, "%+lf", "%lf" and "%d", formatted into a buffer
// without the C runtime's per-call cost. The digits are exactly the runtime's
// (exact conversion, six places, round half to even on exact ties): values
// below 2^43 in magnitude, all a log normally shows, are rounded to whole
// millionths in integer arithmetic, larger ones go to std::to_chars; the
// zero-filled "%+010.6lf" of finite values goes to the runtime. Infinities
// and NaN are spelled as glibc spells them ("inf", "nan", signed by the sign
// bit) on every platform, so that both targets write the same log.
#pragma once

#include <string>

namespace verrin {

// The decimal point of the C locale in effect, as printf would use it.
char currentDecimalPoint();

// "%+lf" (withSign) or "%lf" of value, with decimalPoint for the point.
void appendFixed6(std::string& out, double value, bool withSign, char decimalPoint);
// "%d".
void appendInteger(std::string& out, int value);
// "%+010.6lf".
void appendZeroFilled(std::string& out, double value);

}  // namespace verrin
