/*
 * Shared helpers for service handlers: building replies, reading typed parameters that throw
 * Refused when missing or of the wrong type, hashing a request and a client identity into keys,
 * and reading and writing rights lists.
 */
#include "server/service/service_support.h"

#include "common/composite_id.h"
#include "common/value.h"

#include <charconv>
#include <sodium.h>
#include <xxhash.h>

namespace kivo::service {

WireResponse failure(std::int32_t code, std::string message) {
    WireResponse r;
    r.ok = false;
    r.errorCode = code;
    // Every failure reply carries this class, whatever the code.
    r.errorClass = "EKTCError";
    r.errorMessage = std::move(message);
    return r;
}

WireResponse result(WireValue value) {
    return outParam("Result", std::move(value));
}

WireResponse outParam(std::string name, WireValue value) {
    WireResponse r;
    r.results = {{std::move(name), std::move(value)}};
    return r;
}

namespace {
const WireParam& param(const WireRequest& request, std::string_view name) {
    // With a name given twice, the first occurrence is the one read.
    for (const auto& p : request.params)
        if (p.name == name) return p;
    throw Refused("The parameter " + std::string(name) + " is missing");
}
} // namespace

std::string text(const WireRequest& request, std::string_view name) {
    const auto& p = param(request, name);
    if (p.value.type != WireType::String)
        throw Refused("The parameter " + std::string(name) + " must be a String");
    return p.value.bytes;
}

std::string binary(const WireRequest& request, std::string_view name) {
    const auto& p = param(request, name);
    if (p.value.type != WireType::Binary)
        throw Refused("The parameter " + std::string(name) + " must be binary");
    return p.value.bytes;
}

std::int64_t number(const WireRequest& request, std::string_view name) {
    const auto& p = param(request, name);
    // Both integer wire types carry their value in number.
    if (p.value.type != WireType::Integer && p.value.type != WireType::Int64)
        throw Refused("The parameter " + std::string(name) + " must be a number");
    return p.value.number;
}

int catalogueNumber(const WireRequest& request, std::string_view name) {
    const auto kdb = number(request, name);
    // Both bounds are included: 0 and maxKdb pass, -1 and maxKdb+1 are refused.
    if (kdb < 0 || kdb > maxKdb)
        throw Refused("The catalogue number " + std::to_string(kdb) + " is outside 0..511");
    return static_cast<int>(kdb);
}

std::string requestDigest(const WireRequest& request) {
    // XXH3 128-bit in streaming form, so the request is hashed without being copied into one
    // buffer.
    XXH3_state_t* state = XXH3_createState();
    if (!state) throw std::bad_alloc();
    XXH3_128bits_reset(state);
    // Every part is framed by its length, so that no two requests give the same byte sequence.
    auto add = [state](std::string_view bytes) {
        // Example: parameter names "ab" then "c" and "a" then "bc" would hash alike unframed; with
        // the 8-byte lengths 2,1 against 1,2 they differ.
        const std::uint64_t size = bytes.size();
        XXH3_128bits_update(state, &size, sizeof size);
        XXH3_128bits_update(state, bytes.data(), bytes.size());
    };
    add(request.operation);
    for (const auto& p : request.params) {
        add(p.name);
        // The type and number go in as a fixed 16-byte head, so an Integer and an Int64 of the
        // same value give different digests.
        const std::int64_t head[2] = {static_cast<std::int64_t>(p.value.type), p.value.number};
        XXH3_128bits_update(state, head, sizeof head);
        add(p.value.bytes);
    }
    XXH128_canonical_t canonical;
    // The canonical form fixes the byte order, so the 16 returned bytes do not depend on the
    // machine.
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state));
    XXH3_freeState(state);
    return std::string(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest);
}

std::string clientKey(const std::string& clientId) {
    unsigned char digest[crypto_generichash_BYTES];
    // Unkeyed BLAKE2b of crypto_generichash_BYTES, 32 bytes, so the key is 64 hex characters and
    // the identity itself is never stored.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(clientId.data()),
                       clientId.size(), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::int64_t serverNow() {
    return datetime::now();
}

std::vector<std::pair<int, int>> parseRightsList(std::string_view text) {
    std::vector<int> numbers;
    std::size_t at = 0;
    while (at < text.size()) {
        // Either separator splits items, and runs of them leave empty items that are skipped
        // below.
        const std::size_t end = text.find_first_of("; ", at);
        std::string_view item =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        // Only an item that both starts and ends with a quote is unquoted, so a lone " stays and
        // is refused as not a number.
        if (item.size() >= 2 && item.front() == '"' && item.back() == '"')
            item = item.substr(1, item.size() - 2);
        if (item.empty()) continue;
        int value = 0;
        const auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        // The whole item must be consumed: "4x", "+4" or a value beyond int is refused, while "-1"
        // is accepted.
        if (ec != std::errc{} || p != item.data() + item.size())
            throw Refused("The rights list holds '" + std::string(item) + "', which is not a number");
        numbers.push_back(value);
    }
    std::vector<std::pair<int, int>> pairs;
    // Example: "0;4; 3 2 7" gives 0,4,3,2,7 and pairs (0,4),(3,2); the unpaired 7 is dropped.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        pairs.emplace_back(numbers[i], numbers[i + 1]);
    return pairs;
}

std::string formatRightsList(const std::vector<std::pair<int, int>>& rights) {
    std::string out;
    for (const auto& [kdb, value] : rights)
        out += (out.empty() ? "" : ";") + std::to_string(kdb) + ";" + std::to_string(value);
    return out;
}

} // namespace kivo::service
