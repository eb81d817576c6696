/*
 * Builds every catalogue dataset from the shared schema and wires them together: record and
 * record-log rows look up status names, the path table follows the current record as its master,
 * and the session identity row is filled with start values. The datasets are created before any of
 * them is bound, so that each lookup and master link finds its partner.
 */
#include "client/data/catalogue_tables.h"

#include "common/catalogue_schema.h"
#include "common/text.h"

namespace kivo {

CatalogueTables::CatalogueTables() {
    using namespace catalogue;
    cdsStatus = createDataset(statusTable());
    cdsRecord = createDataset(recordTable());
    cdsTree = createDataset(treeTable());
    cdsAttachment = createDataset(attachmentTable());
    cdsAttach = createDataset(linkTable());
    cdsCatTable = createDataset(catTable());
    cdsKDB_0 = createDataset(kdb0Table());
    cdsUser = createDataset(userTable());
    cdsRecordLog = createDataset(recordLogTable());
    cdsUserData = createDataset(userDataTable());
    cdsPath = createDataset(pathTable());
    cdsRecTemp = createDataset(recordTwin());
    cdsTreeTemp = createDataset(treeTwin());
    cdsAttmTemp = createDataset(attachmentTwin());
    cdsAttTemp = createDataset(linkTwin());
    cdsStatusTemp = createDataset(statusTwin());

    // cdsStatus was created above, so both lookups can bind to it here.
    cdsRecord->bindLookup("StatusText", *cdsStatus);
    cdsRecordLog->bindLookup("StatusName", *cdsStatus);

    // New records are inserted after the last row.
    cdsRecord->beforeInsert = [](Dataset& ds) { ds.last(); };

    // Attachment indicators and sort numbers are computed by the attachment code, not on every move.
    cdsAttachment->autoCalcFields = false;
    // Grids show the attachment memo as empty text, whatever the field holds.
    cdsAttachment->setDisplayText("MEMO", [](const Value&, const RowRef&) { return std::string(); });

    // Path rows follow the current record: the record's ID is matched against the path's DSNr.
    cdsPath->setMaster(cdsRecord.get(), "ID", "DSNr");
    resetUserData();
}

CatalogueTables::~CatalogueTables() = default;

void CatalogueTables::resetUserData() {
    auto& ds = *cdsUserData;
    // An open edit is dropped and change logging is turned off, so that the start row is not
    // recorded as a user change; logging is turned back on once the row is posted.
    ds.cancel();
    ds.setLogChanges(false);
    ds.emptyDataset();
    ds.append();
    ds.setValue("KDBNr", 0);
    ds.setValue("UserID", 1);
    ds.setValue("ClientID", catalogue::clientIdOfThisProgram());
    ds.setValue("LastSessionID", 0);
    ds.post();
    ds.setLogChanges(true);
}

// Case-insensitive linear search over all sixteen datasets; nullptr when no name matches.
Dataset* CatalogueTables::byName(std::string_view name) const {
    for (Dataset* ds : {cdsStatus.get(), cdsRecord.get(), cdsTree.get(), cdsAttachment.get(), cdsAttach.get(),
                        cdsCatTable.get(), cdsKDB_0.get(), cdsUser.get(), cdsRecordLog.get(),
                        cdsUserData.get(), cdsPath.get(), cdsRecTemp.get(), cdsTreeTemp.get(),
                        cdsAttmTemp.get(), cdsAttTemp.get(), cdsStatusTemp.get()})
        if (text::equalsNoCase(ds->name(), name)) return ds;
    return nullptr;
}

} // namespace kivo
