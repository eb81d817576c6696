/*
 * Tests ServiceProxy against FakeServer, an in-memory Transport. Each proxy call is encoded into a
 * frame; FakeServer decodes it, keeps the WireRequest, builds a reply from its answer function and
 * encodes that back. The tests check operation names and parameter order, each proxy's client
 * identity, and how results and out parameters are read. They also cover the fallback values some
 * calls return on failure, refused-row encoding, refusal of numbers over 32 bits, and formatting
 * and parsing of rights lists.
 */
#include "client/app/exception_monitor.h"
#include "client/app/kivo_exceptions.h"
#include "client/team/service_proxy.h"

#include <functional>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Answers each request with what the test sets, and keeps the requests.
struct FakeServer : Transport {
    std::vector<WireRequest> requests;
    std::function<WireResponse(const WireRequest&)> answer = [](const WireRequest&) {
        return WireResponse{};
    };
    bool unreachable = false;
    std::string roundTrip(const std::string& frame) override {
        // Throws before decoding, so an unreachable call leaves requests untouched and the proxy
        // sees a transport failure rather than an error reply.
        if (unreachable) throw EKTCError("connection refused");
        requests.push_back(decodeRequest(frame));
        WireResponse r = answer(requests.back());
        // Whatever answer returns, the reply carries the ID of the request it answers.
        r.requestId = requests.back().requestId;
        return encodeResponse(r);
    }
};

// Wraps one value under the "Result" key, the shape of reply that most single-value operations
// read.
WireResponse result(WireValue v) {
    WireResponse r;
    r.results = {{"Result", std::move(v)}};
    return r;
}

TEST(ServiceProxy, EveryOperationSendsItsNameAndParametersInOrder) {
    FakeServer server;
    ServiceProxy proxy(server);
    struct Case {
        std::function<void()> call;
        const char* operation;
        std::vector<WireParam> params;
    };
    // Each case pairs a call with the exact operation name and parameter list expected; the
    // comparison at the end of the loop is order-sensitive, so swapped parameters fail.
    const std::vector<Case> cases = {
        {[&] { proxy.logIn("anna", "pw", "KIVOUSER"); },
         "LogIn",
         {{"UserName", WireValue::string("anna")},
          {"Password", WireValue::string("pw")},
          {"Role", WireValue::string("KIVOUSER")}}},
        {[&] { proxy.passUserData("packet"); }, "PassUserData", {{"UserData", WireValue::binary("packet")}}},
        {[&] { proxy.commit(); }, "commit", {}},
        {[&] { proxy.lockTree(); }, "LockTree", {}},
        {[&] { proxy.createKdb(7, 3, "Neu"); },
         "CreateKDB",
         {{"KDBNr", WireValue::int64(7)},
          {"Originator", WireValue::int64(3)},
          {"Name", WireValue::string("Neu")}}},
        {[&] { proxy.deleteKdb(7); }, "DeleteKDB", {{"KDBNr", WireValue::int64(7)}}},
        {[&] { proxy.assoKdb(8); }, "AssoKDB", {{"KDBNr", WireValue::int64(8)}}},
        {[&] { proxy.changeKdbNr(9); }, "ChangeKDBNr", {{"KDBNr", WireValue::int64(9)}}},
        {[&] { proxy.setOffline("0;2;3;2"); }, "SetOffline", {{"OfflineKDBs", WireValue::string("0;2;3;2")}}},
        {[&] { proxy.relOfflineSession(41); }, "RelOfflineSession", {{"aSID", WireValue::int64(41)}}},
        {[&] { proxy.relRecordLog(40); }, "RelRecordLog", {{"Value", WireValue::int64(40)}}},
        {[&] { proxy.setOnline(); }, "SetOnline", {}},
        {[&] { proxy.destroyDataModule(); }, "DestroyDataModule", {}},
    };
    for (const auto& c : cases) {
        c.call();
        // Stops the test if a call sent nothing, since back() on an empty vector would be
        // undefined.
        ASSERT_FALSE(server.requests.empty());
        const auto& r = server.requests.back();
        EXPECT_EQ(r.library, "roKVTApplServerLibrary");
        EXPECT_EQ(r.service, "rodmKVTApplServer");
        EXPECT_EQ(r.operation, c.operation);
        EXPECT_EQ(r.params, c.params) << c.operation;
    }
}

TEST(ServiceProxy, EveryCallCarriesTheProxysOwnRandomClientIdentity) {
    FakeServer server;
    ServiceProxy first(server), second(server);
    first.commit();
    first.lockTree();
    second.commit();
    ASSERT_EQ(server.requests.size(), 3u);
    // The identity is 32 characters; the first two requests share the first proxy's identity and
    // the third carries the second proxy's different one.
    EXPECT_EQ(first.clientId().size(), 32u);
    EXPECT_EQ(server.requests[0].clientId, first.clientId());
    EXPECT_EQ(server.requests[1].clientId, first.clientId());
    EXPECT_EQ(server.requests[2].clientId, second.clientId());
    EXPECT_NE(first.clientId(), second.clientId());
    // The identity counts as secret text: redact replaces it, so "id " followed by the ID becomes
    // "id ***".
    EXPECT_EQ(secrets::redact("id " + first.clientId()), "id ***");
}

TEST(ServiceProxy, ResultsAndOutParametersAreRead) {
    FakeServer server;
    ServiceProxy proxy(server);
    // Every operation not named here is answered with integer 2, which is why the last five calls
    // all expect 2.
    server.answer = [](const WireRequest& r) {
        if (r.operation == "ChangePWD") {
            WireResponse w;
            w.results = {{"Success", WireValue::integer(0)}};
            return w;
        }
        if (r.operation == "GetPrivilegs") {
            WireResponse w;
            w.results = {{"Privilegs", WireValue::integer(3)}};
            return w;
        }
        // Parsed leniently: the space and the quotes around 5 are accepted, giving pairs (0,4),
        // (3,2), (5,1); the trailing 9 has no partner and is dropped.
        if (r.operation == "GetAllPrivilegs") return result(WireValue::string("0;4 3;2;\"5\";1;9"));
        if (r.operation == "Version") return result(WireValue::int64(20201));
        return result(WireValue::integer(2));
    };
    EXPECT_EQ(proxy.changePwd("a", "b"), 0);
    EXPECT_EQ(proxy.getPrivilegs(3), 3);
    EXPECT_EQ(proxy.getAllPrivilegs(), (RightsList{{0, 4}, {3, 2}, {5, 1}}));
    EXPECT_EQ(proxy.version(), 20201);
    EXPECT_EQ(proxy.dbConnected(), 2);
    EXPECT_EQ(proxy.sessionId(), 2);
    EXPECT_EQ(proxy.keepAlive(), 2);
    EXPECT_EQ(proxy.treeState(), 2);
    EXPECT_EQ(proxy.catalogueInUse(3), 2);
}

TEST(ServiceProxy, SomeOperationsAnswerAValueWhenTheyFail) {
    FakeServer server;
    ServiceProxy proxy(server);
    // Runs once with the transport throwing and once with an error reply; each fallback value must
    // be the same either way.
    for (bool unreachable : {true, false}) {
        server.unreachable = unreachable;
        server.answer = [](const WireRequest&) {
            WireResponse w;
            w.ok = false;
            w.errorClass = "EKTCError";
            w.errorMessage = "session lost";
            return w;
        };
        EXPECT_EQ(proxy.catalogueInUse(3), 0);
        EXPECT_EQ(proxy.kdbIsDeletable(), 1); // a catalogue is never deletable on no answer
        EXPECT_EQ(proxy.treeState(), -3);
        EXPECT_EQ(proxy.version(), 0);
        EXPECT_NO_THROW(proxy.destroyDataModule());
        EXPECT_THROW(proxy.keepAlive(), EKTCError);
        EXPECT_THROW(proxy.logIn("a", "b", "KIVOUSER"), EKTCError);
    }
    // After the loop the server is reachable, so commit gets the error reply and must rethrow it
    // with the server's message.
    try {
        proxy.commit();
        FAIL();
    } catch (const EKTCError& e) {
        EXPECT_STREQ(e.what(), "session lost");
    }
}

TEST(ServiceProxy, DataProvidersDeliverPacketsAndRefusedRows) {
    FakeServer server;
    ServiceProxy proxy(server);
    // GetRecords echoes its first parameter into the packet; ApplyUpdates gets a reply with 2
    // failures, two refused rows and RolledBack set.
    server.answer = [](const WireRequest& r) {
        if (r.operation == "GetRecords")
            return result(WireValue::binary("packet of " + r.params[0].value.bytes));
        WireResponse w;
        w.results = {
            {"Result", WireValue::integer(2)},
            {"Errors", WireValue::binary(encodeRefusedRows({{4, 17, "locked", {}}, {9, 3, "gone", "row"}}))},
            {"RolledBack", WireValue::integer(1)}};
        return w;
    };
    EXPECT_EQ(proxy.getRecords("dspRecord"), "packet of dspRecord");
    const auto applied = proxy.applyUpdates("dspRecord", "delta", -1);
    EXPECT_EQ(applied.failed, 2);
    ASSERT_EQ(applied.refused.size(), 2u);
    EXPECT_EQ(applied.refused[0].row, 4);
    EXPECT_EQ(applied.refused[1].message, "gone");
    EXPECT_EQ(applied.refused[1].currentRow, "row");
    EXPECT_TRUE(applied.rolledBack);
    // MaxErrors travels as a plain integer and is the third parameter, after the provider name and
    // the delta.
    EXPECT_EQ(server.requests.back().params[2], (WireParam{"MaxErrors", WireValue::integer(-1)}));
}

TEST(ServiceProxy, ManyRefusedRowsTravelWhole) {
    std::vector<RefusedRow> rows;
    // 5000 rows check that counts and lengths survive encoding; the malformed frame below must
    // raise WireError rather than yield partial rows.
    for (int i = 0; i < 5000; ++i)
        rows.push_back({i, -i, "row " + std::to_string(i), {}});
    const auto back = decodeRefusedRows(encodeRefusedRows(rows));
    ASSERT_EQ(back.size(), rows.size());
    EXPECT_EQ(back.back().message, "row 4999");
    EXPECT_THROW(decodeRefusedRows("\x05garbage"), WireError);
}

TEST(ServiceProxy, NumbersBeyond32BitsAreRefusedNotCut) {
    FakeServer server;
    ServiceProxy proxy(server);
    // A result of 2^40 does not fit in 32 bits; sessionId must throw instead of truncating.
    server.answer = [](const WireRequest&) { return result(WireValue::int64(std::int64_t{1} << 40)); };
    EXPECT_THROW(proxy.sessionId(), EKTCError);
}

TEST(RightsLists, AreWrittenWithSemicolonsAndReadLeniently) {
    EXPECT_EQ(formatRightsList({{0, 4}, {3, 2}}), "0;4;3;2");
    EXPECT_EQ(formatRightsList({}), "");
    struct Case {
        const char* text;
        RightsList rights;
    };
    // The cases show repeated or space separators collapsing, quotes stripped, an odd trailing
    // number dropped, and parsing stopping at "x" while keeping the pairs before it.
    for (const auto& c :
         {Case{"0;4;3;2", {{0, 4}, {3, 2}}}, Case{"0 4  3;;2", {{0, 4}, {3, 2}}},
          Case{"\"0\";\"-1\"", {{0, -1}}}, Case{"0;4;3", {{0, 4}}}, Case{"", {}}, Case{"0;4;x;2", {{0, 4}}}})
        EXPECT_EQ(parseRightsList(c.text), c.rights) << c.text;
}

} // namespace
} // namespace kivo
