// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Random whole numbers in a range, as the program has always drawn them: low + (r mod (high - low
// + 1)) with r drawn evenly from 0 .. high-1 (0 when high is not above 0). For low = 300 and
// high = 500 every value from 300 to 500 comes out, 300 to 397 a little more often than the rest.
// A fresh generator seeded from the high-resolution clock serves each draw. Thread-safe.

namespace pv {

// A number from low to high, for low <= high.
int RandomInRange(int low, int high);
// The formula's last step for a given draw r: low + (r mod (high - low + 1)), the modulo
// truncating; low for an empty range (high - low + 1 == 0).
int RangeValueFromDraw(int low, int high, long long draw);

}  // namespace pv
