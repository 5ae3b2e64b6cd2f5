#include "image/tools/tool_error.h"

#include <cstdio>

namespace velmora::image {

std::string hex_and_decimal(unsigned long long value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%#llx (%llu)", value, value);
    return text;
}

}  // namespace velmora::image
