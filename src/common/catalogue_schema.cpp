/*
 * Defines every catalogue table once, each in a function that builds its TableDef on first call
 * and keeps it in a function-local static. Field lists shared by a main table and its twin come
 * from helpers, and the main table may append further fields. allTables and findTable return
 * pointers to those statics, and createDataset turns a definition into an empty, ordered Dataset.
 * The file also packs the program's version parts into the client ID and the product version
 * number.
 */
#include "catalogue_schema.h"

#include "dataset.h"
#include "text.h"
#include "version.h"

namespace kivo::catalogue {
namespace {

using F = FieldDef;

// Builds one IndexDef; fields lists field names separated by semicolons, as in
// "RECORD_ID;ATTACHMENT_ID".
IndexDef idx(std::string name, std::string fields, bool unique = false) {
    IndexDef d;
    d.name = std::move(name);
    d.fields = std::move(fields);
    d.unique = unique;
    return d;
}

// Record fields shared by cdsRecord and its twin.
std::vector<FieldDef> recordFields() {
    // Shared so that cdsRecord and cdsRecTemp hold the same stored fields in the same order; only
    // the main table appends the StatusText lookup field. Each label call gives a German and an
    // English caption.
    return {
        F::integer("ID", true),
        F::integer("KDB_ID", true).label("DB", "DB"),
        F::integer("ORIG_ID", true),
        F::integer("ID_NR", true).label("ID", "ID"),
        F::string("TOPIC", 120).label("Titel", "Title"),
        F::blob("MEMO").label("Memo", "Memo"),
        F::string("ORIGINATOR", 120).label("Ersteller", "Originator"),
        F::dateTime("CREATIONDATE").label("erstellt", "created"),
        F::dateTime("DUEDATE").label("Termin", "Due date"),
        F::smallint("USEDUEDATE"),
        F::string("NOTEDUEDATE", 120).label("Notiz", "Note"),
        F::dateTime("LASTCHANGEDATE").label("letzte Änderung", "last change"),
        F::dateTime("LASTACCESSDATE"),
        F::integer("ACCESSCOUNTER"),
        F::integer("STATUS", true),
        F::integer("LINK"),
        F::integer("FLAGS"),
    };
}

// The tree table appends the calculated IS_LEAF field to these, and the twin does not, so the twin
// holds only these eleven fields.
std::vector<FieldDef> treeFields() {
    return {
        F::integer("ID", true),      F::integer("KDB_ID", true),   F::integer("ORIG_ID", true),
        F::integer("ID_NR", true),   F::string("NAME", 120, true), F::integer("TREE_LEVEL"),
        F::integer("SORT_NR"),       F::smallint("LEAF"),          F::integer("PARENT"),
        F::integer("DATASET", true), F::integer("FLAGS"),
    };
}

// The first eight fields of both attachment tables. The tails differ: the main table appends
// intcAMPEL, FLAGS, MEMO, Sort and AMPEL, and the twin appends AMPEL and FLAGS. Past the eighth
// field the two tables therefore match by name, not by position.
std::vector<FieldDef> attachmentHead() {
    return {
        F::integer("ID", true),
        F::integer("KDB_ID", true).label("DB", "DB"),
        F::integer("ORIG_ID", true).label("Ersteller", "Originator"),
        F::integer("ID_NR", true).label("ID", "ID"),
        F::string("FILENAME", 250).label("Dateiname", "Filename"),
        F::string("FILEPATH", 250).label("Verzeichnis", "Folder"),
        F::string("UNCNAME", 250).label("UNC Notation", "UNC Notation"),
        F::string("NOTE", 160).label("Notiz", "Note"),
    };
}

std::vector<FieldDef> linkFields() {
    return {
        F::integer("ID", true),        F::integer("KDB_ID", true),
        F::integer("RECORD_ID", true), F::integer("ATTACHMENT_ID", true),
        F::integer("SORTNR"),
    };
}

// The link table and its twin get the same three indexes. The third index is declared unique on
// the pair of record and attachment.
std::vector<IndexDef> linkIndexes() {
    return {idx("cdsAttachIRecID", "RECORD_ID"), idx("cdsAttachIAttID", "ATTACHMENT_ID"),
            idx("cdsAttachIRecAtt", "RECORD_ID;ATTACHMENT_ID", true)};
}

// The check on ID_NR rejects zero and negative status numbers with the statusMustBePositive
// message.
std::vector<FieldDef> statusFields() {
    return {
        F::integer("ID"),      F::integer("KDB_ID"),
        F::integer("ORIG_ID"), F::integer("ID_NR", true).width(5).check("X > 0", statusMustBePositive),
        F::integer("SORTNR"),  F::string("NAME", 40, true).width(30),
        F::integer("LINK"),    F::integer("FLAGS"),
    };
}

// The aggregate is filled by position, so the argument order must stay that of TableDef's members:
// name, provider, dataSource, fields, indexes, orderIndex, orderFields.
TableDef make(std::string name, std::string provider, std::string source, std::vector<FieldDef> fields,
              std::vector<IndexDef> indexes = {}, std::string orderIndex = {}, std::string orderFields = {}) {
    return TableDef{std::move(name),    std::move(provider),   std::move(source),     std::move(fields),
                    std::move(indexes), std::move(orderIndex), std::move(orderFields)};
}

} // namespace

const TableDef& recordTable() {
    // The lambda runs once, on the first call, and the initialisation is thread-safe. Later calls
    // return the same object, so pointers kept from allTables or findTable stay valid.
    static const TableDef def = [] {
        auto fields = recordFields();
        fields.push_back(
            F::string("StatusText", 40).label("Status", "Status").lookup("STATUS", "ID", "NAME"));
        // The table starts ordered by the DEFAULT_ORDER index on ID.
        return make("cdsRecord", "dspRecord", "dsRecord", std::move(fields), {idx("DEFAULT_ORDER", "ID")},
                    "DEFAULT_ORDER");
    }();
    return def;
}

const TableDef& treeTable() {
    static const TableDef def = [] {
        auto fields = treeFields();
        fields.push_back(F::boolean("IS_LEAF").calculated());
        // With no named indexes, the table orders by the field list instead, so rows group by
        // catalogue, then running number, then sort number.
        return make("cdsTree", "dspTree", "dsTree", std::move(fields), {}, {}, "KDB_ID;ID_NR;SORT_NR");
    }();
    return def;
}

const TableDef& attachmentTable() {
    static const TableDef def = [] {
        auto fields = attachmentHead();
        fields.push_back(F::string("intcAMPEL", 3).label("Ampel", "Indicator").clientOnly());
        fields.push_back(F::integer("FLAGS"));
        fields.push_back(F::blob("MEMO").label("Memo", "Memo"));
        fields.push_back(F::integer("Sort").clientOnly());
        fields.push_back(F::integer("AMPEL").label("Ampel", "Indicator"));
        // Four indexes are defined, but only DEFAULT_ORDER (on ID) is active after creation. The
        // others, such as the one on the client-only Sort field, are available to switch to.
        return make("cdsAttachment", "dspAttachment", "dsAttachment", std::move(fields),
                    {idx("DEFAULT_ORDER", "ID"), idx("cdsAttachment_IFName", "FILENAME"),
                     idx("cdsAttachment_IID_Nr", "ID_NR"), idx("cdsAttachment_ISort", "Sort")},
                    "DEFAULT_ORDER");
    }();
    return def;
}

const TableDef& linkTable() {
    // The link table starts ordered by its attachment-ID index, not by record.
    static const TableDef def =
        make("cdsAttach", "dspAttach", "dsAttach", linkFields(), linkIndexes(), "cdsAttachIAttID");
    return def;
}

const TableDef& statusTable() {
    // Statuses start ordered by their running number.
    static const TableDef def = make("cdsStatus", "dspStatus", "dsStatus", statusFields(), {}, {}, "ID_NR");
    return def;
}

const TableDef& catTable() {
    // The catalogue's settings row; ordered by ID through a field list.
    static const TableDef def = make("cdsCatTable", "dspCatTable", "dsCatTable",
                                     {
                                         F::integer("ID"),
                                         F::string("NAME", 120),
                                         F::string("FILTER_SQL", 120),
                                         F::integer("VERSION"),
                                         F::dateTime("LASTACCESS"),
                                         F::string("LASTUSER", 120),
                                         F::blob("MEMOSTENCIL"),
                                     },
                                     {}, {}, "ID");
    return def;
}

const TableDef& kdb0Table() {
    // No indexes and no order, so rows stay in insertion order.
    static const TableDef def = make("cdsKDB_0", "dspKDB_0", "dsKDB_0",
                                     {
                                         F::integer("ID", true),
                                         F::integer("ID_NR", true),
                                         F::string("TOPIC", 120),
                                         F::blob("MEMO"),
                                         F::dateTime("CREATIONDATE"),
                                         F::integer("ORIG_ID", true),
                                         F::dateTime("DUEDATE"),
                                         F::smallint("USEDUEDATE"),
                                         F::string("NOTEDUEDATE", 120),
                                         F::dateTime("LASTCHANGEDATE"),
                                         F::integer("STATUS", true),
                                     });
    return def;
}

const TableDef& userTable() {
    static const TableDef def = make("cdsUser", "dspUser", "dsUser",
                                     {
                                         F::integer("ID", true),
                                         F::string("USERNAME", 40, true),
                                         F::string("NAME", 40, true),
                                     });
    return def;
}

const TableDef& recordLogTable() {
    static const TableDef def = make("cdsRecordLog", "dspRecordLog", "dsRecordLog",
                                     {
                                         F::integer("ID", true),
                                         F::integer("ID_NR", true),
                                         F::integer("KDB_ID", true),
                                         F::integer("LOG_ID"),
                                         F::integer("SESSION_ID"),
                                         F::dateTime("SAVED_AT"),
                                         F::integer("PARENT_SESSION_ID"),
                                         F::string("TOPIC", 120),
                                         F::blob("MEMO"),
                                         F::integer("STATUS"),
                                         F::dateTime("DUEDATE"),
                                         F::string("NOTEDUEDATE", 120),
                                         F::string("StatusName", 40).lookup("STATUS", "ID", "NAME"),
                                     });
    return def;
}

const TableDef& userDataTable() {
    // Empty provider and data source: a table that only lives locally.
    static const TableDef def = make("cdsUserData", "", "",
                                     {
                                         F::integer("KDBNr"),
                                         F::integer("UserID"),
                                         F::integer("ClientID"),
                                         F::integer("LastSessionID"),
                                     });
    return def;
}

// Node texts are up to 120 characters and a path joins several of them: the widths are wider than the
// texts they hold can be, so that nothing is cut.
const TableDef& pathTable() {
    // Empty provider, but it still has a data source for views to bind to.
    static const TableDef def = make("cdsPath", "", "dsPath",
                                     {
                                         F::integer("ID"),
                                         F::integer("DSNr"),
                                         F::string("Path", 4000),
                                         F::string("NumStr", 40),
                                         F::string("NodeName", 120),
                                         F::string("NodeIndicate", 20),
                                     },
                                     {}, {}, "DSNr");
    return def;
}

const TableDef& recordTwin() {
    // The twins have no provider and no data source. The record twin adds a second index beside
    // DEFAULT_ORDER, which stays the active one.
    static const TableDef def =
        make("cdsRecTemp", "", "", recordFields(),
             {idx("DEFAULT_ORDER", "ID"), idx("cdsRecordIndexID", "ID_Nr")}, "DEFAULT_ORDER");
    return def;
}

const TableDef& treeTwin() {
    static const TableDef def = make("cdsTreeTemp", "", "", treeFields());
    return def;
}

const TableDef& attachmentTwin() {
    static const TableDef def = [] {
        auto fields = attachmentHead();
        fields.push_back(F::integer("AMPEL").label("Ampel", "Indicator"));
        fields.push_back(F::integer("FLAGS"));
        return make("cdsAttmTemp", "", "", std::move(fields));
    }();
    return def;
}

const TableDef& linkTwin() {
    static const TableDef def = make("cdsAttTemp", "", "", linkFields(), linkIndexes());
    return def;
}

const TableDef& statusTwin() {
    static const TableDef def = make("cdsStatusTemp", "", "", statusFields(), {}, {}, "ID_NR");
    return def;
}

// Builds a new vector on each call and thereby initialises all sixteen definitions. Main tables
// come first, twins last.
std::vector<const TableDef*> allTables() {
    return {&recordTable(),    &treeTable(),      &attachmentTable(), &linkTable(),
            &statusTable(),    &catTable(),       &kdb0Table(),       &userTable(),
            &recordLogTable(), &userDataTable(),  &pathTable(),       &recordTwin(),
            &treeTwin(),       &attachmentTwin(), &linkTwin(),        &statusTwin()};
}

// Linear search with a case-insensitive name match. Returns nullptr when no table matches.
const TableDef* findTable(std::string_view name) {
    for (const auto* t : allTables())
        if (text::equalsNoCase(t->name, name)) return t;
    return nullptr;
}

// Fields are added before indexes, in definition order. When both orderIndex and orderFields are
// set, orderIndex wins; when neither is set, the dataset gets no active order.
std::unique_ptr<Dataset> createDataset(const TableDef& def) {
    auto ds = std::make_unique<Dataset>(def.name);
    for (const auto& f : def.fields)
        ds->addField(f);
    for (const auto& i : def.indexes)
        ds->addIndex(i);
    if (!def.orderIndex.empty()) {
        ds->setIndexName(def.orderIndex);
    } else if (!def.orderFields.empty()) {
        ds->setIndexFieldNames(def.orderFields);
    }
    return ds;
}

// Example: release 7, build 300 gives 700 + 300 % 256 = 700 + 44 = 744.
int clientId(int release, int build) {
    // Either part negative means the program carries no version.
    if (release < 0 || build < 0) return noVersionClientId;
    return release * 100 + build % 256;
}

int clientIdOfThisProgram() {
    return clientId(KIVO_VERSION_RELEASE, KIVO_VERSION_BUILD);
}

std::int64_t productVersionNumber(int major, int minor, int release, int build) {
    // The casts keep only the low 16 bits of minor and build, so they cannot spill into major or
    // release. Example: major 2, minor 2 gives high = 131074.
    const auto high = (static_cast<std::uint64_t>(major) << 16) | static_cast<std::uint16_t>(minor);
    const auto low = (static_cast<std::uint64_t>(release) << 16) | static_cast<std::uint16_t>(build);
    // The masked low half fills bits 0-31, and high fills bits 32-63.
    return static_cast<std::int64_t>((high << 32) | (low & 0xFFFFFFFFu));
}

std::int64_t productVersionOfThisProgram() {
    return productVersionNumber(KIVO_VERSION_MAJOR, KIVO_VERSION_MINOR, KIVO_VERSION_RELEASE, KIVO_VERSION_BUILD);
}

} // namespace kivo::catalogue
