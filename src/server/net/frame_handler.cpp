/*
 * Turns one request frame into one response frame: the frame is decoded within the body limit,
 * handled by the service, and encoded back with compression only if the request's flag byte asked
 * for it. Any exception is turned into a failure response that carries the request id once it is
 * known.
 */
#include "server/net/frame_handler.h"

#include "common/wire_message.h"
#include "server/service/kvt_service.h"
#include "server/service/security_log.h"

namespace kivo {
namespace {

// The byte offset of the flags in a frame. It is read only after decodeRequest has accepted the
// frame.
constexpr std::size_t flagsAt = 6;
constexpr unsigned char compressedFlag = 1;

WireResponse failure(const std::string& message) {
    WireResponse r;
    r.ok = false;
    r.errorCode = -1;
    r.errorClass = "EKTCError";
    r.errorMessage = message;
    return r;
}

} // namespace

std::string failureFrame(const std::string& message) {
    return encodeResponse(failure(message));
}

std::string answerFrame(KvtService& service, std::string_view requestFrame, const std::string& source,
                        std::size_t maxBodySize) {
    WireOptions options;
    // Stays 0 until decoding succeeds, so a frame that cannot be read is answered with request id
    // 0.
    std::uint64_t requestId = 0;
    try {
        WireRequest request;
        try {
            request = decodeRequest(requestFrame, maxBodySize);
        } catch (const std::exception& e) {
            SecurityLog::server().write("malformed", {{"source", source}, {"why", e.what()}});
            // Only decode failures are logged; rethrowing lets the outer handler build the failure
            // answer.
            throw;
        }
        requestId = request.requestId;
        options.compress = static_cast<unsigned char>(requestFrame[flagsAt]) & compressedFlag;
        WireResponse response = service.handle(request, source);
        response.requestId = request.requestId; // whatever the service made of it, this is its answer
        return encodeResponse(response, options);
    } catch (const std::exception& e) {
        WireResponse failed = failure(e.what());
        failed.requestId = requestId;
        // options may still ask for compression. If even this encoding throws, failureFrame
        // answers uncompressed, with id 0.
        try {
            return encodeResponse(failed, options);
        } catch (const std::exception&) {
            return failureFrame("The answer cannot be sent");
        }
    } catch (...) {
        WireResponse failed = failure("The request cannot be answered");
        failed.requestId = requestId;
        return encodeResponse(failed, options);
    }
}

} // namespace kivo
