#include "monitoring/Bands.h"

#include "common/NumTools.h"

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

std::string TemperatureBandText(double setPoint, double halfWidth)
{
    if (!(halfWidth > 0))
        return NumberToText(0, 1, setPoint) + " \u00B0C";
    return NumberToText(0, 1, setPoint) + " \u00B1 " + NumberToText(0, 1, halfWidth) + " \u00B0C";
}

} // namespace tepora
