// The team data module's combined views: several catalogues shown as one tree and record list.
#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/team/dm_team.h"
#include "common/packet.h"
#include "common/privilege.h"

#include <cstdlib>

namespace kivo {

namespace {}

// Sets the session identity to the current user and the given catalogue, then asks switchOnline to
// go online; the result is the session's online flag after that attempt. Any exception in these
// steps switches the module offline, shows the login-failure box and returns false.
bool DmTeam::reopenCatalogue(int kdb) {
    try {
        resetSessionIdentity(userId(), kdb);
        switchOnline(true);
        return session().online;
    } catch (const std::exception&) {
        switchOnline(false);
        errorBox(tr(Msg::strrstrLoginFailure));
        return false;
    }
}

// Starts a combined view with this catalogue. Offline, or without an open connection, it only
// takes the catalogue's stored rights as the starting value of lastRights_. Online, it makes this
// the only open catalogue and passes the identity to the server, and the rights the server then
// reports become both lastRights_ and the catalogue's stored rights.
void DmTeam::openFirstOfCombined(int kdb) {
    if (!(session().online && connection_.isOpen())) {
        lastRights_ = kdbStates().rightsOf(kdb);
        return;
    }
    setCurrentCatalogueLocally(kdb);
    kdbStates().clearOpenAndModified();
    kdbStates().setOpen(kdb, true);
    passIdentity();
    lastRights_ = proxy().dbConnected();
    kdbStates().setRights(kdb, lastRights_);
}

// Adds a catalogue to a view begun by openFirstOfCombined, so the two must be called in that
// order. lastRights_ keeps the minimum, which makes a combined view only as usable as its weakest
// catalogue. Offline, only that minimum is updated, from stored rights, and 1 is returned without
// asking the server.
int DmTeam::addToCombined(int kdb) {
    if (!(session().online && connection_.isOpen())) {
        lastRights_ = std::min(lastRights_, kdbStates().rightsOf(kdb));
        return 1;
    }
    proxy().assoKdb(kdb);
    const int rights = proxy().dbConnected();
    kdbStates().setRights(kdb, rights);
    lastRights_ = std::min(lastRights_, rights);
    kdbStates().setOpen(kdb, true);
    return rights;
}

bool DmTeam::loadCombined() {
    // The returned value is held until the method returns, so the listener stays suspended across
    // the emptying and refilling below.
    const auto listenerBack = suspendRecordChangedListener();
    emptyAll();
    resetLinks();
    bool loaded = false;
    // Too few combined rights leave the tables empty and return false. The link and attachment
    // filters are switched back on in both cases.
    if (lastRights_ < privilege::readOnly) {
        errorBox(tr(Msg::strrstrUnSuffisionRightsForMulitKDB));
    } else {
        refreshFromCacheOrServer();
        loaded = true;
    }
    linkAndAttachmentFiltersOn();
    return loaded;
}

// Each positive entry names a catalogue loaded from the server, and each entry of zero or less
// names a cached catalogue by its negated number. For {3, -5}: 3 is opened and loaded from the
// server, catalogue 5 is merged into the cache, then 3 is opened again and 5 added, and the result
// is 1.
int DmTeam::loadCombinedList(const std::vector<int>& list) {
    bool first = true, fromServer = false, fromCache = false;
    for (int kdb : list) {
        if (kdb <= 0) {
            fromCache = true;
            continue;
        }
        fromServer = true;
        if (first)
            openFirstOfCombined(kdb);
        else
            addToCombined(kdb);
        first = false;
    }
    // The tables are emptied even when every entry is cached, so a cache-only list starts from
    // empty tables.
    emptyAll();
    if (fromServer) {
        loadCombined();
        statusInfo(tr(Msg::strrstrServerKdbsLoaded));
    }
    if (fromCache && cache_) {
        for (int kdb : list)
            if (kdb <= 0) cache_->mergeCatalogue(std::abs(kdb));
        statusInfo(tr(Msg::strrstrCacheKdbsLoaded));
        // This second pass runs over every entry, server ones included, so lastRights_ ends as the
        // minimum across the whole list.
        first = true;
        for (int kdb : list) {
            if (first)
                openFirstOfCombined(std::abs(kdb));
            else
                addToCombined(std::abs(kdb));
            first = false;
        }
    }
    // When rights are too low, the rights value comes back negated, and duplicates are neither
    // removed nor ordered.
    if (lastRights_ < privilege::readOnly) return -lastRights_;
    removeDuplicatesAll();
    setDefaultOrder();
    // Gives the number of catalogues beyond the first: two entries give 1.
    return static_cast<int>(list.size()) - 1;
}

// Rows that a combined view received twice (from the server and from the cache) are kept once.
void DmTeam::removeDuplicatesAll() {
    // For each of the three tables, the change log, the filter, the index and the beforeDelete
    // handler are saved and switched off. Deletions are then not logged, filtered-out rows are
    // compared too, and cdsRecord's handler does not forget the attachments of a row that still
    // exists once. Ordering by ID puts equal IDs next to each other, so one pass that compares
    // each row with the previous one keeps the first row of each ID.
    for (Dataset* table : {tables_.cdsRecord.get(), tables_.cdsAttachment.get(), tables_.cdsAttach.get()}) {
        const bool logging = table->logChanges();
        const bool filtered = table->filtered();
        const std::string index = table->indexName(), fields = table->indexFieldNames();
        auto beforeDelete = std::move(table->beforeDelete);
        table->beforeDelete = nullptr;
        table->setLogChanges(false);
        table->setFiltered(false);
        table->setIndexFieldNames("ID");
        Value previous;
        bool havePrevious = false;
        for (table->first(); !table->eof();) {
            const Value id = table->value("ID");
            if (havePrevious && compareValues(id, previous) == 0) {
                try {
                    table->deleteRecord();
                    // continue skips next(), relying on deleteRecord to leave the cursor on the
                    // row that followed.
                    continue;
                } catch (const std::exception&) {
                    // A row that cannot be removed stays.
                }
            }
            previous = id;
            havePrevious = true;
            table->next();
        }
        // A named index is restored by name, and otherwise the field list that was in use is
        // restored.
        if (!index.empty())
            table->setIndexName(index);
        else
            table->setIndexFieldNames(fields);
        table->setFiltered(filtered);
        table->setLogChanges(logging);
        table->beforeDelete = std::move(beforeDelete);
    }
}

// The IDs of the current record and attachment are remembered before the updates are applied. The
// rows are then located again, and an empty table gives a null Value and no locate.
void DmTeam::saveAndReload() {
    const Value record = tables_.cdsRecord->isEmpty() ? Value() : tables_.cdsRecord->value("ID");
    const Value attachment = tables_.cdsAttachment->isEmpty() ? Value() : tables_.cdsAttachment->value("ID");
    applyPendingUpdates(false);
    if (!record.isNull()) locateRecord(static_cast<std::int32_t>(record.toInt()));
    if (!attachment.isNull()) tables_.cdsAttachment->locate("ID", {attachment});
}

} // namespace kivo
