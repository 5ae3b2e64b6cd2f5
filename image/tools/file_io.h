// File access for the host tools: whole-file reads and outputs that appear complete or not at
// all (written to a temporary name in the same directory, then renamed over the target).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::image {

// The whole regular file; ToolError naming the file when it cannot be opened or read.
std::vector<std::uint8_t> read_file(const std::string& path);

// Writes `bytes` to `path` through a temporary file beside it and a rename, with the mode a new
// file gets under the current umask. On failure the temporary is removed and ToolError thrown;
// whatever lay at `path` before is then untouched.
void write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

// True when both paths name the same existing file (a tool must not replace its own input).
bool same_file(const std::string& a, const std::string& b);

// Removes `path` if it exists; used after a refusal so that no earlier output can be taken for
// the result of the failed run.
void remove_stale_output(const std::string& path);

}  // namespace velmora::image
