// Errors of the host tools. Each message is complete on its own: it names the file, the value
// and the limit, so that a firmware developer can act on it without reading the source.
#pragma once

#include <stdexcept>
#include <string>

namespace velmora::image {

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// "0x9a0001 (10092545)": sizes read best in both bases next to the hexadecimal limits.
std::string hex_and_decimal(unsigned long long value);

}  // namespace velmora::image
