#pragma once

#include "byte_writer.h"
#include "engine_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Malformed, oversized or unsuitable message bytes.
class WireError : public EngineError {
public:
    using EngineError::EngineError;
};

// Reads what a ByteWriter wrote into a message body; anything malformed throws WireError.
class WireReader {
public:
    explicit WireReader(std::string_view b) : b_(b) {}
    [[noreturn]] void fail(const std::string& what) const;
    std::uint8_t u8(const char* what);
    std::uint64_t varint(const char* what);
    std::int64_t zigzag(const char* what);
    std::string text(const char* what, std::uint64_t maxLength = UINT64_MAX);
    bool done() const { return at_ == b_.size(); }

private:
    std::string_view b_;
    std::size_t at_ = 0;
};

// The value types a call carries: 32-bit and 64-bit integers, text, and binary blocks (table packets).
enum class WireType : std::uint8_t { Integer = 1, Int64 = 2, String = 3, Binary = 4 };

struct WireValue {
    WireType type = WireType::Integer;
    std::int64_t number = 0;
    std::string bytes; // String and Binary

    static WireValue integer(std::int32_t v) { return {WireType::Integer, v, {}}; }
    static WireValue int64(std::int64_t v) { return {WireType::Int64, v, {}}; }
    static WireValue string(std::string v) { return {WireType::String, 0, std::move(v)}; }
    static WireValue binary(std::string v) { return {WireType::Binary, 0, std::move(v)}; }
    bool operator==(const WireValue&) const = default;
};

struct WireParam {
    std::string name;
    WireValue value;
    bool operator==(const WireParam&) const = default;
};

// One call: library, service and operation, with the input parameters in order.
struct WireRequest {
    std::uint64_t requestId = 0;
    // The caller's random identity for the whole connection (at most 64 bytes): the server keys the
    // session a login opens by it. It is a secret like a session token and is never traced.
    std::string clientId;
    std::string library;
    std::string service;
    std::string operation;
    std::vector<WireParam> params;
    bool operator==(const WireRequest&) const = default;
};

// The answer to one call: the output parameters and the result (named "Result"), or an error.
struct WireResponse {
    std::uint64_t requestId = 0;
    bool ok = true;
    std::vector<WireParam> results;
    std::int32_t errorCode = 0;
    std::string errorClass; // the kind of error, e.g. "EKTCError"
    std::string errorMessage;
    bool operator==(const WireResponse&) const = default;

    const WireValue* find(std::string_view name) const;
};

struct WireOptions {
    bool compress = false;                          // zlib-compress the body
    std::size_t maxBodySize = std::size_t{1} << 30; // refuse bodies (also inflated ones) above this
};

// Frames: "KVWM", version, kind, flags, body length, inflated length, body (docs/protocol.md).
std::string encodeRequest(const WireRequest& request, const WireOptions& options = {});
std::string encodeResponse(const WireResponse& response, const WireOptions& options = {});
WireRequest decodeRequest(std::string_view frame, std::size_t maxBodySize = std::size_t{1} << 30);
WireResponse decodeResponse(std::string_view frame, std::size_t maxBodySize = std::size_t{1} << 30);

// The size of the complete frame at the start of the bytes, once its header is there; nothing while the
// header is incomplete. Throws WireError for bytes that cannot start a frame. For reading from a stream.
std::optional<std::size_t> frameSize(std::string_view bytes, std::size_t maxBodySize = std::size_t{1} << 30);

} // namespace kivo
