// A double truncated to int as the processor's conversion does it, without the undefined
// behaviour of a cast: a value out of int's range (a hostile page size, font size or gap) or NaN
// gives INT_MIN, which is what the engine's output always had for such values.
#pragma once

#include <climits>

inline int TruncateToInt(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT_MIN;
  return static_cast<int>(value);
}
