#pragma once

#include "common/wire_message.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::service {

// A call the service refuses: answered as an error of class "EKTCError" with this message.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

WireResponse failure(std::int32_t code, std::string message);
WireResponse result(WireValue value);
WireResponse outParam(std::string name, WireValue value);

std::string text(const WireRequest& request, std::string_view name);
std::string binary(const WireRequest& request, std::string_view name);
std::int64_t number(const WireRequest& request, std::string_view name); // Integer or Int64
int catalogueNumber(const WireRequest& request, std::string_view name); // 0..511

// A digest of what a request asks (operation and parameters, not its number or identity): a retry has the
// digest of the request it repeats.
std::string requestDigest(const WireRequest& request);

// The key under which a client's stored answers are kept: a hash, since the identity is a secret.
std::string clientKey(const std::string& clientId);

// The server's clock as the tables keep date-times: milliseconds since 1970 in local wall-clock time.
std::int64_t serverNow();

// Reads a rights list ("0;4;3;2", blanks or ";" between numbers, items may be quoted, an odd last number
// ignored) and writes it back in the client's form; anything but numbers is refused.
std::vector<std::pair<int, int>> parseRightsList(std::string_view text);
std::string formatRightsList(const std::vector<std::pair<int, int>>& rights);

} // namespace kivo::service
