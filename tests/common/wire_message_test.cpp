/*
 * Round-trips requests and responses through the wire encoder and decoder, with and without
 * compression, and checks the frame header, the size limits and damaged frames. sampleRequest
 * builds one request that most tests start from, changing one field at a time. frameSize reads
 * only the header and gives no size until enough bytes have arrived. decodeRequest and
 * decodeResponse take a whole frame and throw WireError for anything they refuse.
 */
#include "common/wire_message.h"

#include <gtest/gtest.h>
#include <random>

namespace kivo {
namespace {

WireRequest sampleRequest() {
    WireRequest r;
    r.requestId = 77;
    r.clientId = "0123456789abcdef0123456789abcdef";
    r.library = "roKVTApplServerLibrary";
    r.service = "rodmKVTApplServer";
    r.operation = "CreateKDB";
    // The parameters cover each kind of value: a negative int64, non-ASCII UTF-8 text, binary
    // bytes with a zero inside (hence the explicit length 7), and an integer at INT32_MIN.
    r.params = {{"KDBNr", WireValue::int64(12)},
                {"Originator", WireValue::int64(-3)},
                {"Name", WireValue::string("Qualität & Prüfung")},
                {"UserData", WireValue::binary(std::string("KVPK\0\x01\xff", 7))},
                {"Role", WireValue::integer(INT32_MIN)}};
    return r;
}

TEST(WireMessage, RequestsAndResponsesRoundTripWithAndWithoutCompression) {
    for (bool compress : {false, true}) {
        WireOptions options;
        options.compress = compress;
        const auto request = sampleRequest();
        EXPECT_EQ(decodeRequest(encodeRequest(request, options)), request);

        WireResponse ok;
        ok.requestId = 77;
        ok.results = {{"Success", WireValue::integer(0)},
                      {"Result", WireValue::string(std::string(100000, 'x'))}};
        const std::string frame = encodeResponse(ok, options);
        EXPECT_EQ(decodeResponse(frame), ok);
        if (compress) {
            EXPECT_LT(frame.size(), 1000u);
        }
        ASSERT_NE(decodeResponse(frame).find("Success"), nullptr);
        EXPECT_EQ(decodeResponse(frame).find("Missing"), nullptr);

        WireResponse failed;
        failed.requestId = 78;
        failed.ok = false;
        failed.errorCode = 403;
        failed.errorClass = "EKTCError";
        failed.errorMessage = "Insufficient rights for this action.";
        EXPECT_EQ(decodeResponse(encodeResponse(failed, options)), failed);
    }
}

TEST(WireMessage, AStreamReaderLearnsTheFrameSizeFromTheHeader) {
    const std::string frame = encodeRequest(sampleRequest());
    // Up to 14 bytes give no size yet, and the full frame gives its own length. A header that is
    // no frame at all throws rather than waiting for more bytes.
    for (std::size_t n = 0; n < 15; ++n)
        EXPECT_FALSE(frameSize(std::string_view(frame).substr(0, n))) << n;
    EXPECT_EQ(frameSize(frame), frame.size());
    EXPECT_THROW(frameSize("HTTP/1.1 200"), WireError);
}

TEST(WireMessage, WhatTheReaderWouldRefuseIsNeverSent) {
    auto request = sampleRequest();
    request.clientId = std::string(65, 'c');
    EXPECT_THROW(encodeRequest(request), WireError);
    request = sampleRequest();
    request.operation = std::string(2000, 'o');
    EXPECT_THROW(encodeRequest(request), WireError);
    request = sampleRequest();
    // 1 << 40 is 1099511627776, which the encoder refuses for an Integer, while the sample's
    // INT32_MIN passes.
    request.params.push_back({"Big", WireValue{WireType::Integer, std::int64_t{1} << 40, {}}});
    EXPECT_THROW(encodeRequest(request), WireError);
    EXPECT_FALSE(frameSize(std::string_view()));
}

TEST(WireMessage, BytesAfterTheCompressedBodyAreDamage) {
    WireOptions options;
    options.compress = true;
    WireResponse r;
    r.results = {{"Data", WireValue::binary(std::string(4000, 'a'))}};
    std::string frame = encodeResponse(r, options);
    frame += "GARBAGE";
    // The length field at bytes 7 to 10, least significant byte first, is set to the frame size
    // minus the 15-byte header. The frame is then complete, and only the bytes after the
    // compressed body are wrong.
    const auto length = static_cast<std::uint32_t>(frame.size() - 15);
    for (int i = 0; i < 4; ++i)
        frame[7 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    EXPECT_THROW(decodeResponse(frame), WireError);
}

TEST(WireMessage, ARequestIsNoResponseAndTheOtherWayRound) {
    EXPECT_THROW(decodeResponse(encodeRequest(sampleRequest())), WireError);
    EXPECT_THROW(decodeRequest(encodeResponse(WireResponse{})), WireError);
}

TEST(WireMessage, BodiesAboveTheLimitAreRefusedAlsoWhenTheyInflate) {
    WireResponse big;
    big.results = {{"Data", WireValue::binary(std::string(1 << 20, '\0'))}};
    WireOptions options;
    options.compress = true;
    const std::string frame = encodeResponse(big, options);
    EXPECT_LT(frame.size(), 8192u); // a megabyte of zeros packs small
    // The limit counts inflated bytes: 64 KiB refuses the megabyte although the frame is under 8
    // KiB, and 2 << 20, that is 2 MiB, admits it.
    EXPECT_THROW(decodeResponse(frame, 64 * 1024), WireError);
    EXPECT_NO_THROW(decodeResponse(frame, 2 << 20));

    // A header that lies about the inflated size cannot make the reader inflate more.
    std::string lying = frame;
    lying[11] = 1, lying[12] = 0, lying[13] = 0, lying[14] = 0; // claims 1 byte inflated
    EXPECT_THROW(decodeResponse(lying), WireError);
}

TEST(WireMessage, DamagedFramesAreRefusedAndNeverCrash) {
    for (bool compress : {false, true}) {
        WireOptions options;
        options.compress = compress;
        const std::string frame = encodeRequest(sampleRequest(), options);
        for (std::size_t n = 0; n < frame.size(); ++n)
            EXPECT_THROW(decodeRequest(frame.substr(0, n)), WireError) << "truncated at " << n;
        EXPECT_THROW(decodeRequest(frame + "x"), WireError);
        // A fixed seed repeats the same 3000 single-byte changes on each run. A change may be
        // accepted or refused, but only WireError may escape, so any other exception or a crash
        // fails the test.
        std::mt19937 rng(9);
        for (int k = 0; k < 3000; ++k) {
            std::string bad = frame;
            bad[rng() % bad.size()] = static_cast<char>(rng());
            try {
                decodeRequest(bad);
            } catch (const WireError&) {
            }
        }
    }
}

} // namespace
} // namespace kivo
