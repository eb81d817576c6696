/*
 * Converts one catalogue between the team tables and the private tables, in both directions. An
 * export (exportCatalogue, or exportBranch for one subtree) empties the private tables and gives
 * team rows private numbers through three Renumbering maps that start above the highest team
 * numbers. It then writes records, attachments, statuses, links and tree rows, and finally renames
 * record-link attachments after the new record numbers. An import (importReplace or importAppend)
 * first plans every number in an Import value and refuses before any team row changes. It then
 * writes statuses, records, tree, attachments and links through openRow, rolling every team table
 * back to a save point if a write throws. Statuses are numbered before records in both directions,
 * because records carry status numbers.
 */
#include "client/mainwindow/team_to_private.h"

#include "client/app/format.h"
#include "client/app/language.h"
#include "client/attachments/indicator.h"
#include "client/attachments/link_forms.h"
#include "client/data/catalogue_tables.h"
#include "client/memo/memo_codec.h"
#include "client/offline/private_tables.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "common/scope_exit.h"
#include "common/text.h"

#include <algorithm>
#include <limits>
#include <set>

namespace kivo {
namespace {

constexpr std::string_view recordLinkFolder = "KIVO://";

// A cursor of its own over a team table: every row, in the given order, without the events and the view
// filters of the table's owner.
std::unique_ptr<Dataset> cursorOver(const Dataset& table, std::string_view order = {}) {
    auto cursor = table.cloneCursor();
    cursor->setFiltered(false);
    // Without an order the clone keeps whatever order it came with.
    if (!order.empty()) cursor->setIndexFieldNames(order);
    cursor->first();
    return cursor;
}

int asInt(const Value& v) {
    // Clamps rather than wraps: a 64-bit value of 5,000,000,000 becomes 2,147,483,647 and not a
    // negative number.
    return static_cast<int>(std::clamp<std::int64_t>(v.toInt(), std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

std::int32_t keyOf(const Dataset& table, std::string_view field) {
    // A plain cast to 32 bits with no clamping, since keys are composite IDs that fit in 32 bits.
    return static_cast<std::int32_t>(table.value(field).toInt());
}

// The running number a composite ID holds, as users see it.
int numberOf(std::int64_t id) {
    return splitId(static_cast<std::int32_t>(id)).idNr;
}

// The highest value of a column among the rows of one catalogue (all rows when kdb is negative); 0 for none.
std::int64_t highestOf(const Dataset& table, std::string_view field, int kdb) {
    // Reads the table's natural row list directly, so neither a cursor's filter nor its position
    // plays any part. Null cells are skipped, and values at or below 0 never raise the result. For
    // example, ID_NR 3, 7 and null in catalogue 2 give 7.
    const TableData& data = *table.table();
    const int column = data.schema().require(field);
    const int kdbColumn = data.schema().require("KDB_ID");
    std::int64_t highest = 0;
    for (const RowData* row : data.natural().rows()) {
        if (kdb >= 0 && row->cur[kdbColumn].toInt() != kdb) continue;
        if (!row->cur[column].isNull()) highest = std::max(highest, row->cur[column].toInt());
    }
    return highest;
}

bool isRecordLinkFolder(const Value& path) {
    // A starts-with test: rfind anchored at 0 only finds the prefix at the very start. A null path
    // reads as empty text and gives false.
    return text::upper(path.textOrEmpty()).rfind(recordLinkFolder, 0) == 0;
}

// Team dates are date-times in milliseconds; the private creation and change dates count days.
Value dayOf(const Value& dateTime) {
    if (dateTime.isNull()) return {};
    const std::int64_t ms = dateTime.toInt();
    // Rounds toward minus infinity rather than toward zero. For example, ms = -1 gives -1 /
    // msPerDay = 0 and a remainder below zero, so the result is day -1, the day before the epoch
    // day.
    return Value(ms / datetime::msPerDay - (ms % datetime::msPerDay < 0 ? 1 : 0));
}

Value startOfDay(const Value& day) {
    if (day.isNull()) return {};
    // The inverse of dayOf: midnight of the day, so dayOf(startOfDay(d)) equals d.
    return Value(day.toInt() * datetime::msPerDay);
}

// Private files mark an unset date with 30 December 1899 (day 0 of their clock): only later dates count.
bool isSetDateTime(const Value& v) {
    return !v.isNull() && v.toInt() > datetime::make(1899, 12, 30);
}

bool isSetDate(const Value& v) {
    // The same test as isSetDateTime, for values that count days rather than milliseconds.
    return !v.isNull() && v.toInt() > datetime::daysFromCivil(1899, 12, 30);
}

// Keeps at most the given number of UTF-8 characters without splitting one. Continuation bytes
// (10xxxxxx) are passed over, and the cut falls on the lead byte of the character after the limit.
// For example, "aé b" cut to 2 stops at the space, giving the 3 bytes of "aé".
std::string cutToCharacters(std::string_view utf8, std::size_t characters) {
    std::size_t count = 0, end = 0;
    for (; end < utf8.size(); ++end) {
        if ((static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) continue;
        if (count == characters) break;
        ++count;
    }
    std::string out(utf8.substr(0, end));
    // Runs only when text::charCount counts more characters than the lead-byte count above; it
    // drops trailing bytes until the two agree.
    while (text::charCount(out) > characters)
        out.pop_back();
    return out;
}

// A name the team tables require: an empty one becomes "_".
std::string nonEmpty(const Value& name) {
    std::string text = name.toString();
    return text.empty() ? std::string("_") : text;
}

} // namespace

// ------------------------------------------------------------------ the rows of a private catalogue

// What an import reads from the private tables, and the team numbers and keys it gives them. Everything is
// worked out before the first team row changes.
struct TeamToPrivate::Import {
    // One private record row, as read. The number is the private ID_Nr, and status is the private
    // status number, mapped through importedStatuses_ when written.
    struct Record {
        int number = 0;
        Value topic, memo, creation, originator, due, useDue, noteDue, lastChange;
        int status = 0;
    };
    // parent is the private ID_Nr of the parent row (0 for the root), and dataSet is the private
    // record number that a leaf shows.
    struct TreeRow {
        int number = 0;
        Value name;
        int level = 0, sortNr = 0, parent = 0;
        bool leaf = false;
        std::int64_t dataSet = 0;
    };
    struct Attachment {
        int number = 0;
        Value fileName, filePath, note, ampel, flag, memo, sort, uncName;
    };
    // record and attachment are private numbers; writeLinks maps them to team keys.
    struct Link {
        int number = 0, record = 0, attachment = 0;
        Value sortNr;
    };
    struct Status {
        int number = 0;
        std::string name;
        Value link, flags, sortNr;
    };

    // True for importReplace, which reuses the catalogue's rows and deletes the rest; false for
    // importAppend.
    bool replace = false;
    int kdb = 0, user = 0;
    std::vector<Record> records;
    std::vector<TreeRow> tree;
    std::vector<Attachment> attachments;
    std::vector<Link> links;
    std::vector<Status> statuses;

    // treeStart is added to every private tree number and levelOffset to every level.
    // attachmentOffset, the shift of private attachment numbers, also shifts attachment Sort and
    // link SORTNR values.
    std::int64_t treeStart = 0, levelOffset = 0, attachmentOffset = 0;
    // The pointers point into statuses, so that vector must not change once planning has filled
    // this list.
    std::vector<std::pair<int, const Status*>> newStatuses; // team running number, definition
    // New link IDs count up from this, the highest link ID over all catalogues.
    std::int64_t lastLinkId = 0;
};

// ------------------------------------------------------------------ renumbering

void TeamToPrivate::Renumbering::reset(std::int64_t highest) {
    byKey_.clear();
    given_.clear();
    // Clamped so that next_ stays a valid int: a highest of 41 gives 42, a negative highest gives
    // 1, and a huge one stops at INT_MAX.
    next_ = static_cast<int>(std::clamp<std::int64_t>(highest, 0, std::numeric_limits<int>::max() - 1)) + 1;
}

// Returns the number already given to the key, so repeated calls agree. Otherwise the row keeps
// its own number if that is positive and still free, or takes the next free number from next_.
// Trace: after reset(10), give(A,3) gives 3; give(B,3) gives 11 because 3 is taken; give(C,11)
// gives 12.
int TeamToPrivate::Renumbering::give(std::int32_t key, std::int64_t ownNumber) {
    if (const auto known = byKey_.find(key); known != byKey_.end()) return known->second;
    int number = 0;
    if (ownNumber > 0 && ownNumber <= std::numeric_limits<int>::max() &&
        !given_.contains(static_cast<int>(ownNumber))) {
        number = static_cast<int>(ownNumber);
    } else {
        while (given_.contains(next_))
            ++next_;
        number = next_++;
    }
    byKey_.emplace(key, number);
    given_.insert(number);
    return number;
}

// A lookup only: it never hands out a number, and returns nullopt for a key that give has not
// seen.
std::optional<int> TeamToPrivate::Renumbering::find(std::int32_t key) const {
    if (const auto known = byKey_.find(key); known != byKey_.end()) return known->second;
    return std::nullopt;
}

// ------------------------------------------------------------------ general

TeamToPrivate::TeamToPrivate(CatalogueTables& team, PrivateTables& privateTables, TeamIdentity identity)
    : team_(team), private_(privateTables), identity_(std::move(identity)) {}

TeamToPrivate::~TeamToPrivate() = default;

// Non-text values, and fields with no positive size, pass unchanged. Longer text is cut to
// def.size characters and a warning names the table, the row number and the field. number serves
// only the warning.
Value TeamToPrivate::fitted(const Value& text, const Dataset& table, std::string_view field, int number) {
    const FieldDef& def = table.schema()[table.fieldIndex(field)].def;
    if (!text.isText() || def.size <= 0) return text;
    const auto size = static_cast<std::size_t>(def.size);
    if (text::charCount(text.rawText()) <= size) return text;
    warn(formatMessage(tr(Msg::strrstrConvertedTextShortened), table.name(), number, def.name, def.size));
    return Value(cutToCharacters(text.rawText(), size));
}

void TeamToPrivate::tell(const std::string& step) const {
    // progress_ is optional; without it steps are not reported.
    if (progress_) progress_(step);
}

// ------------------------------------------------------------------ team to private

void TeamToPrivate::prepareExport() {
    // Every export starts from empty private tables, whether it covers the whole catalogue or one
    // branch.
    for (Dataset* table : {private_.cdsRecordP.get(), private_.cdsTreeP.get(), private_.cdsAttachmentP.get(),
                           private_.cdsAttachP.get(), private_.cdsStatusP.get()})
        table->emptyDataset();
    warnings_.clear();
    failure_.clear();
    recordsWritten_.clear();
    attachmentsWritten_.clear();
    linkNamesFixed_.clear();
    linksOfRecord_.clear();
    // Seeded with the highest ID_NR over every catalogue, so a number that must move lands above
    // all existing team numbers.
    records_.reset(highestOf(*team_.cdsRecord, "ID_NR", -1));
    attachments_.reset(highestOf(*team_.cdsAttachment, "ID_NR", -1));
    statuses_.reset(highestOf(*team_.cdsStatus, "ID_NR", -1));
    // Kept for the whole export and ordered by ID, so that exportRecordOfLeaf can locate rows by
    // key.
    teamRecords_ = cursorOver(*team_.cdsRecord, "ID");
    teamAttachments_ = cursorOver(*team_.cdsAttachment, "ID");

    // Statuses are numbered first: the records carry their numbers.
    for (auto statuses = cursorOver(*team_.cdsStatus, "ID_NR;ID"); !statuses->eof(); statuses->next())
        statuses_.give(keyOf(*statuses, "ID"), statuses->value("ID_NR").toInt());
    // Groups each record's attachment keys with their SORTNR, in SORTNR then ID order, for branch
    // exports that reach records one at a time.
    for (auto links = cursorOver(*team_.cdsAttach, "RECORD_ID;SORTNR;ID"); !links->eof(); links->next())
        linksOfRecord_[keyOf(*links, "RECORD_ID")].emplace_back(keyOf(*links, "ATTACHMENT_ID"),
                                                                links->value("SORTNR"));
}

int TeamToPrivate::privateStatusOf(const Dataset& record) {
    const Value status = record.value("STATUS");
    // A null or zero STATUS means no status and gives private status 0.
    if (status.isNull() || status.toInt() == 0) return 0;
    if (const auto number = statuses_.find(static_cast<std::int32_t>(status.toInt()))) return *number;
    // prepareExport has numbered every status row, so this warning fires only for a key that no
    // status row has.
    warn(formatMessage(tr(Msg::strrstrRecordStatusNotFound), asInt(record.value("ID_NR")),
                       numberOf(status.toInt())));
    return 0;
}

void TeamToPrivate::addPrivateRecord(const Dataset& team, int number) {
    Dataset& p = *private_.cdsRecordP;
    // The team running number serves only the shortening warnings; the private row gets the
    // renumbered number.
    const int teamNumber = asInt(team.value("ID_NR"));
    const Value memo = team.value("MEMO");
    const Value useDue = team.value("USEDUEDATE");
    const int status = privateStatusOf(team);
    p.append();
    p.setValue("ID_Nr", number);
    p.setValue("Topic", fitted(team.value("TOPIC"), p, "Topic", teamNumber));
    // Private memos hold decoded text; a null memo stays null.
    p.setValue("Memo", memo.isNull() ? Value() : Value(memo::decode(memo.textOrEmpty())));
    p.setValue("CreationDate", dayOf(team.value("CREATIONDATE")));
    p.setValue("Originator", fitted(team.value("ORIGINATOR"), p, "Originator", teamNumber));
    p.setValue("DueDate", team.value("DUEDATE"));
    // A null flag stays null; any nonzero value becomes true.
    p.setValue("UseDueDate", useDue.isNull() ? Value() : Value(useDue.toInt() != 0));
    p.setValue("NoteDueDate", fitted(team.value("NOTEDUEDATE"), p, "NoteDueDate", teamNumber));
    p.setValue("LastChangeDate", dayOf(team.value("LASTCHANGEDATE")));
    p.setValue("Status", status);
    // Starts at 0; addPrivateLink raises it once for each link written for the record.
    p.setValue("Attachments_Count", 0);
    p.post();
    // Lets a branch export write a record only once, however many leaves show it.
    recordsWritten_.insert(number);
}

void TeamToPrivate::addPrivateAttachment(const Dataset& team, int number) {
    Dataset& p = *private_.cdsAttachmentP;
    const int teamNumber = asInt(team.value("ID_NR"));
    p.append();
    p.setValue("ID_Nr", number);
    p.setValue("FileName", fitted(team.value("FILENAME"), p, "FileName", teamNumber));
    p.setValue("FilePath", fitted(team.value("FILEPATH"), p, "FilePath", teamNumber));
    p.setValue("Note", fitted(team.value("NOTE"), p, "Note", teamNumber));
    // Unlike a record memo, an attachment memo is copied without decoding.
    p.setValue("Ampel", team.value("AMPEL"));
    p.setValue("Flag", team.value("FLAGS"));
    p.setValue("Memo", team.value("MEMO"));
    p.setValue("Sort", team.value("Sort"));
    p.setValue("UNCName", fitted(team.value("UNCNAME"), p, "UNCName", teamNumber));
    p.post();
    attachmentsWritten_.insert(number);
}

void TeamToPrivate::addPrivateLink(int record, int attachment, const Value& sortNr) {
    Dataset& links = *private_.cdsAttachP;
    // Links are numbered 1, 2, 3 in the order written; the table was emptied by prepareExport.
    const int number = links.rowCount() + 1;
    links.append();
    links.setValue("ID_Nr", number);
    links.setValue("Record_ID", record);
    links.setValue("Attachment_ID", attachment);
    links.setValue("SortNr", sortNr);
    links.post();
    Dataset& records = *private_.cdsRecordP;
    // Moves the private record cursor to the linked record; if that record is not in the private
    // table, no count changes.
    if (records.locate("ID_Nr", {Value(record)})) {
        records.edit();
        records.setValue("Attachments_Count", records.value("Attachments_Count").toInt() + 1);
        records.post();
    }
}

void TeamToPrivate::abandonExport(const std::exception& error) {
    for (Dataset* table : {private_.cdsRecordP.get(), private_.cdsTreeP.get(), private_.cdsAttachmentP.get(),
                           private_.cdsAttachP.get(), private_.cdsStatusP.get()})
        table->cancel();
    // failure_ keeps the message, and the caller receives false.
    failure_ = error.what();
}

bool TeamToPrivate::exportCatalogue(const std::string& rootName) {
    try {
        prepareExport();
        // Records and attachments get their numbers before links are written, so the find calls
        // below succeed for every exported row.
        for (Dataset& records = *teamRecords_; !records.eof(); records.next())
            addPrivateRecord(records, records_.give(keyOf(records, "ID"), records.value("ID_NR").toInt()));
        for (Dataset& attachments = *teamAttachments_; !attachments.eof(); attachments.next())
            addPrivateAttachment(
                attachments, attachments_.give(keyOf(attachments, "ID"), attachments.value("ID_NR").toInt()));
        // Statuses already have their numbers from prepareExport, so writing them here changes no
        // record's status number.
        exportStatuses();
        // Links in ID order. A link whose record or attachment received no private number is
        // reported with both team running numbers and left out.
        for (auto links = cursorOver(*team_.cdsAttach, "ID"); !links->eof(); links->next()) {
            const std::int32_t recordId = keyOf(*links, "RECORD_ID"),
                               attachmentId = keyOf(*links, "ATTACHMENT_ID");
            const auto record = records_.find(recordId);
            const auto attachment = attachments_.find(attachmentId);
            if (record && attachment) {
                addPrivateLink(*record, *attachment, links->value("SORTNR"));
            } else {
                warn(formatMessage(tr(Msg::strrstrLinkNotExported), numberOf(recordId),
                                   numberOf(attachmentId)));
            }
        }
        // The tree comes after the records, because a record leaf needs its record's private
        // number.
        exportTree(rootName);
        // Runs last, once every record has its private number.
        fixRecordLinkNames();
        return true;
    } catch (const std::exception& e) {
        abandonExport(e);
        return false;
    }
}

// The team tree's rows in their order. A row is a leaf when no row hangs below it: a record row always,
// a category when the next row is neither a record (records hang under the category above them) nor
// deeper. The stored LEAF tells only how the row was when it was made.
void TeamToPrivate::exportTree(const std::string& rootName) {
    struct Row {
        int number, level, sortNr, parent;
        Value name;
        std::int64_t dataSet;
        bool record;
    };
    std::vector<Row> rows;
    // Ordered by catalogue, then by running number.
    for (auto tree = cursorOver(*team_.cdsTree, "KDB_ID;ID_NR"); !tree->eof(); tree->next()) {
        const std::int64_t dataSet = tree->value("DATASET").toInt();
        rows.push_back({asInt(tree->value("ID_NR")), asInt(tree->value("TREE_LEVEL")),
                        asInt(tree->value("SORT_NR")), asInt(tree->value("PARENT")), tree->value("NAME"),
                        dataSet, dataSet / firstRecordId != 0});
    }
    if (rows.empty()) {
        // An empty team tree still yields a root row, numbered 0 and named after rootName.
        addPrivateTreeRow({0, Value(rootName), 0, 0, false, 0, 0});
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Row* next = i + 1 < rows.size() ? &rows[i + 1] : nullptr;
        // Example: levels 1 (category), 2 (record), 1 (category). The first category is followed
        // by a record, so it is no leaf; the record is a leaf; the last category has no next row,
        // so it is a leaf.
        const bool leaf = row.record || !next || (!next->record && next->level <= row.level);
        std::int64_t dataSet = 0;
        if (row.record) {
            // A record leaf points at its record's private number. A record that received no
            // number is reported, and the leaf keeps DataSet 0.
            if (const auto number = records_.find(static_cast<std::int32_t>(row.dataSet))) {
                dataSet = *number;
            } else {
                warn(formatMessage(tr(Msg::strrstrLeafWithoutRecord), row.name.toString(),
                                   numberOf(row.dataSet)));
            }
        }
        addPrivateTreeRow({row.number, row.name, row.level, row.sortNr, leaf, row.parent, dataSet});
    }
}

void TeamToPrivate::addPrivateTreeRow(const PrivateTreeRow& row) {
    Dataset& p = *private_.cdsTreeP;
    p.append();
    p.setValue("ID_Nr", row.number);
    // The tree row number serves only the shortening warning.
    p.setValue("Name", fitted(row.name, p, "Name", row.number));
    p.setValue("Level", row.level);
    p.setValue("Sort_Nr", row.sortNr);
    p.setValue("Is_Leave", row.leaf);
    p.setValue("Parent", row.parent);
    p.setValue("DataSet", row.dataSet);
    p.post();
}

bool TeamToPrivate::exportBranch(const BranchNode& selected, const std::vector<BranchNode>& descendants) {
    try {
        // Writes the root row 0 first; each descendant is then numbered relative to the selected
        // node.
        beginBranchExport(selected.text);
        for (const BranchNode& node : descendants)
            exportTreeNode(node, selected.index, selected.level);
        exportStatuses();
        // Runs after every leaf's record has been numbered.
        fixRecordLinkNames();
        return true;
    } catch (const std::exception& e) {
        abandonExport(e);
        return false;
    }
}

void TeamToPrivate::beginBranchExport(const std::string& rootName) {
    prepareExport();
    addPrivateTreeRow({0, Value(rootName), 0, 0, false, 0, 0});
}

// The record of a leaf, written once however often the branch shows it, with its attachments and links.
int TeamToPrivate::exportRecordOfLeaf(const BranchNode& node) {
    // Precondition: prepareExport must have set up teamRecords_ and teamAttachments_.
    if (!teamRecords_) throw std::logic_error("A branch export begins with beginBranchExport");
    Dataset& records = *teamRecords_;
    if (!records.locate("ID", {Value(node.recordId)})) {
        warn(formatMessage(tr(Msg::strrstrLeafWithoutRecord), node.text, numberOf(node.recordId)));
        return 0;
    }
    // give returns the same number for a record reached again through another leaf.
    const int number = records_.give(node.recordId, records.value("ID_NR").toInt());
    // A record written already returns its number without writing its links a second time.
    if (recordsWritten_.contains(number)) return number;
    addPrivateRecord(records, number);
    const auto links = linksOfRecord_.find(node.recordId);
    if (links == linksOfRecord_.end()) return number;
    Dataset& attachments = *teamAttachments_;
    // Walks the record's links in the order grouped by prepareExport. An attachment shared by
    // several records is written once, but each link is written.
    for (const auto& [attachmentId, sortNr] : links->second) {
        if (!attachments.locate("ID", {Value(attachmentId)})) {
            warn(formatMessage(tr(Msg::strrstrLinkNotExported), numberOf(node.recordId),
                               numberOf(attachmentId)));
            continue;
        }
        const int attachment = attachments_.give(attachmentId, attachments.value("ID_NR").toInt());
        if (!attachmentsWritten_.contains(attachment)) addPrivateAttachment(attachments, attachment);
        addPrivateLink(number, attachment, sortNr);
    }
    return number;
}

void TeamToPrivate::exportTreeNode(const BranchNode& node, int baseIndex, int baseLevel) {
    // Only nodes with a record key export a record; categories keep DataSet 0.
    const int dataSet = node.recordId != 0 ? exportRecordOfLeaf(node) : 0;
    // Shifts numbers so that the selected node becomes the root. Example: selected index 10 at
    // level 2, node index 13 at level 4 with parentIndex 10, gives row 3 at level 2 with parent 0.
    // A parent at or above the selected node becomes 0, and sibling positions become 1-based.
    addPrivateTreeRow({node.index - baseIndex, Value(node.text), node.level - baseLevel,
                       node.siblingIndex + 1, !node.hasChildren,
                       node.parentIndex > baseIndex ? node.parentIndex - baseIndex : 0, dataSet});
}

void TeamToPrivate::exportStatuses() {
    Dataset& p = *private_.cdsStatusP;
    // Emptied each time, so the private status table holds each team status exactly once. Every
    // status goes out, used or not.
    p.emptyDataset();
    for (auto statuses = cursorOver(*team_.cdsStatus, "ID_NR;ID"); !statuses->eof(); statuses->next()) {
        // give returns the numbers handed out in prepareExport, so these agree with the Status
        // values of the records.
        const int number = statuses_.give(keyOf(*statuses, "ID"), statuses->value("ID_NR").toInt());
        p.append();
        p.setValue("ID_Nr", number);
        p.setValue("SortNr", statuses->value("SORTNR"));
        p.setValue("StatusName", fitted(statuses->value("NAME"), p, "StatusName", number));
        p.setValue("StausLink", statuses->value("LINK"));
        p.setValue("Flags", statuses->value("FLAGS"));
        p.post();
    }
}

// Renames record-link attachments to "#" plus the private record number and returns how many found
// their record. linkNamesFixed_ keeps each attachment from being renamed twice within one export.
int TeamToPrivate::fixRecordLinkNames() {
    Dataset& p = *private_.cdsAttachmentP;
    int changed = 0;
    for (p.first(); !p.eof(); p.next()) {
        const int number = asInt(p.value("ID_Nr"));
        if (!isRecordLinkFolder(p.value("FilePath")) || linkNamesFixed_.contains(number)) continue;
        const auto key = recordKeyOfLinkName(p.value("FileName").textOrEmpty());
        if (!key) continue;
        const auto record = records_.find(*key);
        // A link to a record that was not exported is reported and named "#0".
        if (!record) warn(formatMessage(tr(Msg::strrstrRecordLinkCleared), number, numberOf(*key)));
        p.edit();
        p.setValue("FileName", "#" + std::to_string(record.value_or(0)));
        p.post();
        linkNamesFixed_.insert(number);
        if (record) ++changed;
    }
    return changed;
}

// ------------------------------------------------------------------ private to team

bool TeamToPrivate::importReplace() {
    return importInto(true);
}

bool TeamToPrivate::importAppend() {
    return importInto(false);
}

// Reads the private tables, checks that they make a catalogue and gives every row its team number. The
// answer is the reason when they do not; nothing has changed then.
std::optional<std::string> TeamToPrivate::planImport(Import& plan) {
    try {
        // Composing an ID with running number 0 tests the catalogue and user values; an
        // EngineError becomes the refusal text.
        composeId(plan.kdb, plan.user, 0);
    } catch (const EngineError& e) {
        return std::string(e.what());
    }
    // Works on rows already sorted by number, so duplicates sit next to each other.
    auto twice = [](const auto& rows, const Dataset& table) -> std::optional<std::string> {
        for (std::size_t i = 1; i < rows.size(); ++i)
            if (rows[i].number == rows[i - 1].number)
                return formatMessage(tr(Msg::strrstrPrivateNumberTwice), rows[i].number, table.name());
        return std::nullopt;
    };
    auto outside = [](int number, const Dataset& table, std::int64_t becomes, int highest) {
        // The would-be team number is clamped to int only for the message.
        return formatMessage(tr(Msg::strrstrPrivateNumberOutOfRange), number, table.name(),
                             static_cast<int>(std::clamp<std::int64_t>(
                                 becomes, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())),
                             highest);
    };
    auto byNumber = [](const auto& a, const auto& b) { return a.number < b.number; };

    Dataset& records = *private_.cdsRecordP;
    for (records.first(); !records.eof(); records.next())
        plan.records.push_back({asInt(records.value("ID_Nr")), records.value("Topic"), records.value("Memo"),
                                records.value("CreationDate"), records.value("Originator"),
                                records.value("DueDate"), records.value("UseDueDate"),
                                records.value("NoteDueDate"), records.value("LastChangeDate"),
                                asInt(records.value("Status"))});
    // A stable sort keeps the table order among equal numbers, so the duplicate check reports the
    // second of them.
    std::stable_sort(plan.records.begin(), plan.records.end(), byNumber);
    if (auto refused = twice(plan.records, records)) return refused;

    Dataset& tree = *private_.cdsTreeP;
    for (tree.first(); !tree.eof(); tree.next())
        plan.tree.push_back({asInt(tree.value("ID_Nr")), tree.value("Name"), asInt(tree.value("Level")),
                             asInt(tree.value("Sort_Nr")), asInt(tree.value("Parent")),
                             tree.value("Is_Leave").toBool(), tree.value("DataSet").toInt()});
    std::stable_sort(plan.tree.begin(), plan.tree.end(), byNumber);
    if (auto refused = twice(plan.tree, tree)) return refused;
    std::set<int> treeNumbers;
    for (const auto& row : plan.tree)
        treeNumbers.insert(row.number);
    // Every tree row except the root 0 must name an existing parent other than itself.
    for (const auto& row : plan.tree)
        if (row.number != 0 && (row.parent == row.number || !treeNumbers.contains(row.parent)))
            return formatMessage(tr(Msg::strrstrPrivateTreeParentMissing), row.number, row.parent);

    // Attachments numbered 0 are no attachments.
    Dataset& attachments = *private_.cdsAttachmentP;
    for (attachments.first(); !attachments.eof(); attachments.next())
        if (const int number = asInt(attachments.value("ID_Nr")); number != 0)
            plan.attachments.push_back({number, attachments.value("FileName"), attachments.value("FilePath"),
                                        attachments.value("Note"), attachments.value("Ampel"),
                                        attachments.value("Flag"), attachments.value("Memo"),
                                        attachments.value("Sort"), attachments.value("UNCName")});
    std::stable_sort(plan.attachments.begin(), plan.attachments.end(), byNumber);
    if (auto refused = twice(plan.attachments, attachments)) return refused;

    Dataset& statuses = *private_.cdsStatusP;
    for (statuses.first(); !statuses.eof(); statuses.next())
        if (const int number = asInt(statuses.value("ID_Nr")); number > 0)
            plan.statuses.push_back({number, nonEmpty(statuses.value("StatusName")),
                                     statuses.value("StausLink"), statuses.value("Flags"),
                                     statuses.value("SortNr")});
    std::stable_sort(plan.statuses.begin(), plan.statuses.end(), byNumber);
    if (auto refused = twice(plan.statuses, statuses)) return refused;

    Dataset& links = *private_.cdsAttachP;
    for (links.first(); !links.eof(); links.next())
        plan.links.push_back({asInt(links.value("ID_Nr")), asInt(links.value("Record_ID")),
                              asInt(links.value("Attachment_ID")), links.value("SortNr")});
    // Link numbers are not checked for duplicates; writeLinks skips repeated record–attachment
    // pairs instead.
    std::stable_sort(plan.links.begin(), plan.links.end(), byNumber);

    // Team numbers: replacing starts the catalogue afresh, appending goes above the highest numbers of
    // the catalogue's rows.
    const int kdb = plan.kdb;
    const std::int64_t highestRecord = plan.replace ? 0 : highestOf(*team_.cdsRecord, "ID_NR", kdb);
    const std::int64_t highestAttachment = plan.replace ? 0 : highestOf(*team_.cdsAttachment, "ID_NR", kdb);
    // When appending, the private root lands on the first number above the catalogue's tree rows,
    // and levelOffset puts the private tree one level deeper.
    plan.treeStart = plan.replace ? 0 : highestOf(*team_.cdsTree, "ID_NR", kdb) + 1;
    plan.levelOffset = plan.replace ? 0 : 1;
    // Link IDs are plain numbers and not composed with the catalogue, hence the highest over every
    // catalogue.
    plan.lastLinkId = highestOf(*team_.cdsAttach, "ID", -1);

    std::map<int, std::int32_t> recordIds, attachmentIds, statusKeys;
    if (!plan.records.empty()) {
        // Moves the lowest private number to just above the highest and keeps the gaps. Example:
        // highest 40 and private numbers 5, 6 and 9 give offset 36, so the rows become 41, 42 and
        // 45.
        const std::int64_t offset = highestRecord + 1 - plan.records.front().number;
        for (const auto& r : plan.records) {
            const std::int64_t n = r.number + offset;
            if (n < 1 || n > maxIdNr) return outside(r.number, records, n, maxIdNr);
            recordIds[r.number] = composeId(kdb, plan.user, static_cast<int>(n));
        }
    }
    if (!plan.attachments.empty()) {
        // Kept in the plan, because attachment Sort and link SORTNR values shift by the same
        // amount.
        plan.attachmentOffset = highestAttachment + 1 - plan.attachments.front().number;
        for (const auto& a : plan.attachments) {
            const std::int64_t n = a.number + plan.attachmentOffset;
            if (n < 1 || n > maxIdNr) return outside(a.number, attachments, n, maxIdNr);
            attachmentIds[a.number] = composeId(kdb, plan.user, static_cast<int>(n));
        }
    }
    // Tree numbers are only range-checked here; their IDs are composed in writeTree.
    for (const auto& row : plan.tree) {
        const std::int64_t n = row.number + plan.treeStart;
        if (n < 0 || n > maxTreePosition) return outside(row.number, tree, n, maxTreePosition);
    }

    // Statuses whose name the catalogue knows (without regard to case) become that status; the others get
    // their number above the catalogue's tens, or the next free number when that is taken.
    std::map<std::string, std::int32_t> keyOfName;
    std::set<std::int64_t> taken;
    if (!plan.replace) {
        for (auto team = cursorOver(*team_.cdsStatus, "ID_NR;ID"); !team->eof(); team->next()) {
            if (team->value("KDB_ID").toInt() != kdb) continue;
            // Names are folded so that case does not matter. emplace keeps the first of two
            // statuses whose names fold alike, in ID_NR then ID order.
            keyOfName.emplace(text::fold(team->value("NAME").toString()), keyOf(*team, "ID"));
            taken.insert(team->value("ID_NR").toInt());
        }
    }
    const std::int64_t statusOffset =
        plan.replace ? 0 : highestOf(*team_.cdsStatus, "ID_NR", kdb) / 10 * 10 + 10;
    for (const auto& s : plan.statuses) {
        const std::string folded = text::fold(s.name);
        if (const auto known = keyOfName.find(folded); known != keyOfName.end()) {
            statusKeys[s.number] = known->second;
            continue;
        }
        std::int64_t n = s.number + statusOffset;
        // A taken number moves to one above the highest taken. Example: offset 30 and taken {3,
        // 23, 31}; private status 1 would be 31 and becomes 32.
        if (taken.contains(n)) n = *taken.rbegin() + 1;
        if (n < 1 || n > maxIdNr) return outside(s.number, statuses, n, maxIdNr);
        taken.insert(n);
        const std::int32_t key = composeId(kdb, plan.user, static_cast<int>(n));
        // Later private statuses with the same folded name map to this new status instead of
        // creating another.
        keyOfName.emplace(folded, key);
        statusKeys[s.number] = key;
        plan.newStatuses.emplace_back(static_cast<int>(n), &s);
    }

    // The maps are stored only once the whole plan has passed.
    importedRecords_ = std::move(recordIds);
    importedAttachments_ = std::move(attachmentIds);
    importedStatuses_ = std::move(statusKeys);
    return std::nullopt;
}

bool TeamToPrivate::importInto(bool replace) {
    warnings_.clear();
    failure_.clear();
    importedRecords_.clear();
    importedAttachments_.clear();
    importedStatuses_.clear();
    Import plan;
    plan.replace = replace;
    plan.kdb = identity_.catalogue();
    plan.user = identity_.user();
    // A refused plan writes nothing, and the reason goes to failure_.
    if (auto refused = planImport(plan)) {
        failure_ = *refused;
        importedRecords_.clear();
        importedAttachments_.clear();
        importedStatuses_.clear();
        return false;
    }

    // The views see the tables once, when all is done; a row a table refuses takes every table back to
    // where it was.
    const std::vector<Dataset*> tables{team_.cdsStatus.get(), team_.cdsRecord.get(), team_.cdsTree.get(),
                                       team_.cdsAttachment.get(), team_.cdsAttach.get()};
    for (Dataset* table : tables)
        table->disableControls();
    // Re-enables the views on every way out of this function, including a thrown exception.
    const auto enable = ScopeExit([&tables] {
        for (Dataset* table : tables)
            table->enableControls();
    });
    std::vector<std::unique_ptr<Dataset>> undo;
    std::vector<SavePoint> points;
    // Each table gets its own cursor and a save point taken before any write, for the rollback
    // below.
    for (Dataset* table : tables) {
        undo.push_back(table->cloneCursor());
        points.push_back(undo.back()->savePoint());
    }
    try {
        written_.clear();
        // Only a replacing import writes over existing rows.
        reuseRows_ = replace;
        writeStatuses(plan);
        writeRecords(plan);
        writeTree(plan);
        writeAttachments(plan);
        writeLinks(plan);
        // Runs last, because it deletes only rows missing from written_, which is complete only
        // after every write.
        if (replace) emptyCatalogue(plan);
    } catch (const std::exception& e) {
        for (std::size_t i = 0; i < undo.size(); ++i) {
            try {
                // A rollback that throws something other than EngineError leaves this function.
                undo[i]->rollback(points[i]);
            } catch (const EngineError&) {
                // A table whose save point is gone keeps what it got.
            }
        }
        failure_ = e.what();
        importedRecords_.clear();
        importedAttachments_.clear();
        importedStatuses_.clear();
        return false;
    }
    return true;
}

// Replacing writes an imported row over the catalogue's row of the same key: the server takes that as a
// change, where a deletion and an insert of one key in the same save would collide. Every field the import
// does not set is cleared.
void TeamToPrivate::openRow(Dataset& cursor, const Value& id) {
    // Recorded even for appended rows, so emptyCatalogue keeps every row the import wrote.
    written_.insert({cursor.table().get(), id.toInt()});
    if (!reuseRows_ || !cursor.locate("ID", {id})) {
        cursor.append();
        return;
    }
    cursor.edit();
    const int key = cursor.fieldIndex("ID");
    // Every data field except ID is cleared, so nothing from the old row survives into the
    // imported one.
    for (int f = 0; f < cursor.fieldCount(); ++f)
        if (f != key && cursor.schema()[f].def.kind == FieldKind::Data) cursor.setValue(f, Value());
}

// The current catalogue's rows the import did not write over leave the team tables as logged deletes;
// rows of other catalogues stay.
void TeamToPrivate::emptyCatalogue(const Import& plan) {
    const int kdb = plan.kdb;
    // Bookmarks are collected first and deleted afterwards, so the deletions do not disturb the
    // scan.
    auto remove = [this](Dataset& table, const std::function<bool(const Dataset&)>& doomed) {
        auto cursor = cursorOver(table);
        std::vector<Bookmark> rows;
        for (; !cursor->eof(); cursor->next())
            if (doomed(*cursor) && !written_.count({table.table().get(), cursor->value("ID").toInt()}))
                rows.push_back(cursor->bookmark());
        for (const Bookmark& row : rows) {
            cursor->gotoBookmark(row);
            cursor->deleteRecord();
        }
    };
    auto ofCatalogue = [kdb](const Dataset& row) { return row.value("KDB_ID").toInt() == kdb; };
    // A link goes when it belongs to the catalogue or when either end belongs to it.
    remove(*team_.cdsAttach, [kdb](const Dataset& row) {
        return row.value("KDB_ID").toInt() == kdb || splitId(keyOf(row, "RECORD_ID")).kdb == kdb ||
               splitId(keyOf(row, "ATTACHMENT_ID")).kdb == kdb;
    });
    // Links go first, then tree rows, attachments, records and statuses.
    remove(*team_.cdsTree, ofCatalogue);
    remove(*team_.cdsAttachment, ofCatalogue);
    remove(*team_.cdsRecord, ofCatalogue);
    remove(*team_.cdsStatus, ofCatalogue);
}

void TeamToPrivate::writeStatuses(const Import& plan) {
    tell(tr(Msg::strrstrPrivatStatusToTeam));
    auto statuses = cursorOver(*team_.cdsStatus);
    // Only statuses new to the catalogue are written; those matched by name reuse the existing
    // row.
    for (const auto& [number, s] : plan.newStatuses) {
        openRow(*statuses, Value(composeId(plan.kdb, plan.user, number)));
        statuses->setValue("ID", composeId(plan.kdb, plan.user, number));
        statuses->setValue("KDB_ID", plan.kdb);
        statuses->setValue("ORIG_ID", plan.user);
        statuses->setValue("ID_NR", number);
        statuses->setValue("NAME", fitted(Value(s->name), *statuses, "NAME", s->number));
        statuses->setValue("LINK", s->link);
        statuses->setValue("FLAGS", s->flags);
        statuses->setValue("SORTNR", s->sortNr);
        statuses->post();
    }
}

// Each imported record takes the key of its status as it is made: no other record changes.
void TeamToPrivate::writeRecords(const Import& plan) {
    tell(tr(Msg::strrstrPrivatRecordsToTeam));
    auto records = cursorOver(*team_.cdsRecord);
    for (const auto& r : plan.records) {
        // at() cannot miss here, because planning gave every planned record a key.
        const std::int32_t id = importedRecords_.at(r.number);
        std::int32_t status = 0;
        if (r.status != 0) {
            if (const auto key = importedStatuses_.find(r.status); key != importedStatuses_.end()) {
                status = key->second;
            } else {
                // The record is still written, with status 0.
                warn(formatMessage(tr(Msg::strrstrRecordStatusNotFound), r.number, r.status));
            }
        }
        openRow(*records, Value(id));
        records->setValue("ID", id);
        records->setValue("KDB_ID", plan.kdb);
        records->setValue("ORIG_ID", plan.user);
        records->setValue("ID_NR", splitId(id).idNr);
        records->setValue("TOPIC", fitted(r.topic, *records, "TOPIC", r.number));
        // A null memo is encoded as empty text.
        records->setValue("MEMO", memo::encode(r.memo.textOrEmpty()));
        records->setValue("CREATIONDATE", startOfDay(r.creation));
        records->setValue("ORIGINATOR", fitted(r.originator, *records, "ORIGINATOR", r.number));
        // A due date at or before the private files' day 0 is left unset; on a reused row openRow
        // has already cleared it.
        if (isSetDateTime(r.due)) records->setValue("DUEDATE", r.due);
        if (!r.useDue.isNull()) records->setValue("USEDUEDATE", r.useDue.toBool() ? 1 : 0);
        records->setValue("NOTEDUEDATE", fitted(r.noteDue, *records, "NOTEDUEDATE", r.number));
        // The private change date counts days; the team column stores midnight of that day in
        // milliseconds.
        if (isSetDate(r.lastChange)) records->setValue("LASTCHANGEDATE", startOfDay(r.lastChange));
        records->setValue("STATUS", status);
        records->post();
    }
}

// The private tree keeps its shape: row n becomes row n + start, its parent likewise; the private root is
// the catalogue's root when replacing and a new category below it when appending.
void TeamToPrivate::writeTree(const Import& plan) {
    tell(tr(plan.replace ? Msg::strrstrPrivatTreeRecordsToTeam : Msg::strrstrPrivatTreeItemsToTeam));
    auto tree = cursorOver(*team_.cdsTree);
    const std::int32_t category = categoryValue(plan.kdb, plan.user);
    for (const auto& row : plan.tree) {
        const auto n = static_cast<int>(row.number + plan.treeStart);
        const bool root = row.number == 0;
        std::int32_t dataSet = category;
        // Rows with a positive DataSet show a record; the others keep the category value.
        if (row.dataSet > 0) {
            const auto record = row.dataSet <= std::numeric_limits<int>::max()
                                    ? importedRecords_.find(static_cast<int>(row.dataSet))
                                    : importedRecords_.end();
            if (record != importedRecords_.end()) {
                dataSet = record->second;
            } else {
                warn(formatMessage(
                    tr(Msg::strrstrLeafWithoutRecord), row.name.toString(),
                    static_cast<int>(std::min<std::int64_t>(row.dataSet, std::numeric_limits<int>::max()))));
            }
        }
        openRow(*tree, Value(composeTreeRowId(plan.kdb, plan.user, n)));
        tree->setValue("ID", composeTreeRowId(plan.kdb, plan.user, n));
        tree->setValue("KDB_ID", plan.kdb);
        tree->setValue("ORIG_ID", plan.user);
        tree->setValue("ID_NR", n);
        tree->setValue("NAME", fitted(Value(nonEmpty(row.name)), *tree, "NAME", row.number));
        tree->setValue("TREE_LEVEL", row.level + plan.levelOffset);
        // When appending, the root's sort number is treeStart - 1, the catalogue's highest tree
        // number: a highest of 57 puts the root at 58 with sort number 57.
        tree->setValue("SORT_NR", root ? (plan.replace ? std::int64_t{0} : plan.treeStart - 1) : row.sortNr);
        tree->setValue("LEAF", row.leaf ? 1 : 0);
        // Parents shift by the same start as their rows, so the private tree keeps its shape.
        tree->setValue("PARENT", root ? std::int64_t{0} : row.parent + plan.treeStart);
        tree->setValue("DATASET", dataSet);
        tree->setValue("FLAGS", 0);
        tree->post();
    }
}

// Folders keep their case; a record link ("KIVO://", name "#" and the private record number) is named
// after the team record the private record became.
void TeamToPrivate::writeAttachments(const Import& plan) {
    tell(tr(Msg::strrstrPrivatAttachmentsToTeam));
    auto attachments = cursorOver(*team_.cdsAttachment);
    for (const auto& a : plan.attachments) {
        const std::int32_t id = importedAttachments_.at(a.number);
        Value name = a.fileName;
        // Link names take the composed team key of the record, not its running number; an unknown
        // record is reported and named "#0".
        if (isRecordLinkFolder(a.filePath)) {
            if (const auto number = recordKeyOfLinkName(a.fileName.textOrEmpty())) {
                const auto record = importedRecords_.find(*number);
                if (record == importedRecords_.end())
                    warn(formatMessage(tr(Msg::strrstrRecordLinkCleared), a.number, *number));
                name = Value("#" + std::to_string(record == importedRecords_.end() ? 0 : record->second));
            }
        }
        const int ampel = asInt(a.ampel);
        // An indicator without text leaves intcAMPEL null, and a null AMPEL stays null.
        const std::string_view ampelText = indicator::text(ampel);
        openRow(*attachments, Value(id));
        attachments->setValue("ID", id);
        attachments->setValue("KDB_ID", plan.kdb);
        attachments->setValue("ORIG_ID", plan.user);
        attachments->setValue("ID_NR", splitId(id).idNr);
        attachments->setValue("FILENAME", fitted(name, *attachments, "FILENAME", a.number));
        attachments->setValue("FILEPATH", fitted(a.filePath, *attachments, "FILEPATH", a.number));
        attachments->setValue("NOTE", fitted(a.note, *attachments, "NOTE", a.number));
        attachments->setValue("intcAMPEL", ampelText.empty() ? Value() : Value(ampelText));
        attachments->setValue("AMPEL", a.ampel.isNull() ? Value() : Value(ampel));
        attachments->setValue("FLAGS", a.flag);
        attachments->setValue("MEMO", a.memo);
        attachments->setValue("Sort",
                              a.sort.isNull() ? Value() : Value(a.sort.toInt() + plan.attachmentOffset));
        attachments->setValue("UNCNAME", fitted(a.uncName, *attachments, "UNCNAME", a.number));
        attachments->post();
    }
}

// Links whose record or attachment is not among the imported rows are reported and left out.
void TeamToPrivate::writeLinks(const Import& plan) {
    tell(tr(plan.replace ? Msg::strrstrAttachingToTeamRecords : Msg::strrstrAttachingAttachments));
    auto links = cursorOver(*team_.cdsAttach);
    // New link IDs count up from the highest link ID found in planning.
    std::int64_t lastId = plan.lastLinkId;
    std::set<std::pair<std::int32_t, std::int32_t>> made;
    for (const auto& l : plan.links) {
        const auto record = importedRecords_.find(l.record);
        if (record == importedRecords_.end()) {
            warn(formatMessage(tr(Msg::strrstrUnableToAttachRecordNotFound), l.attachment, l.record,
                               l.record));
            continue;
        }
        const auto attachment = importedAttachments_.find(l.attachment);
        if (attachment == importedAttachments_.end()) {
            warn(formatMessage(tr(Msg::strrstrUnableToAttachAttachmentNotFound), l.attachment, l.record,
                               l.attachment));
            continue;
        }
        // Skips a record–attachment pair that this import has already written.
        if (!made.emplace(record->second, attachment->second).second) continue; // the pair is linked already
        // A pair the catalogue links already keeps its link row (the pair is unique).
        const bool reused = reuseRows_ && links->locate("RECORD_ID;ATTACHMENT_ID",
                                                        {Value(record->second), Value(attachment->second)});
        if (reused) {
            written_.insert({links->table().get(), links->value("ID").toInt()});
            links->edit();
        } else {
            openRow(*links, Value(++lastId));
            links->setValue("ID", lastId);
        }
        links->setValue("KDB_ID", plan.kdb);
        links->setValue("RECORD_ID", record->second);
        links->setValue("ATTACHMENT_ID", attachment->second);
        // Shifted by the attachment offset, as attachment Sort values are.
        links->setValue("SORTNR",
                        l.sortNr.isNull() ? Value() : Value(l.sortNr.toInt() + plan.attachmentOffset));
        links->post();
    }
}

} // namespace kivo
