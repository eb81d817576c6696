#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

class KvtService;

// The largest request body, also once inflated, that either channel reads.
inline constexpr std::size_t maxRequestBodySize = std::size_t{256} << 20;

// Answers one request frame with the service's response frame, compressed when the request was. Whatever
// cannot be read or answered is answered with a failure of class "EKTCError" (a frame that cannot be read
// is also written to the security log); nothing is thrown. `source` is the peer's address.
std::string answerFrame(KvtService& service, std::string_view requestFrame, const std::string& source,
                        std::size_t maxBodySize = maxRequestBodySize);

// A failure response frame carrying the message (request id 0: the request was not read).
std::string failureFrame(const std::string& message);

} // namespace kivo
