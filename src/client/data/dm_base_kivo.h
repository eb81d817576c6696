#pragma once

#include "client/data/memo_stencil.h"
#include "common/catalogue_schema.h"
#include "common/dataset.h"
#include "common/scope_exit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class KivoMapper;

// The data module every catalogue view talks to. It owns no tables: the derived module hands them out
// through the six accessors and calls bindTableEvents() once they exist. On top of them it decides which
// attachments the attachment view shows, orders and re-orders a record's attachments, blanks records,
// turns tab-separated text into records, empties and resets the tables and links them for reports.
class DmBaseKivo {
public:
    // Called after every change of the current record; column -1 when no single field changed.
    using RecordChangedFn = std::function<void(Dataset& records, int column)>;
    // Asked for each record row while the record table is filtered: true shows the row.
    using RecordFilterFn = std::function<bool(const RowRef& row)>;

    DmBaseKivo();
    virtual ~DmBaseKivo();
    DmBaseKivo(const DmBaseKivo&) = delete;
    DmBaseKivo& operator=(const DmBaseKivo&) = delete;

    virtual Dataset& linkTable() = 0;
    virtual Dataset& attachmentTable() = 0;
    virtual Dataset& recordTable() = 0;
    virtual Dataset& statusTable() = 0;
    virtual Dataset& treeTable() = 0;
    virtual Dataset& pathTable() = 0;

    // 0: the attachment view shows the attachments of the current record; 1: all attachments.
    std::uint8_t getAttachmentViewMode() const;
    void setAttachmentViewMode(std::uint8_t mode);
    virtual int highestRecordNr();
    virtual int highestAttachmentNr();
    int countAttachments();
    void forgetRecordAttachments();
    virtual bool acceptLinkRow(const RowRef& row);
    bool acceptAttachmentRow(const RowRef& row);
    void beforeAttachmentInsert();
    std::string newRecordMemoText();
    virtual void setNewRowKeys(std::int32_t number, Dataset& table);
    void emptyAll();
    virtual void resetLinks();
    virtual void setDefaultOrder();
    void refreshIndicators(KivoMapper* mapper);
    bool isLinked(std::int32_t recordId, std::int32_t attachmentId);
    bool isAttachmentUsed(std::int32_t attachmentId);
    // The records that link the attachment, in key order.
    std::vector<std::int32_t> recordsUsing(std::int32_t attachmentId);
    void applyLinkOrder();
    // Inserts a record and leaves it in insert state; returns its key.
    virtual std::int32_t newRecord() = 0;
    void clearRecord();
    bool attachFile(std::int32_t recordId, const std::string& fullPath, const std::string& note);
    bool attachToCurrent(const std::string& fullPath, const std::string& note);
    bool linkToCurrent(std::int32_t attachmentId);
    std::int32_t findOrCreateAttachment(const std::string& fileName, const std::string& folder,
                                        const std::string& note);
    bool unlinkAttachment(std::int32_t attachmentId);
    void unlinkAllFromCurrent();
    bool deleteAttachmentIfUnused(std::int32_t attachmentId);
    bool unlinkCurrentAttachment();
    void copyLinks(std::int32_t fromRecordId, std::int32_t toRecordId);
    // The attachments linked to a record, in their order, whatever the attachment view shows.
    struct LinkedAttachment {
        std::int32_t id;
        std::string fileName;
        std::string note;
        std::string folder;
    };
    std::vector<LinkedAttachment> linkedAttachments(std::int32_t recordId);
    std::vector<std::int32_t> linkedAttachmentIds(std::int32_t recordId);
    // Appends a category row to the tree table; returns the number of tree rows.
    int addCategoryRow(int nodeIndex, const std::string& name, int parentIndex, std::int32_t dataset,
                       int position, int level);
    virtual bool locateRecordByNumber(std::int32_t value) = 0;

    std::int32_t currentRecordId();
    bool locateRecord(std::int32_t id);
    void moveAttachmentDown();
    void moveAttachmentUp();
    // Makes records from dropped tab-separated text; the number made, or -1 when the text does not qualify.
    int importTabText(const std::vector<std::string>& lines);

    // Report link modes, always used as DisableViews, SaveViewState, EnterReportMode, one link mode, the
    // report, ResetLinks, RestoreViewState, EnableViews.
    void saveViewState();
    void enterReportMode();
    void disableViews();
    void enableViews();
    void linkPathToRecord();
    void linkRecordToPath();
    void linkRecordsToAttachments();
    void restoreViewState();

    bool checkIndicator(KivoMapper* mapper, int intcIndex);
    // Writes an indicator code (and its text) to the current attachment. Display updates such as opening
    // stay out of the change log; marks the user should save (a record link gone, a drop) are logged.
    void setIndicator(int code, bool logged);
    bool recordExists(std::int32_t key);
    // The network name a new attachment's folder gets; tests replace the mount table behind it.
    using UncNamer = std::function<std::string(const std::string& folder)>;
    void setUncNamer(UncNamer namer) { uncNamer_ = std::move(namer); }
    bool linkAttachment(std::int32_t recordId, std::int32_t attachmentId);
    bool deleteAttachmentEverywhere(std::int32_t attachmentId);

    void setRecordChangedListener(RecordChangedFn listener) { recordChanged_ = std::move(listener); }
    const RecordChangedFn& recordChangedListener() const { return recordChanged_; }
    // Load and report operations suspend the listener, so that the window is not called for intermediate
    // rows; it comes back when the returned guard ends, also when the operation fails.
    auto suspendRecordChangedListener() {
        return ScopeExit([this, saved = std::exchange(recordChanged_, {})]() mutable {
            recordChanged_ = std::move(saved);
        });
    }
    void setRecordFilterListener(RecordFilterFn listener);
    const RecordFilterFn& recordFilterListener() const { return recordFilter_; }
    // The stencil of the open catalogue's memo heads; newRecordMemoText fills it.
    MemoStencil& memoStencil() { return memoStencil_; }
    const MemoStencil& memoStencil() const { return memoStencil_; }

    const std::string& keyField() const { return keyField_; }
    const std::string& levelField() const { return levelField_; }
    const std::string& leafField() const { return leafField_; }
    int attachmentCount() const { return attachmentCount_; }
    std::int32_t deletingRecordId() const { return deletingRecordId_; }

protected:
    // Routes the record table's data changes to recordDataChange, its filter to the record-filter listener
    // and the link and attachment filters to acceptLinkRow and acceptAttachmentRow. The handlers refer to
    // this module: a derived module whose tables outlive it, or that tears its tables down in a state
    // that notifies, calls unbindTableEvents() first.
    void bindTableEvents();
    void unbindTableEvents();

    // The handler of the record table's data changes.
    void recordDataChange(Dataset& records, int column);
    // Brings the attachment view in line with the links of the current record.
    void attachmentsOfRecordSet();
    // Called after an attachment was linked to the current record (the team module marks the link's
    // catalogue).
    virtual void linkedToRecord(std::int32_t recordId, std::int32_t attachmentId);

    std::string keyField_ = catalogue::keyField;
    std::string levelField_ = catalogue::levelField;
    std::string leafField_ = catalogue::leafField;
    int highestRecordNr_ = 0;
    int attachmentCount_ = 0;
    std::int32_t deletingRecordId_ = 0;

private:
    std::string uncNameOf(const std::string& folder) const;
    std::int32_t highestLinkId();
    void swapAttachmentWithNeighbour(int step);
    void setLinkSortNr(std::int32_t recordId, std::int32_t attachmentId, const Value& sortNr);
    void resumeView(Dataset& table, bool& suspended);

    std::uint8_t attachmentViewMode_ = 0;
    UncNamer uncNamer_;
    RecordChangedFn recordChanged_;
    RecordChangedFn savedRecordChanged_; // what the report modes put back
    RecordFilterFn recordFilter_;
    MemoStencil memoStencil_;
    const std::vector<std::int64_t>& attachmentsOfCurrentRecord();
    struct LinkedAttachments {
        std::weak_ptr<TableData> table;
        int attachmentColumn = 0;
        const RowIndex* byRecord = nullptr;
        const RowIndex* byAttachment = nullptr;
        std::uint64_t byRecordVersion = 0, byAttachmentVersion = 0;
        Value record;
        std::vector<std::int64_t> ids;
    } linkedAttachments_;
    int recordDataListener_ = 0;
    int linkRecordColumn_ = 0;
    int recordKeyColumn_ = 0;
    int attachmentKeyColumn_ = 0;
    Dataset* boundRecords_ = nullptr;

    // Report modes.
    std::uint8_t savedViewMode_ = 0;
    bool savedAttachmentFiltered_ = false;
    bool recordViewSuspended_ = false;
    bool attachmentViewSuspended_ = false;
    bool treeViewSuspended_ = false;
};

} // namespace kivo
