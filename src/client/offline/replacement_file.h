#pragma once

#include <cstdio>
#include <string>

namespace kivo {

// A new file written beside the file it replaces: "<file>.new-<random>" in the same folder, renamed over the
// file only when it is complete and on disk. A crash before that leaves the old file as it was (and the
// temporary file behind, under a name no one opens); dropping the replacement removes it.
class ReplacementFile {
public:
    // Throws std::runtime_error with the system's reason when the folder takes no new file.
    explicit ReplacementFile(std::string target);
    ~ReplacementFile(); // drops the temporary file unless it replaced the target
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    std::FILE* file() const { return file_; }
    const std::string& path() const { return path_; }
    // Flushes the file to disk and renames it over the target. Throws std::runtime_error; the temporary
    // file is gone either way.
    void replaceTarget();

private:
    void drop() noexcept;

    std::string target_;
    std::string path_;
    std::FILE* file_ = nullptr;
};

} // namespace kivo
