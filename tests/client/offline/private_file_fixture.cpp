/*
 * Helpers shared by the offline private-file tests. They list the temporary folder, fill the
 * fixture's tables with a fixed sample, turn a table into comparable text, and build or read raw
 * compound storage files. rowsOf() gives one string per row, so two loads can be compared with ==.
 * writeStreams() and readStreams() treat a whole file as a map from stream name to bytes, which
 * lets tests plant or inspect streams directly.
 */
#include "private_file_fixture.h"

#include "client/offline/gsf_storage.h"
#include "client/offline/record_bytes.h"
#include "common/packet.h"

#include <filesystem>

namespace kivo::testing {

std::vector<std::string> PrivateFileFixture::folderFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString()))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so sorting lets two listings be compared as equal
    // vectors.
    std::sort(names.begin(), names.end());
    return names;
}

void PrivateFileFixture::fillSample() {
    // All seven datasets are emptied first, so each call leaves exactly the rows below.
    for (Dataset* t : {tables.cdsStatusP.get(), tables.cdsRecordP.get(), tables.cdsTreeP.get(),
                       tables.cdsAttachmentP.get(), tables.cdsAttachP.get(), tables.CDS_Links.get(),
                       tables.CDS_Attachs_Temp.get()})
        t->emptyDataset();
    auto& s = *tables.cdsStatusP;
    // The Greek name adds non-ASCII text beside the German umlauts.
    const char* statusNames[] = {"offen", "erledigt", "Σε αναμονή"};
    // Status rows are appended in descending order, with IDs 30, 20 and 10.
    for (int i = 3; i >= 1; --i) {
        s.append();
        s.setValue("ID_Nr", i * 10);
        s.setValue("StatusName", statusNames[i - 1]);
        s.setValue("StausLink", i);
        s.setValue("Flags", i % 2);
        s.post();
    }
    auto& r = *tables.cdsRecordP;
    for (int i = 1; i <= 4; ++i) {
        r.append();
        r.setValue("ID_Nr", i);
        r.setValue("Topic", "Eintrag " + std::to_string(i) + " – Größe");
        // The length of 19 keeps the NUL inside the memo text.
        r.setValue("Memo", std::string("{\\rtf1 memo\0 bytes ", 19) + std::to_string(i) + "}");
        r.setValue("CreationDate", datetime::daysFromCivil(2024, 1, i));
        r.setValue("Originator", "anna@host");
        // Record 2 gets no DueDate, which leaves one record with that field unset.
        if (i != 2) r.setValue("DueDate", datetime::make(2024, 2, i, 9, 30, 15, 250));
        r.setValue("UseDueDate", i % 2 == 1);
        r.setValue("NoteDueDate", i == 3 ? "" : "anrufen");
        r.setValue("LastChangeDate", datetime::daysFromCivil(2024, 3, i));
        // This gives 20, 30, 10 and 20 for records 1 to 4, each an ID of a status row.
        r.setValue("Status", (i % 3 + 1) * 10);
        r.setValue("Attachments_Count", i - 1);
        r.post();
    }
    auto& t = *tables.cdsTreeP;
    for (int i = 1; i <= 3; ++i) {
        t.append();
        t.setValue("ID_Nr", i);
        t.setValue("Name", "Knoten " + std::to_string(i));
        t.setValue("Level", i - 1);
        t.setValue("Sort_Nr", 4 - i);
        t.setValue("Is_Leave", i == 3);
        t.setValue("Parent", i - 1);
        // 1<<31 up to 1<<33 needs more than 32 bits, which the int64_t makes possible.
        t.setValue("DataSet", std::int64_t{1} << (30 + i));
        t.post();
    }
    auto& a = *tables.cdsAttachmentP;
    for (int i = 1; i <= 2; ++i) {
        a.append();
        a.setValue("ID_Nr", i);
        a.setValue("FileName", "bericht" + std::to_string(i) + ".pdf");
        a.setValue("FilePath", "/home/anna/Dokumente");
        a.setValue("Note", i == 1 ? "wichtig" : "");
        a.setValue("Ampel", i);
        a.setValue("Flag", 0);
        // The attachment memo is raw bytes with a NUL and 0xFF.
        a.setValue("Memo", std::string("\x00\x01\xff", 3));
        a.setValue("Sort", i);
        a.setValue("UNCName", "//server/anna/bericht" + std::to_string(i) + ".pdf");
        a.post();
    }
    auto& l = *tables.cdsAttachP;
    for (int i = 1; i <= 3; ++i) {
        l.append();
        l.setValue("ID_Nr", i);
        l.setValue("Record_ID", i);
        // The links point to attachments 2, 1 and 2.
        l.setValue("Attachment_ID", i % 2 + 1);
        l.setValue("SortNr", i);
        l.post();
    }
    auto& links = *tables.CDS_Links;
    links.append();
    links.setValue("ItemID", 1);
    links.setValue("LinkedID", 2);
    links.setValue("Remark", "weg");
    links.post();
    auto& import = *tables.CDS_Attachs_Temp;
    import.append();
    import.setValue("ID_Nr", 9);
    import.setValue("FileName", "neu.txt");
    import.post();
}

std::vector<Dataset*> PrivateFileFixture::readTables() const {
    // Five of the seven datasets, without CDS_Links and CDS_Attachs_Temp.
    return {tables.cdsRecordP.get(), tables.cdsTreeP.get(), tables.cdsAttachmentP.get(),
            tables.cdsAttachP.get(), tables.cdsStatusP.get()};
}

std::vector<std::string> rowsOf(const Dataset& table) {
    // Indexed by the integer value of Value::kind(), so each kind in that range gets its own
    // letter and equal texts of different kinds do not compare equal.
    static const char kinds[] = {'n', 'i', 'f', 'b', 't'};
    std::vector<std::string> rows;
    for (const RowData* row : table.table()->natural().rows()) {
        std::string line;
        for (int c = 0; c < table.fieldCount(); ++c) {
            // Only fields of kind Data go into the text.
            if (table.schema()[c].def.kind != FieldKind::Data) continue;
            const Value& v = row->cur[c];
            line += table.schema()[c].def.name + "=" + kinds[static_cast<int>(v.kind())] + v.toString() + "|";
        }
        rows.push_back(line);
    }
    return rows;
}

std::string tablePacket(const Dataset& table) {
    PacketOptions options;
    // Leaves out the change log and client-only fields from the packet.
    options.includeChangeLog = false;
    options.includeClientOnly = false;
    return writePacket(table, options);
}

std::string versionMarkBytes(std::int64_t version) {
    RecordWriter w;
    w.u64(static_cast<std::uint64_t>(version));
    w.f64(45000.5);
    w.text("test@host");
    w.u32(0);
    w.text("");
    return w.take();
}

void writeStreams(const std::string& file, const std::map<std::string, std::string>& streams) {
    StorageMode mode;
    mode.access = StorageAccess::Write;
    mode.create = true;
    auto root = GsfRootStorage::open(file, mode);
    for (const auto& [name, bytes] : streams)
        root->openStream(name, mode)->writeAll(bytes);
    // Commit runs only after every stream has been written.
    root->commit();
}

std::map<std::string, std::string> readStreams(const std::string& file) {
    StorageMode mode;
    mode.access = StorageAccess::Read;
    auto root = GsfRootStorage::open(file, mode);
    std::map<std::string, std::string> streams;
    // Each stream is read whole and stored under its own name.
    for (const auto& name : root->streamNames())
        streams[name] = root->openStream(name, mode)->readAll();
    return streams;
}

} // namespace kivo::testing
