#pragma once
// The out-of-range rule of the windows' radio groups, without widgets.

namespace tepora {

// The index a radio group of count choices marks when asked for index: below -1 none
// (-1), beyond the last choice the last one, otherwise index itself.
int RadioGroupIndex(int index, int count);

} // namespace tepora
