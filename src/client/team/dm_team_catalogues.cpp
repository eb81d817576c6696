// The team data module's catalogues: opening and refreshing tables, loading a catalogue from the cache or
// the server, making, renaming and deleting catalogues, and keys for new rows.
#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/team/dm_team.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/packet.h"
#include "common/packet_delta.h"
#include "common/privilege.h"
#include "common/scope_exit.h"
#include "common/table_data.h"
#include "common/text.h"
#include "common/value.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_map>

namespace kivo {

namespace {

std::string operatingSystemUser() {
    const char* user = std::getenv("USER");
    return user ? user : "";
}
} // namespace

// Finds the table's definition by the dataset's name and throws EKivoError when the name is
// unknown or the definition names no provider. The applying and loading calls address the server
// through the returned name.
std::string DmTeam::providerOf(const Dataset& table) {
    const TableDef* def = catalogue::findTable(table.name());
    if (!def || def->provider.empty()) throw EKivoError("The table " + table.name() + " has no provider");
    return def->provider;
}

// The record log is matched by LOG_ID and every other table by ID. The name is compared without
// regard to case. mergePacket uses this key to match incoming and deleted rows.
const char* DmTeam::keyFieldOf(const Dataset& table) {
    return text::equalsNoCase(table.name(), catalogue::recordLogTable().name) ? "LOG_ID" : "ID";
}

// Sends the identity row (KDBNr and UserID) to the server without client-only fields.
// openCatalogue calls it before asking for rights, so the server judges the catalogue just set
// locally.
void DmTeam::passIdentity() {
    PacketOptions wire;
    wire.includeClientOnly = false;
    proxy().passUserData(writePacket(*tables_.cdsUserData, wire));
}

// What the server's rows of a provider depend on besides the changes: the session's user and the
// catalogues in view. A table's stamp is good only for the view it was loaded in.
std::string DmTeam::viewKey() {
    // For example, user 7 viewing catalogue 3 with catalogues 3 and 5 open gives "7:3:3,5,". A
    // change of user, current catalogue or open set gives another key, so stamps taken under the
    // old key no longer match.
    std::string key = std::to_string(userId()) + ":" + std::to_string(currentCatalogue()) + ":";
    for (int kdb = 0; kdb < kdbStates().count(); ++kdb)
        if (kdbStates().isOpen(kdb)) key += std::to_string(kdb) + ",";
    return key;
}

// Pending changes are applied first, and a table that still holds changes is left untouched. A
// table with a stamp matching the view and the replacement count gets only the server's changes
// since that stamp. Any other table is loaded whole. Errors end in an error box and are not
// rethrown, so the callers' loops over several tables go on.
void DmTeam::openOrRefresh(Dataset& table) {
    // What this refresh merged, when a refresh of the catalogue's tables collects it for the cache.
    CatalogueRefresh* const collect = refreshing_;
    try {
        // Thrown inside the try, so a closed connection is reported in the error box like any
        // other load failure.
        if (!connection_.isOpen()) throw EKTCConnect(tr(Msg::strrstrLoginFailure));
        if (table.changeCount() > 0) applyTable(table, -1);
        // Changes still pending stay: a refresh would throw them away.
        if (table.changeCount() > 0) {
            // A table left as it was breaks the chain of deltas, so the cache must be written
            // whole, not appended to.
            if (collect) collect->whole = true;
            return;
        }
        const std::string provider = providerOf(table);
        const std::string view = viewKey();
        // A table still holding the rows of its last load (edited and saved at most) in the same view
        // takes only what changed since; any other is loaded whole.
        auto known = stamps_.find(&table);
        // For the record log, the iterator may now point at the stamp of a packet kept aside for
        // this view.
        if (&table == tables_.cdsRecordLog.get()) known = keepLogAside(table, known, view);
        // The replacement count stored with the stamp must equal the table's current one.
        // Otherwise the rows held are not those the stamp describes.
        if (table.active() && known != stamps_.end() && known->second.view == view &&
            known->second.replacements == table.table()->replacements()) {
            const std::int64_t since = known->second.stamp;
            auto changes = proxy().getChanges(provider, since);
            // The server answered with a complete packet instead of deltas. It replaces the rows,
            // and the cache can no longer just take deltas.
            if (changes.complete) {
                readPacket(table, changes.packet);
                if (collect) collect->whole = true;
            } else {
                // Deleted keys are removed and changed rows merged by the key from keyFieldOf.
                mergePacket(table, changes.packet, changes.deleted, keyFieldOf(table));
                if (collect) {
                    // The stamp range per table name lets the cache check that the deltas follow
                    // on from its copy.
                    collect->from[table.name()] = since;
                    collect->to[table.name()] = changes.stamp;
                    collect->deltas.push_back(
                        {table.name(), std::move(changes.packet), std::move(changes.deleted)});
                }
            }
            // The stamp moves forward to the server's new stamp, under the same view.
            stamps_[&table] = {changes.stamp, table.table()->replacements(), view};
            return;
        }
        if (collect) collect->whole = true;
        const std::string packet = proxy().getRecords(provider);
        if (!table.active()) table.open();
        readPacket(table, packet);
        // A zero stamp means the server gives no numbering. The stamp is erased, so the next
        // refresh loads this table whole again.
        if (proxy().lastRecordsStamp() > 0) {
            stamps_[&table] = {proxy().lastRecordsStamp(), table.table()->replacements(), view};
        } else {
            stamps_.erase(&table); // a server that does not number its changes
        }
    } catch (const std::exception& e) {
        // The cache must not append deltas after a failed load, so the refresh is marked whole.
        if (collect) collect->whole = true;
        errorBox(formatMessage(tr(Msg::strrstrTableOpenError), std::string(e.what()), table.name()));
    }
}

// The record log of the view left last is kept aside: back from the catalogue list, the catalogue's log
// takes only the changes since instead of coming again whole.
std::map<const Dataset*, DmTeam::TableStamp>::iterator
DmTeam::keepLogAside(Dataset& log, std::map<const Dataset*, TableStamp>::iterator known,
                     const std::string& view) {
    // A stamp is current only if it exists, the log is open and the replacement count matches. A
    // current stamp in the same view needs nothing more. Otherwise the log is swapped with the
    // copy kept aside for the requested view, if there is one.
    const bool current =
        known != stamps_.end() && log.active() && known->second.replacements == log.table()->replacements();
    if (current && known->second.view == view) return known;
    std::optional<LogAside> back;
    // Only one view is kept aside. The slot is emptied whether or not its packet is taken back.
    if (logAside_ && logAside_->view == view) back = std::move(logAside_);
    logAside_.reset();
    // The log is snapshotted only when it has no pending changes, because the packet is written
    // without a change log.
    if (current && log.changeCount() == 0) {
        PacketOptions whole;
        whole.includeChangeLog = false;
        const bool filtered = log.filtered();
        // The filter is lifted so the packet holds every row, then set back as it was.
        log.setFiltered(false);
        logAside_ = LogAside{known->second.view, known->second.stamp, writePacket(log, whole)};
        log.setFiltered(filtered);
    }
    if (!back) return known;
    if (!log.active()) log.open();
    // The kept-aside rows are loaded and stamped under the new view. The caller's next check then
    // takes only the changes since back->stamp.
    readPacket(log, back->packet);
    stamps_[&log] = {back->stamp, log.table()->replacements(), view};
    return stamps_.find(&log);
}

// These are the five tables a catalogue's copy consists of. catalogueStamps, adoptStamps and
// refreshCatalogueTables go through them in this order.
std::vector<Dataset*> DmTeam::catalogueTables() const {
    return {tables_.cdsStatus.get(), tables_.cdsAttachment.get(), tables_.cdsRecord.get(),
            tables_.cdsAttach.get(), tables_.cdsTree.get()};
}

// All or nothing: if any of the five tables lacks a stamp for the current view, or its replacement
// count differs, no stamps are returned.
std::optional<catalogue_journal::ChangeStamps> DmTeam::catalogueStamps() {
    const std::string view = viewKey();
    catalogue_journal::ChangeStamps stamps;
    for (Dataset* t : catalogueTables()) {
        const auto known = stamps_.find(t);
        if (known == stamps_.end() || known->second.view != view ||
            known->second.replacements != t->table()->replacements())
            return std::nullopt;
        stamps[t->name()] = known->second.stamp;
    }
    return stamps;
}

// The cache's stamps are taken as if the tables had been loaded in the current view. A table
// missing from the map loses its stamp, so openOrRefresh loads it whole.
void DmTeam::adoptStamps(const catalogue_journal::ChangeStamps& stamps) {
    const std::string view = viewKey();
    for (Dataset* t : catalogueTables()) {
        const auto stamp = stamps.find(t->name());
        if (stamp == stamps.end())
            stamps_.erase(t);
        else
            stamps_[t] = {stamp->second, t->table()->replacements(), view};
    }
}

// While refreshing_ points at the local collector, each openOrRefresh records its deltas there.
// Afterwards the cache either takes those deltas or is written whole.
void DmTeam::refreshCatalogueTables(int kdb) {
    CatalogueRefresh refresh;
    refreshing_ = &refresh;
    {
        // The ScopeExit clears refreshing_ when the inner block ends, before the cache calls and
        // also on an exception.
        const auto done = ScopeExit([this] { refreshing_ = nullptr; });
        for (Dataset* t : catalogueTables())
            openOrRefresh(*t);
    }
    if (!cache_) return;
    // Only when every table came as deltas are they appended. If appendDeltas fails, the copy is
    // saved whole, stamped with the server's time and the table stamps when all are known.
    if (!refresh.whole && cache_->appendDeltas(kdb, refresh.deltas, refresh.from, refresh.to)) return;
    const auto stamps = catalogueStamps();
    cache_->saveKdb(kdb, stampNow(), stamps ? &*stamps : nullptr);
}

void DmTeam::openAllTables() {
    for (Dataset* t :
         {tables_.cdsKDB_0.get(), tables_.cdsStatus.get(), tables_.cdsRecord.get(), tables_.cdsTree.get()})
        openOrRefresh(*t);
    // Every attachment is counted, not only those of the current record.
    setAttachmentViewMode(1);
    // Attachments are loaded in view mode 1 and counted, then mode 0 is set back.
    openOrRefresh(*tables_.cdsAttachment);
    openOrRefresh(*tables_.cdsAttach);
    countAttachments();
    setAttachmentViewMode(0);
    openOrRefresh(*tables_.cdsCatTable);
    openOrRefresh(*tables_.cdsRecordLog);
}

// Three ways lead here. Current tables of a single cached view are brought up to date by deltas. A
// single view is loaded from the cache or the server. A combined view is loaded from the server
// only. After that, the rest of the tables, the indexes, catalogueVersion_, the memo stencil, the
// cache and the record log are set. Any std::exception is shown and then rethrown.
DmTeam::ViewLoad DmTeam::refreshFromCacheOrServer(bool tablesCurrent) {
    ViewLoad r = ViewLoad::Uncached;
    const int kdb = currentCatalogue();
    try {
        // The session's flag or an open connection counts as online.
        const bool online = session().online || connection_.isOpen();
        const bool inStep = tablesCurrent && kdbStates().countOpen() <= 1 && online && cache_ &&
                            cache_->isCached(kdb) && catalogueStamps();
        if (inStep) {
            openOrRefresh(*tables_.cdsCatTable);
            refreshCatalogueTables(kdb);
            // refreshCatalogueTables may fail to store the copy, so the cache is asked again.
            r = cache_->isCached(kdb) ? ViewLoad::Cached : ViewLoad::Uncached;
        } else if (kdbStates().countOpen() <= 1) {
            // Tables holding changes are not replaced by the cached copy: they stay (offline) or go the
            // server's way, which keeps a table's pending changes.
            bool inCache = cache_ && cache_->isCached(kdb) && !hasPendingChanges();
            // A copy holding changes that have not reached the server is the user's work: it is loaded
            // as it is (and saved from there), never replaced by the server's rows.
            const bool cachedWork = inCache && cache_->hasPendingChanges(kdb);
            // A copy that knows the change stamps of its rows is brought up to date by the server's deltas;
            // one without is taken only while no save was made since it was written.
            auto stamps = inCache && !cachedWork ? cache_->changeStamps(kdb) : std::nullopt;
            // The catalogue table is refreshed to judge the copy's freshness. For catalogue 0 this
            // happens only until catalogueListChecked_ is set.
            if (inCache && online && !cachedWork && (kdb > 0 || !catalogueListChecked_)) {
                openOrRefresh(*tables_.cdsCatTable);
                // A copy without stamps is taken only if it was saved after the catalogue's
                // LASTACCESS (see cacheIsClean).
                if (!stamps) inCache = cacheIsClean(kdb);
                catalogueListChecked_ = true;
            }
            // A failed load empties all tables. Offline this throws; online the copy is set aside
            // and the catalogue is loaded from the server.
            if (inCache && !cache_->loadCatalogue(kdb)) {
                // An unreadable copy is never taken for the catalogue: it is kept aside when it may hold
                // offline work, and the catalogue comes from the server (offline there is nothing to show).
                inCache = false;
                emptyAll();
                if (!online) throw EKivoError(formatMessage(tr(Msg::strrstrErrorReadingCds), kdbName()));
                cache_->keepAside(kdb);
                stamps.reset();
            }
            // A loaded copy with stamps is then brought up to the server's state by deltas.
            if (inCache && stamps && online) {
                adoptStamps(*stamps);
                refreshCatalogueTables(kdb);
            }
            // Not served from the cache: the five tables and the catalogue table come from the
            // server, and a copy with their stamps is saved.
            if (!inCache && online) {
                for (Dataset* t :
                     {tables_.cdsStatus.get(), tables_.cdsAttachment.get(), tables_.cdsRecord.get(),
                      tables_.cdsAttach.get(), tables_.cdsTree.get(), tables_.cdsCatTable.get()})
                    openOrRefresh(*t);
                if (cache_) {
                    const auto now = catalogueStamps();
                    cache_->saveKdb(kdb, stampNow(), now ? &*now : nullptr);
                }
            }
            if (cachedWork && inCache)
                statusWarning(formatMessage(tr(Msg::strrstrCachedChangesPending), kdb));
            // Cached only when a copy exists now, so the steps below do not reload the tables.
            r = cache_ && cache_->isCached(kdb) ? ViewLoad::Cached : ViewLoad::Uncached;
            statusInfo(
                formatMessage(tr(inCache ? Msg::strrstrCacheHitForKdb : Msg::strrstrCacheMissedForKdb), kdb));
        } else if (online) {
            // A combined view is never cached. r is set to Cached only so the steps below skip
            // loading these tables again.
            for (Dataset* t : {tables_.cdsStatus.get(), tables_.cdsAttachment.get(), tables_.cdsRecord.get(),
                               tables_.cdsAttach.get(), tables_.cdsTree.get(), tables_.cdsAttach.get()})
                openOrRefresh(*t);
            statusInfo(tr(Msg::strrstrRefreshedNonCachedMultiKdb));
            r = ViewLoad::Cached;
        }
        Dataset& cats = *tables_.cdsCatTable;
        // A missing catalogue row leaves catalogueVersion_ at -1 and the memo stencil unloaded.
        if (cats.locate("ID", {Value(std::int64_t{kdb})})) {
            catalogueVersion_ = cats.value("VERSION").toInt();
            memoStencil().loadFor(kdb, cats.value("MEMOSTENCIL").toString());
        } else {
            catalogueVersion_ = -1;
        }
        // Tables not served from a copy (Uncached, or from the in-step branch) are loaded here.
        // openOrRefresh takes only deltas for those already stamped.
        if (r != ViewLoad::Cached) openOrRefresh(*tables_.cdsStatus);
        if (r != ViewLoad::Cached) openOrRefresh(*tables_.cdsAttachment);
        tables_.cdsAttachment->setIndexFieldNames("ID");
        tables_.cdsAttachment->first();
        if (r != ViewLoad::Cached) openOrRefresh(*tables_.cdsRecord);
        // Records are shown unfiltered, in catalogue-and-number order, from the first row.
        tables_.cdsRecord->setFiltered(false);
        tables_.cdsRecord->setIndexFieldNames(catalogue::catalogueAndNumber);
        tables_.cdsRecord->first();
        if (r != ViewLoad::Cached) {
            openOrRefresh(*tables_.cdsTree);
            openOrRefresh(*tables_.cdsAttach);
        }
        // Only an uncached load with version 0 or below renumbers the links. For example, three
        // links become SORTNR 1, 2 and 3 in their present order. The edits become pending changes
        // of cdsAttach.
        if (r == ViewLoad::Uncached && catalogueVersion_ <= 0) {
            // A catalogue last saved by an old client: its links get sort numbers in their order.
            Dataset& links = *tables_.cdsAttach;
            const bool filtered = links.filtered();
            links.setFiltered(false);
            int sort = 0;
            for (links.first(); !links.eof(); links.next()) {
                links.edit();
                links.setValue("SORTNR", ++sort);
                links.post();
            }
            links.setFiltered(filtered);
        }
        tables_.cdsAttachment->setIndexName("cdsAttachment_ISort");
        tables_.cdsAttachment->first();
        // An uncached load is written to the cache, with the tables' stamps when all five are
        // known.
        if (r == ViewLoad::Uncached && cache_) {
            const auto now = catalogueStamps();
            cache_->saveKdb(kdb, stampNow(), now ? &*now : nullptr);
            statusInfo(formatMessage(tr(Msg::strrstrKdbIsCached), kdb));
        }
        // The record log is loaded only when online and online work is wanted.
        if (session().online && session().wantOnline) openOrRefresh(*tables_.cdsRecordLog);
    } catch (const std::exception& e) {
        errorBox(formatMessage(tr(Msg::strrstrErrRefresh), std::string(e.what())));
        throw;
    }
    return r;
}

// The server is told first, when online and connected; the identity row changes either way.
void DmTeam::setCurrentCatalogue(int kdb) {
    if (session().online && connection_.isOpen()) proxy().changeKdbNr(kdb);
    setCurrentCatalogueLocally(kdb);
}

// Leaves exactly one identity row and makes kdb the only open catalogue, with no catalogue marked
// modified.
void DmTeam::resetSessionIdentity(int user, int kdb) {
    Dataset& identity = *tables_.cdsUserData;
    identity.emptyDataset();
    kdbStates().clearOpenAndModified();
    identity.append();
    identity.setValue("KDBNr", kdb);
    identity.setValue("UserID", user);
    identity.post();
    kdbStates().setOpen(kdb, true);
}

bool DmTeam::openCatalogue(int kdb) {
    return openCatalogue(kdb, RightsFrom::KnownOrServer);
}

// Offline or unconnected it returns false without emptying any table.
bool DmTeam::openCatalogueOnline(int kdb) {
    if (!session().online || !connection_.isOpen()) return false;
    return openCatalogue(kdb, RightsFrom::Server);
}

// Opening a catalogue online and from the cache is one way: the tables emptied, the rights checked (the
// server's, or those known from the catalogue list; offline the cache's ReadWrite), the view loaded.
bool DmTeam::openCatalogue(int kdb, RightsFrom from) {
    // The listener stays suspended until the returned object goes out of scope, across the whole
    // reload.
    const auto listenerBack = suspendRecordChangedListener();
    emptyAll();
    // Only this path drops the catalogue table's pending changes and resets the links.
    if (from == RightsFrom::KnownOrServer) {
        tables_.cdsCatTable->cancelUpdates();
        resetLinks();
    }
    setCurrentCatalogueLocally(kdb);
    int rights = privilege::readWrite; // offline: as the cache holds it
    // Rights are asked of the server when online and either the server is required or online work
    // is wanted.
    if (session().online && (from == RightsFrom::Server || session().wantOnline)) {
        passIdentity();
        // Rights remembered from the checked catalogue list are used only when they are 0 or more.
        // Otherwise the server's dbConnected gives them.
        const bool known = from == RightsFrom::KnownOrServer && catalogueListChecked_ && rightsOf(kdb) >= 0;
        rights = known ? rightsOf(kdb) : proxy().dbConnected();
    }
    // Refused with the tables already emptied and the local catalogue number already changed. On
    // the known-rights path, a value below deny is reported as deleted from the server.
    if (rights < privilege::readOnly) {
        const bool deleted = from == RightsFrom::KnownOrServer && rights < privilege::deny;
        errorBox(formatMessage(
            tr(deleted ? Msg::strrstrDBDeleteFromServer : Msg::strrstrUnSuffisionRightsForKDB), kdb));
        return false;
    }
    // After this, only kdb is open and nothing is marked modified.
    kdbStates().clearOpenAndModified();
    kdbStates().setOpen(kdb, true);
    refreshFromCacheOrServer();
    if (kdb == 0) loadRights(false);
    linkAndAttachmentFiltersOn();
    return true;
}

void DmTeam::linkAndAttachmentFiltersOn() {
    tables_.cdsAttach->setFiltered(true);
    tables_.cdsAttachment->setFiltered(true);
}

// The caller must post: the first row is left in edit, or a new row in insert when the table is
// empty.
Dataset& DmTeam::editIdentity() {
    Dataset& identity = *tables_.cdsUserData;
    identity.first();
    if (identity.isEmpty())
        identity.append();
    else
        identity.edit();
    return identity;
}

void DmTeam::setCurrentCatalogueLocally(int kdb) {
    Dataset& identity = editIdentity();
    identity.setValue("KDBNr", kdb);
    identity.post();
}

// Catalogues 0 and below get a fixed name. Others take TOPIC from the catalogue list, which moves
// that list's cursor.
std::string DmTeam::kdbName() {
    const int kdb = currentCatalogue();
    if (kdb <= 0) return tr(Msg::strrstrCatalogueKDBName);
    Dataset& list = *tables_.cdsKDB_0;
    if (list.locate("ID_NR", {Value(std::int64_t{kdb})})) return list.value("TOPIC").toString();
    return tr(Msg::strrstrUnknownKDBName);
}

std::string DmTeam::currentCatalogueName() {
    return kdbName();
}

// Empty when not online-and-wanting-online or when the catalogue's row is missing.
std::string DmTeam::catalogueMessage() {
    if (!(session().online && session().wantOnline)) return {};
    Dataset& cats = *tables_.cdsCatTable;
    return cats.locate("ID", {Value(std::int64_t{currentCatalogue()})}) ? cats.value("FILTER_SQL").toString()
                                                                        : std::string();
}

// Offline a stored copy counts as clean, because there is nothing to compare. Online it must be
// strictly newer than LASTACCESS: saved at 1000 against LASTACCESS 1000 is not clean.
bool DmTeam::cacheIsClean(int kdb) {
    if (!cache_ || !cache_->isCached(kdb)) return false;
    if (!session().online && !connection_.isOpen()) return true;
    Dataset& cats = *tables_.cdsCatTable;
    if (!cats.locate("ID", {Value(std::int64_t{kdb})})) return false;
    return cache_->savedAt(kdb) > cats.value("LASTACCESS").toInt();
}

// The server's time is used when a proxy has one; otherwise the local time is.
std::int64_t DmTeam::stampNow() const {
    // Freshness compares a copy's stamp with the catalogue's LASTACCESS, which the server's clock sets.
    const ServiceProxy* p = connection_.proxy();
    return p && p->lastServerTime() ? p->lastServerTime() : datetime::now();
}

void DmTeam::cacheCatalogue(int kdb) {
    // The tables are stored as the copy of the catalogue they hold: never under another number, and a
    // combined view (rows of several catalogues) is no copy of any one of them.
    if (kdb != currentCatalogue() || kdbStates().countOpen() > 1) {
        errorBox(formatMessage(tr(Msg::strrstrUnableToCacheKdb), kdb));
        return;
    }
    // The current record is remembered and located again after saving.
    const auto id = tables_.cdsRecord->isEmpty() ? Value() : tables_.cdsRecord->value("ID");
    try {
        // A missing cache or a failed save is turned into an exception, so both end in the same
        // error box.
        if (!cache_ || !cache_->saveKdb(kdb, stampNow())) throw EKivoError("not stored");
        if (!id.isNull()) tables_.cdsRecord->locate("ID", {id});
    } catch (const std::exception&) {
        errorBox(formatMessage(tr(Msg::strrstrUnableToCacheKdb), kdb));
    }
}

// The record log's changes are not counted; the memo stencil's edit is.
bool DmTeam::hasPendingChanges() const {
    for (Dataset* t : {tables_.cdsRecord.get(), tables_.cdsTree.get(), tables_.cdsAttachment.get(),
                       tables_.cdsAttach.get(), tables_.cdsStatus.get(), tables_.cdsCatTable.get()})
        if (t->changeCount() > 0) return true;
    return memoStencil().modified();
}

// Counts change-log rows of the six tables; the memo stencil adds nothing.
int DmTeam::pendingChangeCount() const {
    int count = 0;
    for (Dataset* t : {tables_.cdsRecord.get(), tables_.cdsTree.get(), tables_.cdsAttachment.get(),
                       tables_.cdsAttach.get(), tables_.cdsStatus.get(), tables_.cdsCatTable.get()})
        count += t->changeCount();
    return count;
}

int DmTeam::queryTreeState() {
    // Without a connection, 0 is passed to treeStateRead.
    session_.treeStateRead(connection_.isOpen() ? proxy().treeState() : 0);
    return session().treeStateValue;
}

bool DmTeam::lockTreeForChange() {
    const int v = queryTreeState();
    // The lock is taken only when the tree is free. Otherwise the result is true only for a
    // positive state.
    if (v == tree_lock::free) {
        proxy().lockTree();
        return true;
    }
    return v > 0;
}

bool DmTeam::recordChangedByOthers() {
    Dataset& records = *tables_.cdsRecord;
    // Offline, no record, or a record being inserted gives false without reading the log.
    if (!session().online || records.isEmpty() || records.state() == DatasetState::Insert) return false;
    return recordsChangedByOthers().count(records.value("ID").toInt()) > 0;
}

// The whole log is read unfiltered. For example, ID 42 logged by sessions 5 and 9, with
// lastSessionId 5, counts as changed. A single row from session 9, or two rows from session 5, do
// not.
std::unordered_set<std::int64_t> DmTeam::recordsChangedByOthers() {
    std::unordered_set<std::int64_t> changed;
    Dataset& log = *tables_.cdsRecordLog;
    if (!session().online || !log.active()) return changed;
    const bool filtered = log.filtered();
    log.setFiltered(false);
    const int idColumn = log.fieldIndex("ID");
    const int sessionColumn = log.fieldIndex("SESSION_ID");
    std::unordered_map<std::int64_t, std::pair<int, bool>> versions; // count, saved by another session
    for (int r = 0; r < log.rowCount(); ++r) {
        const RowRef row = log.rowAt(r);
        auto& [count, other] = versions[row.value(idColumn).toInt()];
        ++count;
        other = other || row.value(sessionColumn).toInt() != session().lastSessionId;
    }
    log.setFiltered(filtered);
    for (const auto& [id, seen] : versions)
        if (seen.first >= 2 && seen.second) changed.insert(id);
    return changed;
}

// The filter is lifted for the count and set back by the ScopeExit, even on an exception.
int DmTeam::loadRecordVersions(int kdb) {
    Dataset& log = *tables_.cdsRecordLog;
    const bool filtered = log.filtered();
    log.setFiltered(false);
    const auto filterBack = ScopeExit([&log, filtered] { log.setFiltered(filtered); });
    // Versions are fetched only online and when the log has no pending changes, since
    // openOrRefresh would otherwise keep the old rows.
    if (session().online && log.changeCount() == 0) {
        openOrRefresh(log);
        const int idColumn = log.fieldIndex("ID");
        const int kdbColumn = log.fieldIndex("KDB_ID");
        std::set<std::int64_t> ids;
        for (int r = 0; r < log.rowCount(); ++r)
            if (log.rowAt(r).value(kdbColumn).toInt() == kdb)
                ids.insert(log.rowAt(r).value(idColumn).toInt());
        // The versions of every record this catalogue has in the log are merged by LOG_ID.
        if (!ids.empty()) mergePacket(log, proxy().getRecordVersions({ids.begin(), ids.end()}), {}, "LOG_ID");
    }
    int count = 0;
    const int kdbColumn = log.fieldIndex("KDB_ID");
    for (int r = 0; r < log.rowCount(); ++r)
        if (log.rowAt(r).value(kdbColumn).toInt() == kdb) ++count;
    return count;
}

std::int64_t DmTeam::serverVersion() {
    // An unconnected proxy and a zero version both throw, so callers never get 0.
    if (!connection_.isOpen()) throw EKTCConnect("not connected");
    const std::int64_t v = proxy().version();
    if (v == 0) throw EKTCError("The server gives no version");
    return v;
}

std::string DmTeam::serverProductVersion() {
    if (!connection_.isOpen() || !session().online) return {};
    // Failures are only traced, and give an empty string like the offline case.
    try {
        return proxy().productVersion();
    } catch (const std::exception& e) {
        trace(std::string("ProductVersion: ") + e.what());
        return {};
    }
}

// Past the attachment view: the highest number of the current catalogue, but at least the number of its
// attachments, so that a number made from it is never taken.
int DmTeam::highestAttachmentNr() {
    // Reads the table's stored rows, past any filter of the dataset. For example, numbers 1, 2 and
    // two nulls give count 4 over highest 2, so 4.
    const TableData& table = *tables_.cdsAttachment->table();
    const int kdbColumn = table.schema().require("KDB_ID"), numberColumn = table.schema().require("ID_NR");
    const Value kdb(std::int64_t{currentCatalogue()});
    std::int64_t highest = 0, count = 0;
    for (const RowData* row : table.natural().rows()) {
        if (compareValues(row->cur[kdbColumn], kdb) != 0) continue;
        ++count;
        if (!row->cur[numberColumn].isNull()) highest = std::max(highest, row->cur[numberColumn].toInt());
    }
    return static_cast<int>(std::max(highest, count));
}

// A link belongs to the catalogue of its record, also in a combined view.
void DmTeam::linkedToRecord(std::int32_t recordId, std::int32_t attachmentId) {
    Dataset& links = *tables_.cdsAttach;
    // Record IDs below firstRecordId are ignored, as is a link not found.
    if (recordId < firstRecordId ||
        !links.locate("RECORD_ID;ATTACHMENT_ID", {Value(recordId), Value(attachmentId)}))
        return;
    // The link is edited only when its KDB_ID differs from the record's catalogue.
    const int kdb = splitId(recordId).kdb;
    if (links.value("KDB_ID").toInt() == kdb) return;
    links.edit();
    links.setValue("KDB_ID", kdb);
    links.post();
}

int DmTeam::highestRecordNr() {
    // A cloned cursor is made once and kept, and filtered to the current catalogue each call.
    if (!recordCounter_) recordCounter_ = tables_.cdsRecord->cloneCursor("cdsRecordCounter");
    Dataset& c = *recordCounter_;
    c.setIndexFieldNames("ID_NR");
    c.setFilter("KDB_ID = " + std::to_string(currentCatalogue()));
    c.setFiltered(true);
    c.last();
    const int highest = c.isEmpty() ? 0 : static_cast<int>(c.value("ID_NR").toInt());
    // Only the filter is lifted; the ID_NR index stays on the clone.
    c.setFiltered(false);
    return highest;
}

int DmTeam::nextCatalogueNumber() {
    Dataset& records = *tables_.cdsRecord;
    int last = 0;
    if (!records.isEmpty()) {
        records.last();
        last = static_cast<int>(records.value("ID_NR").toInt());
    }
    // For example, last number 7, highest in this catalogue 4 and 9 records give 10.
    return std::max({last, highestRecordNr(), records.recordCount()}) + 1;
}

void DmTeam::setNewRowKeys(std::int32_t number, Dataset& table) {
    const int kdb = currentCatalogue(), user = userId();
    const bool link = &table == tables_.cdsAttach.get();
    // Links take the bare number as key; other tables take the number composed with catalogue and
    // user.
    const std::int64_t key = link ? number : composeId(kdb, user, number);
    // A row already in edit is written in place. Otherwise a row with the key is edited, or one is
    // appended. The caller must post.
    if (!table.editing()) {
        if (table.locate("ID", {Value(key)}))
            table.edit();
        else
            table.append();
    }
    table.setValue("ID", key);
    table.setValue("KDB_ID", kdb);
    if (!link) {
        table.setValue("ORIG_ID", user);
        table.setValue("ID_NR", number);
    }
}

// The record is left unposted in insert state. Its ID composes the current catalogue, user and the
// next number of this catalogue.
std::int32_t DmTeam::newRecord() {
    Dataset& records = *tables_.cdsRecord;
    const int number = highestRecordNr() + 1;
    if (records.state() != DatasetState::Insert) records.append();
    const int kdb = currentCatalogue(), user = userId();
    const std::int32_t id = composeId(kdb, user, number);
    records.setValue("ID_NR", number);
    records.setValue("ORIGINATOR", operatingSystemUser());
    records.setValue("CREATIONDATE", datetime::today());
    records.setValue("ID", id);
    records.setValue("KDB_ID", kdb);
    records.setValue("ORIG_ID", user);
    records.setValue("STATUS", 0);
    records.setValue("USEDUEDATE", 0);
    return id;
}

bool DmTeam::locateRecordByNumber(std::int32_t value) {
    Dataset& records = *tables_.cdsRecord;
    bool found = false;
    // Values below firstRecordId are numbers in the current catalogue; larger ones are split into
    // catalogue and number.
    if (value < firstRecordId) {
        found = records.locate(catalogue::catalogueAndNumber,
                               {Value(std::int64_t{currentCatalogue()}), Value(std::int64_t{value})});
    } else {
        const IdParts parts = splitId(value);
        found = records.locate(catalogue::catalogueAndNumber,
                               {Value(std::int64_t{parts.kdb}), Value(std::int64_t{parts.idNr})});
    }
    if (found) tables_.cdsAttachment->first();
    return found;
}

void DmTeam::setDefaultOrder() {
    DmBaseKivo::setDefaultOrder();
    tables_.cdsRecord->setIndexFieldNames(catalogue::catalogueAndNumber);
}

// The path table is emptied and made a detail of the record table, linking its DSNr to the record
// key.
void DmTeam::resetLinks() {
    DmBaseKivo::resetLinks();
    tables_.cdsRecordLog->setFiltered(false);
    Dataset& path = *tables_.cdsPath;
    path.emptyDataset();
    path.setIndexFieldNames("DSNR");
    path.setMaster(tables_.cdsRecord.get(), keyField(), "DSNr");
}

// A negative kdb takes the next free number, and an empty name a numbered title. Pending work is
// applied before creating. The cached copy of catalogue 0 is dropped so the refresh reads it from
// the server. Then the new entry, record number kdb in catalogue 0, is stamped with originator and
// date, and applied.
int DmTeam::createServerCatalogue(const std::string& name, int kdb) {
    statusInfo(formatMessage(tr(Msg::strrstrCreatingServerKdb), kdb, name));
    if (kdb < 0) kdb = nextCatalogueNumber();
    const std::string title = name.empty() ? formatMessage(std::string("KIVO! TeamDB # %d"), kdb) : name;
    try {
        applyPendingUpdates(false);
        proxy().createKdb(kdb, userId(), title);
        if (cache_) cache_->removeCatalogue(0);
        refreshFromCacheOrServer();
        Dataset& records = *tables_.cdsRecord;
        if (records.locate(catalogue::catalogueAndNumber,
                           {Value(std::int64_t{0}), Value(std::int64_t{kdb})})) {
            records.edit();
            records.setValue("ORIGINATOR", operatingSystemUser());
            records.setValue("CREATIONDATE", datetime::today());
            records.post();
        }
        applyPendingUpdates(false);
        kdbStates().setRights(kdb, queryRights(kdb));
    } catch (...) {
        openOrRefresh(*tables_.cdsKDB_0);
        statusInfo(tr(Msg::strrstrCreatingServerKdbFinished));
        throw;
    }
    openOrRefresh(*tables_.cdsKDB_0);
    statusInfo(tr(Msg::strrstrCreatingServerKdbFinished));
    return kdb;
}

void DmTeam::deleteServerCatalogue(int kdb) {
    statusInfo(formatMessage(tr(Msg::strrstrDeletingKdbFromServer), kdb));
    // Pending work goes first, so nothing of it is lost with the deletion; the cached copy is
    // removed afterwards.
    applyPendingUpdates(false);
    proxy().deleteKdb(kdb);
    refreshFromCacheOrServer();
    if (cache_) cache_->removeCatalogue(kdb);
    openOrRefresh(*tables_.cdsKDB_0);
    statusInfo(formatMessage(tr(Msg::strrstrKdbIsDeleted), kdb));
}

bool DmTeam::catalogueInUse(int kdb) {
    return connection_.isOpen() && proxy().catalogueInUse(kdb) > 0;
}

bool DmTeam::catalogueFreeForReplace(int kdb) {
    return connection_.isOpen() && proxy().kdbIsDeletable(kdb) == 0;
}

bool DmTeam::kdbDeletable(int kdb) {
    // A table with fewer than two records is never deletable. Offline the answer is yes without
    // asking the server.
    if (tables_.cdsRecord->recordCount() < 2) return false;
    return !connection_.isOpen() || proxy().kdbIsDeletable(kdb) == 0;
}

void DmTeam::renameCatalogue(int kdb, const std::string& name) {
    Dataset& cats = *tables_.cdsCatTable;
    // Only the local catalogue row changes; the server gets it with the next apply. An unknown kdb
    // is ignored.
    if (!cats.locate("ID", {Value(std::int64_t{kdb})})) return;
    cats.edit();
    cats.setValue("NAME", name);
    cats.post();
}

} // namespace kivo
