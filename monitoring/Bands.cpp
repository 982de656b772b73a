#include "monitoring/Bands.h"

#include <cmath>

namespace tepora {

bool TempWithinBand(double temp, double setPoint, double halfWidth)
{
    return std::fabs(temp - setPoint) <= halfWidth;
}

bool SpeedWithinBand(int32_t speed, int32_t setPoint, int32_t halfWidth)
{
    const int64_t diff = static_cast<int64_t>(speed) - setPoint;
    return (diff < 0 ? -diff : diff) <= static_cast<int64_t>(halfWidth);
}

} // namespace tepora
