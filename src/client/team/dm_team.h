#pragma once

#include "client/app/language.h"
#include "client/data/catalogue_tables.h"
#include "client/data/dm_base_kivo.h"
#include "client/data/tree_rows.h"
#include "client/offline/kivo_cache.h"
#include "client/team/kdb_states.h"
#include "client/team/team_connection.h"
#include "client/team/team_session.h"
#include "common/apply_result.h"
#include "common/dataset.h"
#include "common/privilege.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>

namespace kivo {

class SettingsStore;
class Timer;
class TimerFactory;

// The one list of catalogue states of the program.
KdbStates& kdbStates();

// What the reconcile dialog is asked when a change the server refused needs the user's decision.
class ReconcilePrompt {
public:
    virtual ~ReconcilePrompt() = default;
    // Answers the action, or nothing when the dialog was closed other than with OK (then: Abort). For
    // Correct the handler fills error.corrections.
    virtual std::optional<ReconcileAction> ask(Dataset& table, ReconcileError& error) = 0;
};

// The team data module: owns the catalogue tables, the server connection and the cache, and holds the
// session. It takes the client online and offline, loads catalogues from the cache or the server, and
// sends the logged changes back in an order that keeps the links between the tables intact.
class DmTeam : public DmBaseKivo, public CacheHost {
public:
    DmTeam(SettingsStore& settings, TimerFactory& timers,
           TeamConnection::TransportFactory transports = makeTransport);
    ~DmTeam() override;
    DmTeam(const DmTeam&) = delete;
    DmTeam& operator=(const DmTeam&) = delete;

    Dataset& linkTable() override { return *tables_.cdsAttach; }
    Dataset& attachmentTable() override { return *tables_.cdsAttachment; }
    Dataset& recordTable() override { return *tables_.cdsRecord; }
    Dataset& statusTable() override { return *tables_.cdsStatus; }
    Dataset& treeTable() override { return *tables_.cdsTree; }
    Dataset& pathTable() override { return *tables_.cdsPath; }

    CatalogueTables& tables() { return tables_; }
    // The tree writer's row operations on cdsTree; new rows carry the session's user.
    TreeRowWriter& treeRows() { return treeRows_; }
    TeamConnection& connection() { return connection_; }
    KivoCache* cache() { return cache_.get(); }
    // The session as the module keeps it: others read it and say what they want through the calls below;
    // only the module's own steps change it.
    const TeamSessionState& session() const { return session_.state(); }
    // The credentials the next login uses (the login dialog, the change-password dialog).
    void setCredentials(std::string userName, std::string password) {
        session_.setCredentials(std::move(userName), std::move(password));
    }
    void setPassword(std::string password) { session_.setPassword(std::move(password)); }
    void setUserName(std::string userName) { session_.setUserName(std::move(userName)); }
    // The next start comes from an offline period: the login tells the server it is back (SetOnline).
    void startFromOfflinePeriod() { session_.startFromOfflinePeriod(); }
    // A new login attempt: no result of an earlier one decides how it fails.
    void forgetLastResult() { session_.forgetLastResult(); }
    // The window has taken the lost server in hand: the failed reconnect is no longer news.
    void acknowledgeFailedReconnect() { session_.acknowledgeFailedReconnect(); }
    Timer& watchdog() { return session_.watchdog(); }
    void setReconcilePrompt(ReconcilePrompt* prompt) { prompt_ = prompt; }
    void setSecretStore(const SecretStore* secrets) { secrets_ = secrets; }

    // ---- start-up: the cache (false when none can be made: the program ends) and the settings
    bool openCache();
    void closeCache() { cache_.reset(); } // lets the file go, committed
    void applySettings();

    // ---- session
    bool startOnline();
    void switchOnline(bool want);
    void setOnlineState(bool want);
    bool startOffline();
    void goOffline(const std::string& rightsList);
    void forceOffline();
    void dropConnection();
    void disconnect();
    void loadRights(bool forceServer);
    void setRightsFromList(const std::string& rightsList, bool reset) override;
    int queryRights(int kdb);
    int rightsOf(int kdb) override { return kdbStates().rightsOf(kdb); }
    void changePassword(const std::string& newPassword);
    void watchdogTick();
    bool reconnect();

    // ---- catalogues
    int currentCatalogue() const;
    int userId() const;
    void resetSessionIdentity(int user, int kdb);
    void setCurrentCatalogue(int kdb);
    void openOrRefresh(Dataset& table);
    void openAllTables();
    // How a view was loaded: Cached when its tables are (now) the cache's copy, or a combined view was
    // refreshed from the server; Uncached when they could not be cached.
    enum class ViewLoad { Uncached, Cached };
    // tablesCurrent: the catalogue's tables hold its rows already (a save just sent their changes): they
    // are brought up to date by the server's deltas, with the cached copy, instead of read again.
    ViewLoad refreshFromCacheOrServer(bool tablesCurrent = false);
    bool openCatalogue(int kdb);
    bool openCatalogueOnline(int kdb) override;
    bool reopenCatalogue(int kdb);
    // Combined views: several catalogues shown as one; numbers of 0 or less are taken from the cache.
    int loadCombinedList(const std::vector<int>& list);
    void openFirstOfCombined(int kdb);
    int addToCombined(int kdb);
    bool loadCombined();
    void removeDuplicatesAll();
    void saveAndReload();
    std::string kdbName();
    std::string catalogueMessage();
    bool cacheIsClean(int kdb);
    void cacheCatalogue(int kdb);
    bool hasPendingChanges() const;
    int pendingChangeCount() const;
    int queryTreeState();
    bool treeChangeAllowed() const { return tree_lock::mayChange(session().treeStateValue); }
    bool lockTreeForChange();
    bool recordChangedByOthers();
    // Every record the conflict rule applies to: at least two logged versions, one of another session.
    std::unordered_set<std::int64_t> recordsChangedByOthers();
    // Brings every logged version of the catalogue's records with history into the record log, values and
    // memos included (the log otherwise holds a summary). Nothing is fetched while the log holds pending
    // changes. Answers the number of log rows of the catalogue.
    int loadRecordVersions(int kdb);
    std::int64_t serverVersion() override;
    // The server program's version; empty offline or when the server does not say.
    std::string serverProductVersion();
    int createServerCatalogue(const std::string& name, int kdb);
    // Whether the user may replace the catalogue's content: structure rights, and nobody else in it or
    // holding it offline.
    bool catalogueFreeForReplace(int kdb);
    void deleteServerCatalogue(int kdb);
    bool catalogueInUse(int kdb);
    // Whether the server lets this session delete the catalogue (the list must hold more than one).
    bool kdbDeletable(int kdb);
    int highestRecordNr() override;
    int highestAttachmentNr() override;
    void linkedToRecord(std::int32_t recordId, std::int32_t attachmentId) override;
    int nextCatalogueNumber();
    std::int32_t newRecord() override;
    void setNewRowKeys(std::int32_t number, Dataset& table) override;
    bool locateRecordByNumber(std::int32_t value) override;
    void setDefaultOrder() override;
    void resetLinks() override;

    // ---- applying
    int applyTable(Dataset& table, int maxErrors);
    int applyPendingUpdates(bool force);
    void reapplyChanges(Dataset& table);
    // Sends every cached catalogue holding offline changes to the server (forced); refused changes stay
    // cached. offlineSessionId is the session from before this login, whose record log is released.
    int cacheWriteBack(std::int64_t offlineSessionId);
    ReconcileAction teamReconcileError(Dataset& table, ReconcileError& error);
    ReconcileAction handleReconcileError(Dataset& table, ReconcileError& error);
    std::set<UpdateKind>& reconcileModes() { return reconcileModes_; }

    // ---- what the cache asks
    std::string serverHostName() override { return connection_.serverHost(); }
    std::string currentCatalogueName() override;
    std::string currentPassword() override { return session().password; }

private:
    void linkAndAttachmentFiltersOn();
    enum class RightsFrom { KnownOrServer, Server };
    bool openCatalogue(int kdb, RightsFrom from);
    std::int64_t stampNow() const; // the server's clock when it is known, for cache stamps
    bool reattachAfterReconnect();
    void tryLogin();
    void reLogin();
    int selectUser(int kdb);
    ServiceProxy& proxy();
    bool connectionOpen() const { return connection_.isOpen(); }
    void storeSessionSettings();
    void renameCatalogue(int kdb, const std::string& name);
    void setCurrentCatalogueLocally(int kdb);
    Dataset& editIdentity(); // the session identity row, in edit or insert state
    void passIdentity();     // sends the identity row to the server (DBConnected tells the outcome)
    static std::string providerOf(const Dataset& table);
    static const char* keyFieldOf(const Dataset& table); // the key the server orders the rows by
    // Where a table's rows stand on the server: the change number they are as of, the table's
    // replacement count then, and the view they were loaded in.
    struct TableStamp {
        std::int64_t stamp = 0;
        std::uint64_t replacements = 0;
        std::string view;
    };
    std::string viewKey();
    std::map<const Dataset*, TableStamp> stamps_;
    struct LogAside {
        std::string view;
        std::int64_t stamp = 0;
        std::string packet;
    };
    std::optional<LogAside> logAside_;
    std::map<const Dataset*, TableStamp>::iterator
    keepLogAside(Dataset& log, std::map<const Dataset*, TableStamp>::iterator known, const std::string& view);
    // The five tables of a cached copy, and what a refresh of them merged (collected while it runs).
    std::vector<Dataset*> catalogueTables() const;
    struct CatalogueRefresh {
        std::vector<catalogue_journal::TableDelta> deltas;
        catalogue_journal::ChangeStamps from, to;
        bool whole = false; // some table was loaded whole, kept its pending changes or failed
    };
    CatalogueRefresh* refreshing_ = nullptr;
    std::optional<catalogue_journal::ChangeStamps> catalogueStamps(); // when all five tables have one
    void adoptStamps(const catalogue_journal::ChangeStamps& stamps);
    // Refreshes the five tables from the server and keeps the cached copy in step: by the deltas when
    // all came as deltas, else written whole.
    void refreshCatalogueTables(int kdb);
    std::vector<ReconcileError> refusedErrors(Dataset& table, const ApplyResult& result,
                                              const std::vector<DeltaRow>& sent);
    int applyAndReport(Dataset& table, int maxErrors, int& failed, Msg note);

    SettingsStore& settings_;
    CatalogueTables tables_;
    DatasetTreeRows treeRows_{*tables_.cdsTree, [this] { return userId(); }};
    TeamConnection connection_;
    std::unique_ptr<KivoCache> cache_;
    const SecretStore* secrets_ = nullptr;
    ReconcilePrompt* prompt_ = nullptr;
    TeamSession session_;
    std::set<UpdateKind> reconcileModes_;
    bool catalogueListChecked_ = false;
    int lastRights_ = -1; // the smallest rights of the catalogues of a combined view
    bool inSave_ = false;
    bool reconnecting_ = false; // a failed login during a reconnect is no box of its own
    std::int64_t catalogueVersion_ = -1;
    std::unique_ptr<Dataset> recordCounter_; // a clone of the record table for counting
};

} // namespace kivo
