#pragma once

#include "common/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kivo {

class Dataset;
struct CatalogueTables;
struct PrivateTables;

// What the conversion asks of the team data module: the catalogue it works on and the user whose rows it
// makes (the team data module's current catalogue and user id).
struct TeamIdentity {
    std::function<int()> catalogue;
    std::function<int()> user;
};

// One node of a tree branch as the branch export sees it, told by whoever walks the tree.
struct BranchNode {
    int index = 0;        // absolute (pre-order) index of the node in the whole tree
    int parentIndex = -1; // absolute index of its parent; -1 for none
    int level = 0;
    int siblingIndex = 0; // 0-based position among its siblings
    std::string text;
    bool hasChildren = false;
    std::int32_t recordId = 0; // the record of a record leaf; 0 for a category
};

// Moves a catalogue between the team tables and the tables of a private catalogue file. Private tables
// number their rows with plain running numbers; team rows have composite IDs of catalogue, user and
// running number. The export gives every team row a private number through maps, so that rows of
// different users with the same running number stay apart; the import gives every private row a team
// running number the same way and makes its rows as the current user.
//
// Only the tables are filled: the export leaves writing the file to the caller, the import leaves its rows
// as pending changes of the team tables for the caller to apply. Whatever could not be carried over as it
// was (a link whose record is gone, a record link to a record outside an exported branch, a shortened
// text) is collected in warnings() for the caller to show.
class TeamToPrivate {
public:
    TeamToPrivate(CatalogueTables& team, PrivateTables& privateTables, TeamIdentity identity);
    ~TeamToPrivate();
    TeamToPrivate(const TeamToPrivate&) = delete;
    TeamToPrivate& operator=(const TeamToPrivate&) = delete;

    // Told the step an import is at ("privat records to team records...").
    void setProgress(std::function<void(const std::string&)> progress) { progress_ = std::move(progress); }

    // ---- team to private

    // Fills the private tables from every row of the team tables. rootName names the private tree's root
    // when the team tree has no rows. False (with failure()) when a table refused a row.
    bool exportCatalogue(const std::string& rootName);
    // Fills the private tables from one branch of the tree: the selected node becomes the private root and
    // its descendants, in tree order, the private tree. False (with failure()) when a table refused a row.
    bool exportBranch(const BranchNode& selected, const std::vector<BranchNode>& descendants);
    // The steps of exportBranch, for callers that walk the tree themselves: begin with the selected node's
    // text, export each descendant in tree order with the selected node's index and level, then the
    // statuses and the record links. They throw when a table refuses a row.
    void beginBranchExport(const std::string& rootName);
    void exportTreeNode(const BranchNode& node, int baseIndex, int baseLevel);
    void exportStatuses();
    // Rewrites the names of exported record links ("KIVO://" folder, name "#" and the team record ID) to
    // "#" and the private record number; links to records that were not exported are cleared to "#0" and
    // reported. Answers the number of names that got a private record number.
    int fixRecordLinkNames();

    // ---- private to team

    // Replaces the current catalogue's records, tree, attachments, links and statuses with the private
    // tables' rows. The private tables are checked first: when they do not make a catalogue (a number
    // twice, a tree entry without its parent, numbers the catalogue cannot hold) nothing is touched and
    // the answer is false with failure() telling why. A row a team table refuses undoes the whole import.
    bool importReplace();
    // Adds the private tables' rows to the current catalogue: every row gets a number above the highest
    // of its table, the private tree hangs below the root as a new category after all existing rows, and
    // private statuses whose name the catalogue knows become that status. Checked and undone as above.
    bool importAppend();

    // ---- outcome of the last operation

    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::string& failure() const { return failure_; }
    // After an export: the private number each team row (by its ID) was given.
    const std::unordered_map<std::int32_t, int>& exportedRecords() const { return records_.numbers(); }
    const std::unordered_map<std::int32_t, int>& exportedAttachments() const {
        return attachments_.numbers();
    }
    const std::unordered_map<std::int32_t, int>& exportedStatuses() const { return statuses_.numbers(); }
    // After an import: the team ID each private row (by its number) became. A private status whose name
    // the catalogue knew maps to that status.
    const std::map<int, std::int32_t>& importedRecords() const { return importedRecords_; }
    const std::map<int, std::int32_t>& importedAttachments() const { return importedAttachments_; }
    const std::map<int, std::int32_t>& importedStatuses() const { return importedStatuses_; }

private:
    // Team keys to private numbers: a row keeps its own running number while that is positive and not
    // given to another key; otherwise it gets the next number above every running number of its table.
    class Renumbering {
    public:
        void reset(std::int64_t highest);
        int give(std::int32_t key, std::int64_t ownNumber);
        std::optional<int> find(std::int32_t key) const;
        const std::unordered_map<std::int32_t, int>& numbers() const { return byKey_; }

    private:
        std::unordered_map<std::int32_t, int> byKey_;
        std::unordered_set<int> given_;
        int next_ = 1;
    };
    struct Import;

    // Export steps.
    void prepareExport();
    void exportTree(const std::string& rootName);
    // The row is the current row of the team cursor.
    struct PrivateTreeRow {
        int number;
        Value name;
        int level, sortNr;
        bool leaf;
        int parent;
        std::int64_t dataSet;
    };
    void addPrivateTreeRow(const PrivateTreeRow& row);
    void addPrivateRecord(const Dataset& team, int number);
    void addPrivateAttachment(const Dataset& team, int number);
    void addPrivateLink(int record, int attachment, const Value& sortNr);
    int exportRecordOfLeaf(const BranchNode& node);
    int privateStatusOf(const Dataset& record);
    void abandonExport(const std::exception& error);

    // Import steps.
    bool importInto(bool replace);
    std::optional<std::string> planImport(Import& plan);
    void openRow(Dataset& cursor, const Value& id);
    void emptyCatalogue(const Import& plan);
    void writeStatuses(const Import& plan);
    void writeRecords(const Import& plan);
    void writeTree(const Import& plan);
    void writeAttachments(const Import& plan);
    void writeLinks(const Import& plan);

    // The text as the field can hold it: a longer text is cut and reported with the row's number.
    Value fitted(const Value& text, const Dataset& table, std::string_view field, int number);
    void warn(std::string text) { warnings_.push_back(std::move(text)); }
    void tell(const std::string& step) const;

    CatalogueTables& team_;
    PrivateTables& private_;
    TeamIdentity identity_;
    std::function<void(const std::string&)> progress_;

    Renumbering records_, attachments_, statuses_;
    std::unique_ptr<Dataset> teamRecords_, teamAttachments_;      // the branch export's cursors
    std::unordered_set<int> recordsWritten_, attachmentsWritten_; // private numbers with a private row
    std::unordered_set<int> linkNamesFixed_;                      // private attachments already rewritten
    // A team record's links in their order: attachment ID and the link's sort number.
    std::unordered_map<std::int32_t, std::vector<std::pair<std::int32_t, Value>>> linksOfRecord_;

    std::map<int, std::int32_t> importedRecords_, importedAttachments_, importedStatuses_;
    std::vector<std::string> warnings_;
    std::string failure_;
    bool reuseRows_ = false;
    std::set<std::pair<const void*, std::int64_t>>
        written_; // rows the running import wrote, by table and key
};

} // namespace kivo
