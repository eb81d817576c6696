/*
 * Small file helpers that report every problem as a ToolError naming the path. readFile checks the
 * path with requireFile first, so a missing file or a folder gives a clear message rather than a
 * failed stream.
 */
#include "file_io.h"

#include "command.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kivo::tool {

void requireFile(const std::string& path) {
    std::error_code error;
    // The error_code form does not throw. Any error leaves a status for which exists is false, so
    // such a path is reported as "no such file".
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw ToolError(path + ": no such file");
    if (!std::filesystem::is_regular_file(status)) throw ToolError(path + ": not a regular file");
}

std::string readFile(const std::string& path) {
    requireFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(path + ": cannot be opened: " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ToolError(path + ": cannot be read");
    return bytes;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed before it is checked, so a failure while flushing at close is also
    // reported.
    out.close();
    if (!out) throw ToolError(path.string() + ": cannot be written");
}

} // namespace kivo::tool
