#pragma once

#include "common/dataset.h"
#include "common/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kivo {

class DmTeam;
class Questions;

// The reconciler without widgets: the logged versions of the open catalogue's records grouped by record,
// the tree of how each version derives from the one before, and the commands that take a version over,
// undo the reconciler's own edits and clear the history.
class Reconciler {
public:
    // One line of the view. logId and sessionId are those of the version before the one the line shows
    // (none on a record's first line): selecting the line steps from there to the next version.
    struct Line {
        std::int64_t recordId = 0;
        std::optional<std::int64_t> logId;
        std::optional<std::int64_t> sessionId;
        std::int64_t shownLogId = 0; // the version selecting the line shows
        std::string topic;
        std::int64_t status = 0;
        std::string statusName;
        Value dueDate;
        int node = -1;
    };
    // One node of the version tree: a record (parent -1) or one of its versions.
    struct Node {
        std::string text;
        int parent = -1;
        std::vector<int> children;
        int line = -1;
    };

    Reconciler(DmTeam& dm, Questions& questions);

    // Shown or activated again: the log of the open catalogue with every version, the view and the tree,
    // and the snapshot undo returns to. The current record stays current.
    void activate();
    void deactivate();

    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<Node>& nodes() const { return nodes_; }
    // The newest version along each record's last branch (drawn green).
    bool newestVersion(int node) const;
    // The record's title as the record table has it now (the group header); the cursor does not move.
    std::string currentTopic(std::int64_t recordId) const;

    // Moves the record table to the line's record and the log to the version the line shows.
    void selectLine(int line);
    void selectNode(int node);
    int currentLine() const { return currentLine_; }
    // The first line of the record's group.
    int firstLineOf(std::int64_t recordId) const;

    // ---- one record
    void acceptRecord();      // clears the record's history; the record keeps its values
    bool undoRecord();        // back to the snapshot; false (with its message) without one
    bool asCurrent();         // the selected version's content becomes the record's
    void deleteFromHistory(); // the selected version leaves the history
    // The memo of the selected line's record, as edited in the reconciler (the text, not stored form).
    bool setRecordMemo(const std::string& text);

    // ---- closing: each answers whether the window closes
    bool deleteAllAndQuit();
    bool acceptWorkAndQuit();
    bool undoAllAndQuit();
    void undoAndRefresh();

    // The content a version gives a record: nothing else (keys, dates of creation) is taken over.
    static const std::vector<std::string>& contentFields();

private:
    struct Version {
        std::int64_t recordId = 0, logId = 0, sessionId = 0, parent = 0;
        std::string topic;
        std::int64_t status = 0;
        std::string statusName;
        Value dueDate;
    };
    // The log's versions of the catalogue not yet taken out of the history, by record, oldest first.
    std::vector<Version> versions() const;
    void build();
    void rebuildKeepingRecord(std::int64_t recordId);
    void takeSnapshot();
    void filterLog();
    const Line* selected() const;
    bool locateRecord(std::int64_t recordId);
    bool selectedVersionBelongsToRecord() const;
    void writeContent(const std::map<std::string, Value>& values);
    bool recordEditsSaved();
    bool sendDeletions(const std::set<std::int64_t>& logIds);

    DmTeam& dm_;
    Questions& questions_;
    std::vector<Line> lines_;
    std::vector<Node> nodes_;
    std::map<std::int64_t, std::map<std::string, Value>> snapshot_; // by record: content when shown
    std::set<std::int64_t> held_;           // versions taken out of the history, sent on accepting
    std::set<std::int64_t> changedRecords_; // edited by the reconciler since the last activation
    int currentLine_ = -1;
    std::int64_t currentRecord_ = 0; // of the line selected last, also once its lines are gone
};

} // namespace kivo
