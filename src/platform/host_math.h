#pragma once
// Arithmetic without libm. The command line's default render needs none of
// libm's functions, and loading it is a part of every start; what does need
// them (filter designs) takes them from libm opened on first use.
#include <cstdint>

namespace kv {

// std::llround's rounding, halves away from zero, for |x| below 2^63.
constexpr int64_t round_half_away(double x) {
  const auto whole = static_cast<int64_t>(x);  // toward zero
  const double rest = x - static_cast<double>(whole);  // exact: x's fraction
  return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

// libm's sin and cos, the same values.
double host_sin(double x);
double host_cos(double x);

}  // namespace kv
