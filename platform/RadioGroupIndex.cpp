#include "platform/RadioGroupIndex.h"

namespace tepora {

int RadioGroupIndex(int index, int count)
{
    if (index < -1)
        return -1;
    if (index >= count)
        return count - 1;
    return index;
}

} // namespace tepora
