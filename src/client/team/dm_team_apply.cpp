// The team data module's applying: the logged changes of every table go to the server in the order that
// keeps the links intact, refused rows are reconciled, and offline work is written back.
#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/settings_store.h"
#include "client/offline/installation.h"
#include "client/team/dm_team.h"
#include "common/catalogue_schema.h"
#include "common/packet.h"
#include "common/scope_exit.h"
#include "common/value.h"

namespace kivo {

namespace {
PacketOptions changePacket() {
    PacketOptions o;
    o.includeClientOnly = false;
    o.onlyPending = true;
    return o;
}
} // namespace

std::vector<ReconcileError> DmTeam::refusedErrors(Dataset& table, const ApplyResult& result,
                                                  const std::vector<DeltaRow>& sent) {
    std::vector<ReconcileError> errors;
    for (const auto& refused : result.refused) {
        if (refused.row < 0 || static_cast<std::size_t>(refused.row) >= sent.size()) continue;
        const DeltaRow& change = sent[static_cast<std::size_t>(refused.row)];
        ReconcileError error;
        error.row = change.row;
        error.kind = change.kind;
        error.code = refused.code;
        error.message = refused.message;
        if (!refused.currentRow.empty()) {
            // The row as the server has it, by this table's columns.
            auto current = catalogue::createDataset(*catalogue::findTable(table.name()));
            readPacket(*current, refused.currentRow);
            current->first();
            error.serverValues.resize(static_cast<std::size_t>(table.fieldCount()));
            for (int c = 0; c < table.fieldCount(); ++c) {
                const int there = current->findField(table.schema()[c].def.name);
                if (there >= 0 && !current->isEmpty())
                    error.serverValues[static_cast<std::size_t>(c)] = current->value(there);
            }
        }
        errors.push_back(std::move(error));
    }
    return errors;
}

int DmTeam::applyTable(Dataset& table, int maxErrors) {
    if (table.editing()) table.post();
    if (table.changeCount() == 0) return 0;
    const auto sent = table.delta();
    const int kdbColumn = table.findField(table.name() == "cdsCatTable" ? "ID" : "KDB_ID");
    if (kdbColumn >= 0)
        for (const auto& change : sent) {
            const Value* values = change.current ? change.current : change.original;
            const auto kdb = values[kdbColumn];
            if (!kdb.isNull() && kdb.toInt() > 0)
                kdbStates().setModified(static_cast<int>(kdb.toInt()), true);
        }
    const ApplyResult result =
        proxy().applyUpdates(providerOf(table), writePacket(table, changePacket()), maxErrors);
    if (!result.rolledBack) {
        // Everything not refused is on the server now.
        std::vector<RowHandle> accepted;
        std::vector<bool> refused(sent.size(), false);
        for (const auto& r : result.refused)
            if (r.row >= 0 && static_cast<std::size_t>(r.row) < sent.size())
                refused[static_cast<std::size_t>(r.row)] = true;
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (!refused[i]) accepted.push_back(sent[i].row);
        table.acceptChanges(accepted);
    }
    if (!result.refused.empty()) table.reconcile(refusedErrors(table, result, sent));
    return result.failed;
}

ReconcileAction DmTeam::teamReconcileError(Dataset& table, ReconcileError& error) {
    statusWarning(formatMessage(tr(Msg::strrstrReconcileErrorOnCds), error.code, table.name()));
    // A refused modification is shown like the others, so that the user sees the conflicting values.
    return handleReconcileError(table, error);
}

ReconcileAction DmTeam::handleReconcileError(Dataset& table, ReconcileError& error) {
    if (!reconcileModes_.count(error.kind) || !prompt_) return ReconcileAction::Skip;
    const auto action = prompt_->ask(table, error);
    return action ? *action : ReconcileAction::Abort;
}

int DmTeam::applyAndReport(Dataset& table, int maxErrors, int& failed, Msg note) {
    if (&table == tables_.cdsRecord.get()) table.setFiltered(false);
    failed += applyTable(table, maxErrors);
    statusInfo(formatMessage(tr(note), failed));
    return failed;
}

int DmTeam::applyPendingUpdates(bool force) {
    inSave_ = true;
    const auto saveEnds = ScopeExit([this] { inSave_ = false; });
    int failed = 0;
    const int kdb = currentCatalogue();
    Dataset& cats = *tables_.cdsCatTable;
    if (memoStencil().modified() && cats.locate("ID", {Value(std::int64_t{kdb})})) {
        cats.edit();
        cats.setValue("MEMOSTENCIL", memoStencil().text());
        cats.post();
        memoStencil().clearModified();
    }
    // Whatever happens on the way, the changes are in the cache first (stamped 0: never taken for clean).
    // A combined view has no copy of its own: its rows belong to several catalogues.
    const bool single = kdbStates().countOpen() <= 1;
    // A copy kept in step with the server takes just the pending changes beside it.
    const bool preSaved = single && cache_ && hasPendingChanges() &&
                          ((catalogueStamps() && cache_->savePending(kdb)) || cache_->saveKdb(kdb, 0));
    // When the apply stops on the way, the copy is brought up to what is still pending: the rows the server
    // took have left the change logs, and must not be sent again from the cache.
    auto recacheOnFailure = ScopeExit([&] {
        if (!preSaved) return;
        if (hasPendingChanges())
            cache_->saveKdb(kdb, 0);
        else
            cache_->removeCatalogue(kdb); // all of it arrived: the next load comes from the server
    });
    proxy().commit();
    reconcileModes_ = {UpdateKind::Modify, UpdateKind::Insert, UpdateKind::Delete};
    statusInfo(tr(Msg::strrstrApplyingModAndInsert));
    applyTable(*tables_.cdsCatTable, 0);
    statusInfo(tr(Msg::strrstrCatalogTableDone));

    reconcileModes_ = {UpdateKind::Insert};
    if (!force) reconcileModes_.insert(UpdateKind::Modify);
    applyAndReport(*tables_.cdsAttachment, -1, failed, Msg::strrstrAttachmentsDoneErrors);
    applyAndReport(*tables_.cdsStatus, -1, failed, Msg::strrstrStatusDoneErrors);
    applyAndReport(*tables_.cdsRecord, -1, failed, Msg::strrstrRecordsDoneErrors);
    applyAndReport(*tables_.cdsRecordLog, -1, failed, Msg::strrstrRecordLogDoneErrors);
    applyAndReport(*tables_.cdsAttach, -1, failed, Msg::strrstrAttachsDoneErrors);
    applyAndReport(*tables_.cdsTree, -1, failed, Msg::strrstrTreeDoneErrors);

    if (hasPendingChanges()) {
        statusInfo(tr(Msg::strrstrApplyingDelete));
        failed = 0;
        reconcileModes_ = {UpdateKind::Insert, UpdateKind::Delete};
        if (!force) reconcileModes_.insert(UpdateKind::Modify);
        applyAndReport(*tables_.cdsAttach, 0, failed, Msg::strrstrAttachsDoneErrors);
        applyAndReport(*tables_.cdsTree, 0, failed, Msg::strrstrTreeDoneErrors);
        applyAndReport(*tables_.cdsRecord, 0, failed, Msg::strrstrRecordsDoneErrors);
        applyAndReport(*tables_.cdsRecordLog, 0, failed, Msg::strrstrRecordLogDoneErrors);
        applyAndReport(*tables_.cdsStatus, 0, failed, Msg::strrstrStatusDoneErrors);
        reconcileModes_.erase(UpdateKind::Delete);
        Dataset& attachments = *tables_.cdsAttachment;
        const int stuck = applyTable(attachments, -1);
        if (stuck > 0) {
            trace(formatMessage(std::string("Finaly %d attachments could not be deleted."), stuck));
            failed += stuck;
            // Only the deletions that failed are dropped here; refused inserts and edits stay pending.
            std::vector<RowHandle> deletions;
            for (const auto& change : attachments.delta())
                if (change.kind == UpdateKind::Delete) deletions.push_back(change.row);
            attachments.acceptChanges(deletions);
        }
        statusInfo(formatMessage(tr(Msg::strrstrAttachmentsDoneErrors), failed));
    }
    if (force && hasPendingChanges()) {
        statusInfo(tr(Msg::strrstrForceModifyRequired));
        for (Dataset* t : {tables_.cdsRecord.get(), tables_.cdsTree.get(), tables_.cdsAttachment.get(),
                           tables_.cdsAttach.get(), tables_.cdsStatus.get()})
            reapplyChanges(*t);
    }
    for (int r = 0; r < kdbStates().count(); ++r) {
        if (!kdbStates().isModified(r) || !cats.locate("ID", {Value(std::int64_t{r})})) continue;
        cats.edit();
        cats.setValue("VERSION", catalogue::productVersionOfThisProgram() & 0xFFFF);
        cats.setValue("LASTUSER", installationName());
        cats.setValue("LASTACCESS", datetime::now());
        cats.post();
    }
    applyTable(cats, 0);
    proxy().commit();
    recacheOnFailure.release();
    const bool refusedStay = single && cache_ && hasPendingChanges();
    if (refusedStay) {
        // What the server refused is the user's work: it stays in the cache with its change log, to be
        // sent again, and is never dropped with the copy.
        cache_->saveKdb(kdb, 0);
        statusWarning(formatMessage(tr(Msg::strrstrChangesKeptInCache), pendingChangeCount(), kdb));
    }
    // A copy kept in step takes the server's deltas, which hold what was just sent; any other copy goes
    // (the pre-save copy too, whatever catalogue this is: its change log has been sent).
    const bool inStep = single && cache_ && cache_->changeStamps(kdb) && catalogueStamps();
    if (!refusedStay && !inStep && (kdbStates().isModified(kdb) || preSaved) && cache_ &&
        cache_->removeCatalogue(kdb))
        statusInfo(formatMessage(tr(Msg::strrstrKdbRemovedFromCache), kdb));
    statusInfo(tr(Msg::strrstrRefreshingFromServer));
    try {
        refreshFromCacheOrServer(inStep);
        statusInfo(tr(Msg::strrstrRefreshDone));
    } catch (const std::exception&) {
        statusInfo(tr(Msg::strrstrRefreshFailed));
    }
    return hasPendingChanges() ? failed : 0;
}

// Re-does the refused modifications on top of the server's current rows: only the fields the user changed
// are written, so that other users' edits of other fields stay; inserts and deletions are sent again.
void DmTeam::reapplyChanges(Dataset& table) {
    if (table.changeCount() == 0) return;
    struct Change {
        UpdateKind kind;
        Value key;
        std::vector<std::pair<int, Value>> fields; // inserts: every field; modifications: the changed ones
        std::vector<std::pair<int, Value>> whole;  // modifications: every field, for a row deleted meanwhile
    };
    std::vector<Change> changes;
    const int key = table.fieldIndex("ID");
    auto everyField = [&table](const Value* values) {
        std::vector<std::pair<int, Value>> fields;
        for (int f = 0; f < table.fieldCount(); ++f)
            if (table.schema()[f].def.kind == FieldKind::Data) fields.emplace_back(f, values[f]);
        return fields;
    };
    for (const auto& d : table.delta()) {
        Change c{d.kind, d.current ? d.current[key] : d.original[key], {}, {}};
        if (d.kind == UpdateKind::Insert) {
            c.fields = everyField(d.current);
        } else if (d.kind == UpdateKind::Modify) {
            for (int f : d.changedColumns)
                c.fields.emplace_back(f, d.current[f]);
            c.whole = everyField(d.current);
        }
        changes.push_back(std::move(c));
    }
    table.cancelUpdates();
    openOrRefresh(table);
    for (const auto& c : changes) {
        const bool found = table.locate("ID", {c.key});
        if (c.kind == UpdateKind::Delete) {
            if (found) table.deleteRecord();
            continue;
        }
        if (found) {
            table.edit();
        } else {
            // A row deleted on the server meanwhile comes back as the user left it: the edit is not lost.
            table.append();
        }
        for (const auto& [f, v] : found || c.kind == UpdateKind::Insert ? c.fields : c.whole)
            table.setValue(f, v);
        table.post();
    }
    applyTable(table, 0);
}

int DmTeam::cacheWriteBack(std::int64_t offlineSessionId) {
    if (!(session().online && session().wantOnline) || !cache_) return -1;
    const int remembered = currentCatalogue();
    const auto listenerBack = suspendRecordChangedListener();
    statusInfo(tr(Msg::strrstrCacheWriteBackStart));
    int count = 0;
    for (int kdb = 0; kdb < cache_->slotCount(); ++kdb) {
        if (!cache_->isCached(kdb)) continue;
        // Every copy with a change log goes to the server; clocks of two machines are never compared.
        if (cache_->hasPendingChanges(kdb)) {
            statusInfo(formatMessage(tr(Msg::strrstrReconcileKdbWithServer), kdb));
            emptyAll();
            resetLinks();
            setCurrentCatalogue(kdb);
            kdbStates().clearOpenAndModified();
            kdbStates().setOpen(kdb, true);
            if (!cache_->loadCatalogue(kdb)) {
                // Partial tables are never sent, and the copy stays for another try.
                emptyAll();
                errorBox(formatMessage(tr(Msg::strrstrErrorsReconcilingKdb), 1, kdb));
                continue;
            }
            const int failed = applyPendingUpdates(true);
            if (failed <= 0)
                statusInfo(formatMessage(tr(Msg::strrstrReconcileKdbSuccessful), kdb));
            else
                errorBox(formatMessage(tr(Msg::strrstrErrorsReconcilingKdb), failed, kdb));
            ++count;
        } else {
            statusInfo(formatMessage(tr(Msg::strrstrNoChangeInKdb), kdb));
        }
    }
    // The versions logged by the session that went offline are released, never the new session's.
    if (offlineSessionId > 0) proxy().relRecordLog(offlineSessionId);
    openCatalogue(remembered);
    return count;
}

} // namespace kivo
