#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::tool {

// Throws ToolError unless the path names a regular file (or a link to one).
void requireFile(const std::string& path);
// The whole file. Throws ToolError when it is missing, no regular file or cannot be read.
std::string readFile(const std::string& path);
// Writes the file whole, replacing it. Throws ToolError when it cannot be written.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace kivo::tool
