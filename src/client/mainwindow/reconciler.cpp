/*
 * Builds the reconciler's view of the open catalogue's logged record versions and carries out its
 * commands on the record and log tables held by DmTeam. activate filters the log to the current
 * catalogue. build() then turns versions() into flat lines_ and a tree of nodes_, and
 * takeSnapshot() saves each logged record's content fields for undo. Selecting a line moves both
 * table cursors, and the per-record commands act on that line, write content through writeContent
 * and note edited records in changedRecords_. Versions set aside go into held_ and drop out of
 * each later build. The closing commands save record edits before deleting versions from the log
 * on the server.
 */
#include "client/mainwindow/reconciler.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/mainwindow/catalogue_switch.h"
#include "client/memo/memo_codec.h"
#include "client/team/dm_team.h"
#include "common/scope_exit.h"

#include <algorithm>

namespace kivo {
namespace {

// A null value reads as an empty string, so a null field never reaches toString.
std::string text(const Value& v) {
    return v.isNull() ? std::string() : v.toString();
}
// A null value reads as 0, so an id or status read from a null field compares equal to 0.
std::int64_t number(const Value& v) {
    return v.isNull() ? 0 : v.toInt();
}

} // namespace

Reconciler::Reconciler(DmTeam& dm, Questions& questions) : dm_(dm), questions_(questions) {}

const std::vector<std::string>& Reconciler::contentFields() {
    // Built once on first call. writeContent takes the values from a map, so they are written in
    // field-name order whatever order this list has.
    static const std::vector<std::string> fields{"TOPIC", "MEMO", "STATUS", "DUEDATE", "NOTEDUEDATE"};
    return fields;
}

// Limits the shared log table to the current catalogue's rows. versions, takeSnapshot and
// deleteAllAndQuit see only these rows until deactivate drops the filter.
void Reconciler::filterLog() {
    Dataset& log = *dm_.tables().cdsRecordLog;
    log.setFilter("KDB_ID = " + std::to_string(dm_.currentCatalogue()));
    log.setFiltered(true);
}

void Reconciler::activate() {
    Dataset& records = *dm_.tables().cdsRecord;
    records.checkBrowseMode();
    // The current record's ID, or null when the table is closed or empty, so the same record can
    // be made current again after everything is reloaded.
    const Value remembered = records.active() && !records.isEmpty() ? records.value("ID") : Value();
    // Held versions and the reconciler's edit marks last for one activation; a new activation
    // starts from the full history.
    held_.clear();
    changedRecords_.clear();
    // A failing reload is reported but does not stop activation: the view is built from whatever
    // the log table still holds.
    try {
        dm_.loadRecordVersions(dm_.currentCatalogue());
    } catch (const std::exception& e) {
        errorBox(e.what());
    }
    // Order matters: the filter must be set before build and takeSnapshot read the log, and the
    // snapshot is taken before any command can change a record.
    filterLog();
    build();
    takeSnapshot();
    // A record without history keeps the cursor but gets no selected line, because build left
    // currentLine_ at -1.
    if (!remembered.isNull()) {
        locateRecord(remembered.toInt());
        const int line = firstLineOf(remembered.toInt());
        if (line >= 0) selectLine(line);
    }
}

// The filter is switched off before it is cleared, so the rest of the window sees the whole log
// again.
void Reconciler::deactivate() {
    Dataset& log = *dm_.tables().cdsRecordLog;
    log.setFiltered(false);
    log.setFilter(std::string_view{});
}

// Reads every row the filter lets through into Version values and skips those whose LOG_ID is
// held; an inactive log gives an empty list.
std::vector<Reconciler::Version> Reconciler::versions() const {
    Dataset& log = *dm_.tables().cdsRecordLog;
    std::vector<Version> out;
    if (!log.active()) return out;
    const int id = log.fieldIndex("ID"), logId = log.fieldIndex("LOG_ID"),
              session = log.fieldIndex("SESSION_ID"), parent = log.fieldIndex("PARENT_SESSION_ID"),
              topic = log.fieldIndex("TOPIC"), status = log.fieldIndex("STATUS"),
              statusName = log.fieldIndex("StatusName"), due = log.fieldIndex("DUEDATE");
    for (int r = 0; r < log.recordCount(); ++r) {
        const RowRef row = log.rowAt(r);
        Version v;
        v.recordId = number(row.value(id));
        v.logId = number(row.value(logId));
        // Held versions are skipped here, so they vanish from the lines, the tree and
        // newestVersion alike.
        if (held_.count(v.logId)) continue;
        v.sessionId = number(row.value(session));
        v.parent = number(row.value(parent));
        v.topic = text(row.value(topic));
        v.status = number(row.value(status));
        // statusName is the field's display text, not its stored value.
        v.statusName = log.displayText(statusName, row);
        v.dueDate = row.value(due);
        out.push_back(std::move(v));
    }
    // A record's versions stay together, oldest first, whatever order the log arrived in.
    std::stable_sort(out.begin(), out.end(), [](const Version& a, const Version& b) {
        // Example: rows (record 7, log 12), (record 3, log 5), (record 7, log 9) come out as
        // (3,5), (7,9), (7,12).
        return a.recordId != b.recordId ? a.recordId < b.recordId : a.logId < b.logId;
    });
    return out;
}

// Each record gets a top node captioned with its id and its oldest version's topic, and each
// version gets a node below it. A record's first line points at the record node, and each later
// line points at the previous version's node.
void Reconciler::build() {
    lines_.clear();
    nodes_.clear();
    currentLine_ = -1;
    // Appends a node, links it under parent unless parent is -1 and returns its index. Indices
    // stay valid because nodes are only appended until the next build clears them.
    auto addNode = [this](std::string text, int parent) {
        nodes_.push_back({std::move(text), parent, {}, -1});
        const int n = static_cast<int>(nodes_.size()) - 1;
        if (parent >= 0) nodes_[static_cast<std::size_t>(parent)].children.push_back(n);
        return n;
    };
    std::int64_t record = 0;
    int top = -1, last = -1;
    const Version* previous = nullptr;
    // Cleared at each new record, so a parent version is only looked up among the same record's
    // versions.
    std::map<std::int64_t, int> nodeOfVersion; // of the current record
    const auto all = versions();
    for (const Version& v : all) {
        Line line;
        line.recordId = v.recordId;
        line.shownLogId = v.logId;
        line.topic = v.topic;
        line.status = v.status;
        line.statusName = v.statusName;
        line.dueDate = v.dueDate;
        // previous is null only for the first version, so that version opens a group even when its
        // recordId equals the initial 0.
        if (!previous || v.recordId != record) {
            record = v.recordId;
            nodeOfVersion.clear();
            top = addNode(formatMessage(std::string("Rec: %d - %s"), v.recordId, v.topic), -1);
            line.node = top;
            last = addNode(formatMessage(std::string("Session: %d / LogID: %d"), v.sessionId, v.logId), top);
        } else {
            // A later line carries the version before it, and its node is that version's node, so
            // selecting the line steps from there.
            line.logId = previous->logId;
            line.sessionId = previous->sessionId;
            line.node = last;
            int parent = top;
            std::string caption = formatMessage(std::string("Session: %d / LogID: %d"), v.sessionId, v.logId);
            // Example: versions 9, 12 (parent 0) and 15 (parent 9) put 12 directly under the
            // record node and 15 under 9's node. A parent that is held or not found falls back to
            // the previous version's node.
            if (v.parent != 0) {
                const auto known = nodeOfVersion.find(v.parent);
                parent = known != nodeOfVersion.end() ? known->second : last;
                caption = formatMessage(std::string("LogID: %d / Session: %d"), v.logId, v.sessionId);
            }
            last = addNode(caption, parent);
        }
        nodeOfVersion[v.logId] = last;
        lines_.push_back(std::move(line));
        // A node's line is the first line pointing at it: the record node gets the group's first
        // line, and each version node gets the line of the version after it. A record's newest
        // version node keeps -1.
        if (nodes_[static_cast<std::size_t>(lines_.back().node)].line < 0)
            nodes_[static_cast<std::size_t>(lines_.back().node)].line = static_cast<int>(lines_.size()) - 1;
        // Points into all, which lives until the loop ends.
        previous = &v;
    }
}

void Reconciler::takeSnapshot() {
    // The content of every record with history as it is now, read without moving the record table: what
    // undo returns to.
    snapshot_.clear();
    Dataset& log = *dm_.tables().cdsRecordLog;
    Dataset& records = *dm_.tables().cdsRecord;
    // With the record table closed the snapshot stays empty, and undoRecord then reports the
    // record as not found.
    if (!records.active()) return;
    for (int r = 0; r < log.recordCount(); ++r) {
        // The log has one row per version, so only a record's first row triggers the lookups.
        const std::int64_t id = number(log.rowAt(r).value(log.fieldIndex("ID")));
        if (snapshot_.count(id)) continue;
        auto& values = snapshot_[id];
        for (const auto& field : contentFields())
            values[field] = records.lookup("ID", {Value(id)}, field);
    }
}

// Example: record node R with children A and B, where B has child C. C is newest; A is not,
// because it is not R's last child, and B is not, because it has a child.
bool Reconciler::newestVersion(int node) const {
    if (node < 0 || node >= static_cast<int>(nodes_.size())) return false;
    const Node& n = nodes_[static_cast<std::size_t>(node)];
    // Record nodes (parent -1) and version nodes with children never qualify.
    if (!n.children.empty() || n.parent < 0) return false;
    for (int at = node; nodes_[static_cast<std::size_t>(at)].parent >= 0;
         at = nodes_[static_cast<std::size_t>(at)].parent) {
        const Node& parent = nodes_[static_cast<std::size_t>(nodes_[static_cast<std::size_t>(at)].parent)];
        if (parent.children.back() != at) return false;
    }
    return true;
}

std::string Reconciler::currentTopic(std::int64_t recordId) const {
    Dataset& records = *dm_.tables().cdsRecord;
    if (!records.active()) return {};
    return text(records.lookup("ID", {Value(recordId)}, "TOPIC"));
}

// Because versions() sorts by record, the first match opens the record's contiguous group.
int Reconciler::firstLineOf(std::int64_t recordId) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].recordId == recordId) return static_cast<int>(i);
    return -1;
}

bool Reconciler::locateRecord(std::int64_t recordId) {
    Dataset& records = *dm_.tables().cdsRecord;
    records.checkBrowseMode();
    return records.active() && records.locate("ID", {Value(recordId)});
}

// An index out of range is ignored and leaves the selection as it was.
void Reconciler::selectLine(int line) {
    if (line < 0 || line >= static_cast<int>(lines_.size())) return;
    currentLine_ = line;
    const Line& l = lines_[static_cast<std::size_t>(line)];
    currentRecord_ = l.recordId;
    // A record id of 0 or below selects the line without moving either table.
    if (l.recordId <= 0) return;
    locateRecord(l.recordId);
    // Puts the log on the shown version, so asCurrent reads that version's fields from the log's
    // current row.
    dm_.tables().cdsRecordLog->locate("LOG_ID", {Value(l.shownLogId)});
}

// A node no line points at is a record's newest version. It selects the line whose node is its
// parent, which is the line stepping into it; with no match, line stays -1 and selectLine ignores
// it.
void Reconciler::selectNode(int node) {
    if (node < 0 || node >= static_cast<int>(nodes_.size())) return;
    int line = nodes_[static_cast<std::size_t>(node)].line;
    if (line < 0) {
        // A version node of its own: the line that steps to that version.
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].node == nodes_[static_cast<std::size_t>(node)].parent) line = static_cast<int>(i);
    }
    selectLine(line);
}

const Reconciler::Line* Reconciler::selected() const {
    return currentLine_ >= 0 && currentLine_ < static_cast<int>(lines_.size())
               ? &lines_[static_cast<std::size_t>(currentLine_)]
               : nullptr;
}

// Checks that both cursors really moved: the log row must carry the line's shownLogId and
// recordId, and the record table must stand on the same record. An empty table on either side
// fails.
bool Reconciler::selectedVersionBelongsToRecord() const {
    const Line* line = selected();
    Dataset& records = *dm_.tables().cdsRecord;
    Dataset& log = *dm_.tables().cdsRecordLog;
    if (!line || records.isEmpty() || log.isEmpty()) return false;
    return number(log.value("LOG_ID")) == line->shownLogId && number(log.value("ID")) == line->recordId &&
           number(records.value("ID")) == line->recordId;
}

// build resets currentLine_, so the record's group is selected again from its first line; if no
// lines of the record remain, nothing is selected.
void Reconciler::rebuildKeepingRecord(std::int64_t recordId) {
    build();
    const int line = firstLineOf(recordId);
    if (line >= 0) selectLine(line);
}

void Reconciler::acceptRecord() {
    const Line* line = selected();
    if (!line) return;
    // Copied because rebuildKeepingRecord replaces lines_, which line points into.
    const std::int64_t record = line->recordId;
    // Holding all of the record's versions drops its whole group from the rebuilt view; the
    // deletions reach the server only through acceptWorkAndQuit.
    for (const Version& v : versions())
        if (v.recordId == record) held_.insert(v.logId);
    rebuildKeepingRecord(record);
}

// Writes all values in one edit and post. Any failure cancels the edit before the exception goes
// on, so the table is not left in edit state.
void Reconciler::writeContent(const std::map<std::string, Value>& values) {
    Dataset& records = *dm_.tables().cdsRecord;
    records.edit();
    try {
        for (const auto& [field, value] : values)
            records.setValue(field, value);
        records.post();
    } catch (...) {
        records.cancel();
        throw;
    }
}

bool Reconciler::undoRecord() {
    const Line* line = selected();
    if (!line) return false;
    const auto saved = snapshot_.find(line->recordId);
    // Fails with a message when the record was never snapshotted or can no longer be found in the
    // record table.
    if (saved == snapshot_.end() || !locateRecord(line->recordId)) {
        errorBox(tr(Msg::strrstrUndoRecordNotFound));
        return false;
    }
    if (!changedRecords_.count(line->recordId)) return true; // nothing of the reconciler's to undo
    // Restores all content fields from the snapshot, not only the changed ones. The mark is then
    // dropped so undoAllAndQuit does not write the record again.
    writeContent(saved->second);
    changedRecords_.erase(line->recordId);
    return true;
}

bool Reconciler::asCurrent() {
    const Line* line = selected();
    if (!line) return false;
    // Reselecting moves both cursors back to the line's record and version, so the check below
    // sees them where the line expects.
    selectLine(currentLine_);
    // Refuses when either cursor missed the line's record or version, so content is never taken
    // from another row.
    if (!selectedVersionBelongsToRecord()) return false;
    Dataset& log = *dm_.tables().cdsRecordLog;
    std::map<std::string, Value> values;
    for (const auto& field : contentFields())
        values[field] = log.value(field);
    writeContent(values);
    changedRecords_.insert(line->recordId);
    return true;
}

bool Reconciler::setRecordMemo(const std::string& text) {
    const Line* line = selected();
    if (!line || !locateRecord(line->recordId)) return false;
    // The text is stored encoded, and the mark lets undo restore the snapshot's memo.
    writeContent({{"MEMO", Value(memo::encode(text))}});
    changedRecords_.insert(line->recordId);
    return true;
}

void Reconciler::deleteFromHistory() {
    const Line* line = selected();
    if (!line) return;
    const std::int64_t record = line->recordId;
    // Only the shown version is held. When build runs, versions that named it as their parent hang
    // under the node before them.
    held_.insert(line->shownLogId);
    rebuildKeepingRecord(record);
}

bool Reconciler::recordEditsSaved() {
    // Returns true at once when the reconciler changed nothing or the record table has no pending
    // changes. If changes remain after sending, it fails with a message and keeps changedRecords_.
    if (changedRecords_.empty() || dm_.tables().cdsRecord->changeCount() == 0) return true;
    // A version taken over reaches the server before any history goes: a refused save keeps the history.
    dm_.applyPendingUpdates(false);
    if (dm_.tables().cdsRecord->changeCount() > 0) {
        errorBox(tr(Msg::strrstrCantDeleteFromRecordLog));
        return false;
    }
    changedRecords_.clear();
    return true;
}

// Deletes the rows with the given LOG_IDs and applies the deletions to the server. IDs with no row
// are skipped, and nothing is sent when no row was deleted.
bool Reconciler::sendDeletions(const std::set<std::int64_t>& logIds) {
    Dataset& log = *dm_.tables().cdsRecordLog;
    try {
        // Saving read the log again as its summary: the versions to delete must be rows of it.
        if (log.changeCount() == 0) dm_.loadRecordVersions(dm_.currentCatalogue());
    } catch (const std::exception& e) {
        errorBox(e.what());
        return false;
    }
    for (std::int64_t logId : logIds)
        if (log.locate("LOG_ID", {Value(logId)})) log.deleteRecord();
    if (log.changeCount() == 0) return true;
    const int failed = dm_.applyTable(log, 0);
    // A failed row or any change left over cancels all of the log's pending updates, so no partial
    // deletion stays in the local table.
    if (failed > 0 || log.changeCount() > 0) {
        log.cancelUpdates();
        errorBox(tr(Msg::strrstrCantDeleteFromRecordLog));
        return false;
    }
    try {
        dm_.openOrRefresh(log);
    } catch (const std::exception&) {
        // The deletions are on the server; the log is read again with the next refresh.
    }
    return true;
}

bool Reconciler::deleteAllAndQuit() {
    // Asks first, with no as the default; record edits must reach the server before the history is
    // deleted.
    if (questions_.ask(tr(Msg::strrstrDeleteAllHistoryQuestion), false) != Answer::Yes) return false;
    if (!recordEditsSaved()) return false;
    std::set<std::int64_t> all;
    Dataset& log = *dm_.tables().cdsRecordLog;
    // Collects every LOG_ID the filtered log holds, held ones included, so the catalogue's whole
    // history is deleted.
    for (int r = 0; r < log.recordCount(); ++r)
        all.insert(number(log.rowAt(r).value(log.fieldIndex("LOG_ID"))));
    sendDeletions(all);
    held_.clear();
    deactivate();
    return true;
}

bool Reconciler::acceptWorkAndQuit() {
    if (!recordEditsSaved()) return false;
    // Only held versions are deleted; the rest of the history stays on the server.
    sendDeletions(held_);
    held_.clear();
    deactivate();
    return true;
}

// Restores each changed record from its snapshot and closes without deleting anything. Records
// missing from the snapshot or the table are skipped.
bool Reconciler::undoAllAndQuit() {
    held_.clear();
    for (const std::int64_t record : std::set<std::int64_t>(changedRecords_)) {
        const auto saved = snapshot_.find(record);
        if (saved != snapshot_.end() && locateRecord(record)) writeContent(saved->second);
    }
    changedRecords_.clear();
    deactivate();
    return true;
}

// Brings back all held versions and rebuilds, staying on the record selected last even if its
// lines had been held away.
void Reconciler::undoAndRefresh() {
    held_.clear();
    rebuildKeepingRecord(currentRecord_);
}

} // namespace kivo
