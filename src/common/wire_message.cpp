/*
 * Turns requests and responses into framed byte strings and back. Encoding writes the body with
 * ByteWriter (request id, names or outcome, typed parameters), and frame() prefixes a 15-byte
 * header, compressing with zlib level 1 when that pays. Decoding runs the other way: readHeader
 * checks magic, version, kind, flags and both lengths against the size cap, body() checks the
 * frame length and inflates, and WireReader walks the body, throwing WireError with the byte
 * offset on any fault. frameSize tells a stream reader how many bytes to wait for.
 */
#include "wire_message.h"

#include "zlib_codec.h"

#include <cstring>
#include <limits>

namespace kivo {
namespace {

constexpr char magic[4] = {'K', 'V', 'W', 'M'};
constexpr std::uint8_t version = 1;
constexpr std::uint8_t kindRequest = 1, kindResponse = 2;
constexpr std::uint8_t flagCompressed = 1;
// Magic, version, kind and flags, then the body length at offset 7 and the inflated length at
// offset 11: 15 bytes.
constexpr std::size_t headerSize = 4 + 1 + 1 + 1 + 4 + 4;
constexpr std::uint64_t maxNameLength = 1024;
constexpr std::uint64_t maxClientId = 64;
constexpr std::uint64_t maxParams = 4096;

using Out = ByteWriter;
using In = WireReader;

void checkName(std::string_view name, const char* what) {
    if (name.size() > maxNameLength)
        throw WireError(std::string("Message not sent: ") + what + " longer than 1024 bytes");
}

// Writes the count as a varint, then for each parameter its name, a type byte, and either a zigzag
// number or length-prefixed bytes.
void writeParams(Out& o, const std::vector<WireParam>& params) {
    if (params.size() > maxParams) throw WireError("Message not sent: more than 4096 parameters");
    o.varint(params.size());
    for (const auto& p : params) {
        checkName(p.name, "a parameter name");
        // Checked before anything is written for this parameter, so readParams' own 32-bit check
        // never rejects what was encoded here.
        if (p.value.type == WireType::Integer && (p.value.number < INT32_MIN || p.value.number > INT32_MAX))
            throw WireError("Message not sent: parameter '" + p.name + "' is beyond 32 bits");
        o.text(p.name);
        o.u8(static_cast<std::uint8_t>(p.value.type));
        switch (p.value.type) {
        case WireType::Integer:
        case WireType::Int64:
            o.zigzag(p.value.number);
            break;
        default:
            o.text(p.value.bytes);
            break;
        }
    }
}

std::vector<WireParam> readParams(In& in) {
    const auto count = in.varint("parameter count");
    // A forged count fails before any parameter is read.
    if (count > maxParams) in.fail("too many parameters");
    std::vector<WireParam> params;
    for (std::uint64_t i = 0; i < count; ++i) {
        WireParam p;
        p.name = in.text("parameter name", maxNameLength);
        const auto type = in.u8("parameter type");
        // Only the four WireType values are accepted; a type byte of 0 or 5 ends decoding.
        if (type < 1 || type > 4) in.fail("unknown parameter type " + std::to_string(type));
        p.value.type = static_cast<WireType>(type);
        if (p.value.type == WireType::Integer) {
            p.value.number = in.zigzag("integer");
            if (p.value.number < INT32_MIN || p.value.number > INT32_MAX) in.fail("integer out of range");
        } else if (p.value.type == WireType::Int64) {
            p.value.number = in.zigzag("int64");
        } else {
            p.value.bytes = in.text("text");
        }
        params.push_back(std::move(p));
    }
    return params;
}

// Little-endian: 300 (0x12C) becomes the bytes 2C 01 00 00.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]))
             << (8 * i);
    return v;
}

// A large body is compressed only when a sample of it shrinks: table packets are mostly memos that are
// compressed already, and compressing them again costs more time than the bytes it saves.
bool worthCompressing(std::string_view body) {
    constexpr std::size_t sampleSize = 64 * 1024;
    // Bodies under 256 KiB are always tried. Larger ones test 64 KiB from the middle and must
    // shrink below 90%, that is below 58982 bytes.
    if (body.size() < 4 * sampleSize) return true;
    const std::string_view sample = body.substr(body.size() / 2, sampleSize);
    return zlib::compress(sample, 1).size() < sample.size() * 9 / 10;
}

std::string frame(std::uint8_t kind, std::string body, const WireOptions& options) {
    if (body.size() > options.maxBodySize || body.size() > UINT32_MAX)
        throw WireError("Message too large to send");
    // The original size travels in the header so the reader can bound and verify inflation.
    const std::size_t inflated = body.size();
    std::string payload = std::move(body);
    std::uint8_t flags = 0;
    // The fastest level: on a network a message is better sent soon than small.
    if (options.compress && worthCompressing(payload)) {
        std::string packed = zlib::compress(payload, 1);
        // The compressed form is kept only when smaller; otherwise the flag stays clear and both
        // lengths are equal, which readHeader demands of uncompressed frames.
        if (packed.size() < payload.size()) {
            payload = std::move(packed);
            flags |= flagCompressed;
        }
    }
    std::string out(headerSize, '\0');
    std::memcpy(out.data(), magic, 4);
    out[4] = static_cast<char>(version);
    out[5] = static_cast<char>(kind);
    out[6] = static_cast<char>(flags);
    put32(out, 7, static_cast<std::uint32_t>(payload.size()));
    put32(out, 11, static_cast<std::uint32_t>(inflated));
    out += payload;
    return out;
}

struct Header {
    std::uint8_t kind;
    std::uint8_t flags;
    std::uint32_t length;
    std::uint32_t inflated;
};

Header readHeader(std::string_view bytes, std::size_t maxBodySize) {
    if (bytes.size() < headerSize) throw WireError("Malformed message: truncated header");
    if (std::memcmp(bytes.data(), magic, 4) != 0)
        throw WireError("Malformed message: not a message of this protocol");
    if (static_cast<std::uint8_t>(bytes[4]) != version)
        throw WireError("Malformed message: unsupported version " +
                        std::to_string(static_cast<std::uint8_t>(bytes[4])));
    Header h{static_cast<std::uint8_t>(bytes[5]), static_cast<std::uint8_t>(bytes[6]), get32(bytes, 7),
             get32(bytes, 11)};
    if (h.kind != kindRequest && h.kind != kindResponse) throw WireError("Malformed message: unknown kind");
    if (h.flags & ~flagCompressed) throw WireError("Malformed message: unknown flags");
    // Both lengths are capped here, so the inflated size is bounded before any decompression
    // starts.
    if (h.length > maxBodySize || h.inflated > maxBodySize) throw WireError("Message too large");
    if (!(h.flags & flagCompressed) && h.length != h.inflated)
        throw WireError("Malformed message: lengths differ");
    return h;
}

std::string body(std::string_view bytes, std::uint8_t kind, std::size_t maxBodySize) {
    const Header h = readHeader(bytes, maxBodySize);
    if (h.kind != kind)
        throw WireError(kind == kindRequest ? "Malformed message: not a request"
                                            : "Malformed message: not a response");
    // Short frames and frames with extra bytes are both rejected; the frame must be exactly header
    // plus body length.
    if (bytes.size() != headerSize + h.length)
        throw WireError("Malformed message: the frame length does not match");
    const auto payload = bytes.substr(headerSize);
    if (!(h.flags & flagCompressed)) return std::string(payload);
    // Passing the declared size as the limit stops inflation as soon as output would exceed it;
    // the size check then rejects shorter output.
    auto inflated = zlib::decompress(payload, h.inflated);
    if (!inflated || inflated->size() != h.inflated)
        throw WireError("Malformed message: the compressed body is damaged");
    return std::move(*inflated);
}

} // namespace

void WireReader::fail(const std::string& what) const {
    throw WireError("Malformed message: " + what + " (at byte " + std::to_string(at_) + ")");
}

std::uint8_t WireReader::u8(const char* what) {
    if (at_ >= b_.size()) fail(std::string("truncated ") + what);
    return static_cast<std::uint8_t>(b_[at_++]);
}

// Seven bits per byte, lowest first, high bit meaning more follows: AC 02 gives 0x2C + (2 << 7) =
// 300. At shift 63 only one bit remains, so a larger byte fails, as does a tenth byte still
// flagged to continue.
std::uint64_t WireReader::varint(const char* what) {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const auto b = u8(what);
        if (shift == 63 && b > 1) fail(std::string("oversized number in ") + what);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
    fail(std::string("oversized number in ") + what);
}

std::int64_t WireReader::zigzag(const char* what) {
    const auto u = varint(what);
    // Undoes zigzag: 3 gives 1 ^ -1 = -2, 4 gives 2 ^ 0 = 2.
    return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
}

std::string WireReader::text(const char* what, std::uint64_t maxLength) {
    const auto n = varint(what);
    // Comparing with the bytes remaining, not at_ + n, keeps a huge length from wrapping around.
    if (n > b_.size() - at_ || n > maxLength) fail(std::string("length out of range in ") + what);
    std::string s(b_.substr(at_, static_cast<std::size_t>(n)));
    at_ += static_cast<std::size_t>(n);
    return s;
}

// Linear search; the first parameter with the name wins, and nullptr means none.
const WireValue* WireResponse::find(std::string_view name) const {
    for (const auto& r : results)
        if (r.name == name) return &r.value;
    return nullptr;
}

std::string encodeRequest(const WireRequest& r, const WireOptions& options) {
    checkName(r.library, "the library name");
    checkName(r.service, "the service name");
    checkName(r.operation, "the operation name");
    if (r.clientId.size() > maxClientId)
        throw WireError("Message not sent: the client identity is longer than 64 bytes");
    Out o;
    o.varint(r.requestId);
    o.text(r.clientId);
    o.text(r.library);
    o.text(r.service);
    o.text(r.operation);
    writeParams(o, r.params);
    return frame(kindRequest, o.take(), options);
}

std::string encodeResponse(const WireResponse& r, const WireOptions& options) {
    checkName(r.errorClass, "the error class");
    Out o;
    o.varint(r.requestId);
    // Outcome byte: 1 for results, 0 for an error; decodeResponse rejects any other value.
    o.u8(r.ok ? 1 : 0);
    if (r.ok) {
        writeParams(o, r.results);
    } else {
        o.zigzag(r.errorCode);
        o.text(r.errorClass);
        o.text(r.errorMessage);
    }
    return frame(kindResponse, o.take(), options);
}

WireRequest decodeRequest(std::string_view frameBytes, std::size_t maxBodySize) {
    const std::string b = body(frameBytes, kindRequest, maxBodySize);
    In in(b);
    WireRequest r;
    r.requestId = in.varint("request id");
    r.clientId = in.text("client identity", maxClientId);
    r.library = in.text("library", maxNameLength);
    r.service = in.text("service", maxNameLength);
    r.operation = in.text("operation", maxNameLength);
    r.params = readParams(in);
    // Leftover bytes mean the body does not match the request layout.
    if (!in.done()) in.fail("bytes after the parameters");
    return r;
}

WireResponse decodeResponse(std::string_view frameBytes, std::size_t maxBodySize) {
    const std::string b = body(frameBytes, kindResponse, maxBodySize);
    In in(b);
    WireResponse r;
    r.requestId = in.varint("request id");
    const auto ok = in.u8("outcome");
    if (ok > 1) in.fail("invalid outcome");
    r.ok = ok == 1;
    if (r.ok) {
        r.results = readParams(in);
    } else {
        const auto code = in.zigzag("error code");
        // Encoded from a 32-bit field, so a wider value is damage.
        if (code < INT32_MIN || code > INT32_MAX) in.fail("error code out of range");
        r.errorCode = static_cast<std::int32_t>(code);
        r.errorClass = in.text("error class", maxNameLength);
        r.errorMessage = in.text("error message");
    }
    if (!in.done()) in.fail("bytes after the response");
    return r;
}

std::optional<std::size_t> frameSize(std::string_view bytes, std::size_t maxBodySize) {
    if (bytes.empty()) return std::nullopt;
    if (bytes.size() < headerSize) {
        // What is there must still be the start of a frame.
        if (std::memcmp(bytes.data(), magic, std::min<std::size_t>(bytes.size(), 4)) != 0)
            throw WireError("Malformed message: not a message of this protocol");
        return std::nullopt;
    }
    // Known as soon as the header is complete, before the body arrives; the caller waits for this
    // many bytes before decoding.
    return headerSize + readHeader(bytes, maxBodySize).length;
}

} // namespace kivo
