#pragma once

// A real kivo-server process on a loopback port over a temporary database, called through the client's
// HTTP channel and service proxy.
#include "client/team/http_transport.h"
#include "client/team/service_proxy.h"
#include "common/dataset.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace kivo::testing {

// The people of the test database: anna and bert may change everything of catalogue 3, carl may read it;
// nobody but anna may open catalogue 4.
inline constexpr int anna = 1, bert = 2, carl = 3;
inline const char* const password = "geheim";

// A client: its channel can be pointed at a restarted server while the proxy (and its identity) stays.
struct Client : Transport {
    explicit Client(const HttpSettings& settings)
        : http(std::make_unique<HttpTransport>(settings)), proxy(*this) {}
    std::string roundTrip(const std::string& frame) override { return http->roundTrip(frame); }
    void reconnect(const HttpSettings& settings) { http = std::make_unique<HttpTransport>(settings); }
    std::unique_ptr<HttpTransport> http;
    ServiceProxy proxy;
};

class ServerFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string database;
    QProcess server;
    std::string url;
    QStringList extraArguments; // for the next start()

    void SetUp() override;
    void TearDown() override;
    void start(int port = 0); // 0: any free port
    // The server's peak resident memory so far, in KiB (VmHWM).
    long peakMemoryKiB() const;
    int port() const;
    void stop();                                                        // as a service manager stops it
    void kill9();                                                       // as a crash does
    void setSetting(const std::string& name, const std::string& value); // read when the server starts
    // Gives the user other rights on a catalogue; the server reads them at the user's next login.
    void setRights(int user, int kdb, int rights);

    HttpSettings settings() const;
    std::unique_ptr<Client> client() const;
    // A client logged in (its login result checked) with catalogue kdb open.
    std::unique_ptr<Client> loggedIn(const std::string& user, int kdb = 3) const;
};

// The one-row identity packet PassUserData carries.
std::string identityPacket(int kdb, int userId = 99, int lastSessionId = -1, int clientVersion = 20201);
// Opens catalogue kdb for the proxy's session and answers the rights it got.
int openCatalogue(ServiceProxy& proxy, int kdb);
// The rows a provider delivers, in a dataset of the named catalogue table.
std::unique_ptr<Dataset> fetch(ServiceProxy& proxy, const char* provider);
// Every logged version of the record, values included.
std::unique_ptr<Dataset> versionsOf(ServiceProxy& proxy, std::int64_t recordId);
// The rows of a packet the provider delivered.
std::unique_ptr<Dataset> readRows(const char* provider, const std::string& packet);
// The pending changes of a dataset as the change packet an apply sends.
std::string changePacket(const Dataset& ds);
// Appends a status row of catalogue 3 whose identity says it is the user's status of that number.
void appendStatus(Dataset& statuses, int user, int number, const std::string& name);
// Moves the dataset to the row whose ID is id (fails the test when there is none).
void locate(Dataset& ds, std::int64_t id);

} // namespace kivo::testing
