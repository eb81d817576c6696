/*
 * Keeps the bytes of a stream and hands out whole frames, each sized by frameSize under the body
 * limit. start_ marks the consumed prefix, and append erases it before growing the buffer.
 */
#include "server/net/frame_splitter.h"

#include "common/wire_message.h"

namespace kivo {

void FrameSplitter::append(std::string_view bytes) {
    // Drop what was handed out before the buffer grows again.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string> FrameSplitter::next() {
    const std::string_view rest = std::string_view(buffer_).substr(start_);
    const auto size = frameSize(rest, maxBodySize_);
    // With no size yet, or fewer bytes than the size, it waits for more appends.
    if (!size || rest.size() < *size) return std::nullopt;
    std::string frame(rest.substr(0, *size));
    start_ += *size;
    // Once everything has been handed out, the buffer is reset without moving any bytes.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return frame;
}

} // namespace kivo
