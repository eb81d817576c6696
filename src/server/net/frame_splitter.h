#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// Cuts the bytes of a stream into whole frames as they arrive.
class FrameSplitter {
public:
    explicit FrameSplitter(std::size_t maxBodySize) : maxBodySize_(maxBodySize) {}

    void append(std::string_view bytes);
    // The next complete frame, or nothing while it is incomplete. Throws WireError when the bytes cannot
    // start a frame or announce a body (also inflated) above the limit; the stream is unusable then.
    std::optional<std::string> next();
    // Bytes of a frame that has begun but is not complete.
    bool partial() const { return start_ < buffer_.size(); }

private:
    std::size_t maxBodySize_;
    std::string buffer_;
    std::size_t start_ = 0; // where the next frame begins in buffer_
};

} // namespace kivo
