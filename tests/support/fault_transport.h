#pragma once

// A transport that injects the faults a real network and a real server have: a call that fails before it
// is sent, an answer lost after the server applied the call, a call sent twice, a delayed call, and a
// dropped connection. Faults are armed per operation ("" for any) and fire once each.
#include "client/app/kivo_exceptions.h"
#include "client/team/service_proxy.h"
#include "common/wire_message.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace kivo::testing {

enum class Fault { FailBeforeSending, LoseAnswer, Duplicate, Delay };

struct FaultLog {
    std::map<Fault, int> injected;
    int calls = 0;
    bool connectionDropped = false; // every call fails until healed
    std::multimap<std::string, Fault> armed;
    std::chrono::milliseconds delay{50};

    void arm(Fault fault, const std::string& operation = "") { armed.emplace(operation, fault); }
    int total() const {
        int n = 0;
        for (const auto& [fault, count] : injected)
            n += count;
        return n;
    }
};

class FaultTransport : public Transport {
public:
    FaultTransport(std::unique_ptr<Transport> inner, FaultLog& log) : inner_(std::move(inner)), log_(log) {}

    std::string roundTrip(const std::string& frame) override {
        ++log_.calls;
        if (log_.connectionDropped) throw EKTCError("Connection refused (fault injected)");
        const std::string operation = decodeRequest(frame).operation;
        const auto fault = take(operation);
        if (!fault) return inner_->roundTrip(frame);
        ++log_.injected[*fault];
        switch (*fault) {
        case Fault::FailBeforeSending:
            throw EKTCError("Connection reset before " + operation + " was sent (fault injected)");
        case Fault::LoseAnswer:
            inner_->roundTrip(frame);
            throw EKTCError("Connection reset after " + operation + " was sent (fault injected)");
        case Fault::Duplicate:
            inner_->roundTrip(frame);
            return inner_->roundTrip(frame);
        case Fault::Delay:
            std::this_thread::sleep_for(log_.delay);
            return inner_->roundTrip(frame);
        }
        return inner_->roundTrip(frame);
    }

private:
    std::optional<Fault> take(const std::string& operation) {
        for (const std::string& key : {operation, std::string()}) {
            const auto it = log_.armed.find(key);
            if (it == log_.armed.end()) continue;
            const Fault fault = it->second;
            log_.armed.erase(it);
            return fault;
        }
        return std::nullopt;
    }

    std::unique_ptr<Transport> inner_;
    FaultLog& log_;
};

} // namespace kivo::testing
