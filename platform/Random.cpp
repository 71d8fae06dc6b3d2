// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Random.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace pv {

int RangeValueFromDraw(int low, int high, long long draw) {
  const long long span = static_cast<long long>(high) - low + 1;
  if (span == 0) return low;
  return static_cast<int>(low + draw % span);  // % truncates, as the formula asks
}

int RandomInRange(int low, int high) {
  // A fresh seed from the high-resolution clock at every call.
  const auto seed = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::mt19937_64 generator(static_cast<std::uint64_t>(seed));
  long long draw = 0;
  if (high > 0) draw = std::uniform_int_distribution<long long>(0, high - 1)(generator);
  return RangeValueFromDraw(low, high, draw);
}

}  // namespace pv
