#pragma once

// The team data module against a real server on loopback: modules for several users, each with settings
// and a cache of its own, over a channel that counts provider reads and can inject faults.
#include "../../server/server_fixture.h"
#include "../../support/fake_platform.h"
#include "../../support/fault_transport.h"
#include "../../support/qt_client.h"
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/platform.h"
#include "client/app/settings_store.h"
#include "client/app/timer.h"
#include "client/mainwindow/catalogue_save.h"
#include "client/mainwindow/catalogue_switch.h"
#include "client/mainwindow/tree_change_countdown.h"
#include "client/team/dm_team.h"
#include "client/team/team_combined_catalogues.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "client/tree/tree_table.h"
#include "common/catalogue_schema.h"
#include "common/value.h"
#include "server/storage/sqlite_store.h"

#include <filesystem>

namespace kivo::testing {

// Counts the provider reads (whole or changes) per provider, on the way to the real channel.
struct Counting : Transport {
    explicit Counting(std::unique_ptr<Transport> inner, std::map<std::string, int>& reads)
        : inner_(std::move(inner)), reads_(reads) {}
    std::string roundTrip(const std::string& frame) override {
        const auto request = decodeRequest(frame);
        if (request.operation == "GetRecords" || request.operation == "GetChanges")
            ++reads_[request.params.at(0).value.bytes];
        if (request.operation == "GetChanges") ++reads_["changes"];
        if (request.operation == "GetRecords") ++reads_["whole " + request.params.at(0).value.bytes];
        if (request.operation == "commit") ++reads_["commit"];
        return inner_->roundTrip(frame);
    }
    std::unique_ptr<Transport> inner_;
    std::map<std::string, int>& reads_;
};

struct Prompt : ReconcilePrompt {
    std::vector<ReconcileError> asked;
    ReconcileAction answer = ReconcileAction::Cancel;
    std::optional<ReconcileAction> ask(Dataset&, ReconcileError& error) override {
        asked.push_back(error);
        return answer;
    }
};

class TeamModule : public ServerFixture {
protected:
    QTemporaryDir clientDir;
    ManualTimers timers;
    ShownBoxes feedback;
    ExceptionMonitor monitor{&feedback};
    std::vector<std::string>& shown = feedback.boxes;
    std::map<std::string, int> reads;
    FaultLog faults;

    std::unique_ptr<SettingsStore> settingsFor(const std::string& name) {
        const std::string folder = (clientDir.path() + "/").toStdString() + name;
        return clientSettings(folder + ".ini", folder, port());
    }
    std::unique_ptr<DmTeam> module(SettingsStore& s, const std::string& user) {
        auto dm = std::make_unique<DmTeam>(
            s, timers,
            [this](const ConnectionPlan& plan, const ChannelSettings& c) -> std::unique_ptr<Transport> {
                return std::make_unique<FaultTransport>(
                    std::make_unique<Counting>(makeTransport(plan, c), reads), faults);
            });
        EXPECT_TRUE(dm->openCache());
        dm->applySettings();
        dm->setCredentials(user, password);
        return dm;
    }
    // bert saves one field of a record of catalogue 3 (the first record when id is 0) in a session of his
    // own.
    void saveAsBert(std::int32_t id, const char* field, const std::string& value) {
        auto bertSettings = settingsFor("bert");
        auto other = module(*bertSettings, "bert");
        ASSERT_TRUE(other->startOnline());
        ASSERT_TRUE(other->openCatalogue(3));
        Dataset& records = *other->tables().cdsRecord;
        if (id == 0)
            records.first();
        else
            ASSERT_TRUE(other->locateRecordByNumber(id));
        records.edit();
        records.setValue(field, value);
        records.post();
        ASSERT_EQ(other->applyPendingUpdates(false), 0);
    }
};

} // namespace kivo::testing
