// The server's frame reading: cutting a stream into frames and answering each frame through the service.
#include "common/zlib_codec.h"
#include "server/net/frame_handler.h"
#include "server/net/frame_splitter.h"
#include "server/service/kvt_service.h"
#include "server_frames.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::frameHeader;
using test::versionRequest;

// Drains the splitter: each next() call yields one whole frame, and an empty optional once no
// complete frame is buffered. A loop over it therefore collects every frame the appended bytes
// have finished so far.
std::vector<std::string> allFrames(FrameSplitter& splitter) {
    std::vector<std::string> frames;
    while (auto f = splitter.next())
        frames.push_back(std::move(*f));
    return frames;
}

TEST(FrameSplitter, CutsFramesHoweverTheBytesArrive) {
    const std::vector<std::string> frames = {versionRequest(1), versionRequest(2, true), versionRequest(3)};
    std::string stream;
    for (const auto& f : frames)
        stream += f;
    // Chunks of 1 and 2 bytes split even a header. Chunks of 15 and 16 land on either side of the
    // 15-byte prefix that RawConnection reads before it knows a frame's size. The last chunk size
    // is the whole stream in a single append.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{15},
                              std::size_t{16}, std::size_t{100}, stream.size()}) {
        SCOPED_TRACE(chunk);
        // The 1 << 20 limit lies far above these small frames, so this test checks only the
        // cutting.
        FrameSplitter splitter(1 << 20);
        std::vector<std::string> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            // substr clamps the last piece to what remains: with a chunk of 7, the final piece is
            // whatever is left after the last multiple of 7.
            splitter.append(std::string_view(stream).substr(at, chunk));
            // Frames are drained after every append. A frame spread over several chunks must
            // therefore come out once, in stream order, and only after its last byte has arrived.
            for (auto& f : allFrames(splitter))
                got.push_back(std::move(f));
        }
        EXPECT_EQ(got, frames);
        // No bytes of an unfinished frame may be left over once the whole stream has gone in.
        EXPECT_FALSE(splitter.partial());
    }
}

TEST(FrameSplitter, RefusesBytesThatCannotStartAFrame) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"another protocol", "GET /bin HTTP/1.1\r\n\r\n"},
        {"a partial header of another protocol", "KVX"},
        {"unknown version", "KVWM\x02" + frameHeader(1, 0, 0, 0).substr(5)},
        {"body above the limit", frameHeader(1, 0, 2048, 2048)},
        {"inflated size above the limit", frameHeader(1, 1, 10, 0xFFFFFFFF)},
        {"a valid frame, then garbage", versionRequest(1) + "garbage-garbage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body case announces 2048 bytes, which is over this limit of 1024.
        FrameSplitter splitter(1024);
        splitter.append(c.bytes);
        // The error can come on the first next() or only after a valid frame, as in the garbage
        // case, so the whole drain must throw.
        EXPECT_THROW(allFrames(splitter), WireError);
    }
}

class FrameHandler : public ::testing::Test {
protected:
    // Declared before store because members are initialised in declaration order, and the store's
    // file path is built from this directory.
    QTemporaryDir dir;
    SqliteStore store{(dir.path() + "/server.db").toStdString()};
    std::unique_ptr<KvtService> service;
    void SetUp() override {
        store.createSchema();
        service = std::make_unique<KvtService>(store);
    }
};

TEST_F(FrameHandler, AnswersARequestInItsCompression) {
    const auto answer = decodeResponse(answerFrame(*service, versionRequest(7), "test"));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.requestId, 7u);
    ASSERT_NE(answer.find("Result"), nullptr);
    EXPECT_GT(answer.find("Result")->number, 0);

    // A long, repetitive error message is worth compressing when the request was compressed.
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        // The run of 1000 'x' comes back inside the error message, which makes that answer long
        // and repetitive enough to be worth compressing.
        WireRequest r{9, std::string(32, 'c'), std::string(1000, 'x'), "rodmKVTApplServer", "Version", {}};
        WireOptions o;
        o.compress = compress;
        const std::string frame = answerFrame(*service, encodeRequest(r, o), "test");
        // The answer is compressed exactly when the request was.
        EXPECT_EQ(test::compressedFrame(frame), compress);
        const auto failed = decodeResponse(frame);
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.requestId, 9u);
        EXPECT_NE(failed.errorMessage.find(std::string(1000, 'x')), std::string::npos);
    }
}

TEST_F(FrameHandler, AnswersFramesItCannotReadWithAFailure) {
    // Eight MiB of zero bytes deflate to a small body. Below it is announced as 1 << 20 bytes when
    // inflated, which is far less than it really inflates to.
    const std::string bomb = zlib::compress(std::string(std::size_t{8} << 20, '\0'));
    const std::string version = versionRequest(1);
    struct Case {
        const char* name;
        std::string frame;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"another protocol", "GET /bin HTTP/1.1\r\n\r\n"},
        {"a response", encodeResponse(WireResponse{})},
        {"inflated size above the limit", frameHeader(1, 1, 10, 0xFFFFFFFF) + std::string(10, 'z')},
        {"inflates beyond the announced size",
         frameHeader(1, 1, static_cast<std::uint32_t>(bomb.size()), 1 << 20) + bomb},
        {"damaged compressed body", frameHeader(1, 1, 8, 100) + "xxxxxxxx"},
        {"truncated body", version.substr(0, version.size() - 3)},
        {"bytes after the frame", version + "zz"},
    };
    // For every unreadable frame, answerFrame must not throw. It must answer with a failure of
    // class EKTCError, request id 0 and a non-empty message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WireResponse answer;
        ASSERT_NO_THROW(answer =
                            decodeResponse(answerFrame(*service, c.frame, "test", std::size_t{4} << 20)));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.errorClass, "EKTCError");
        EXPECT_EQ(answer.requestId, 0u);
        EXPECT_FALSE(answer.errorMessage.empty());
    }
}

} // namespace
} // namespace kivo
