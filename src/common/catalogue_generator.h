#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kivo {

class Dataset;

// Makes realistic catalogues: a category tree with records hung into it, rich-text memos stored as zlib
// streams, statuses, due dates, file and web attachments and their links. Used for demo data and benchmarks.
struct CatalogueSize {
    int records = 16383;
    int treeRows = 20000;
    int attachments = 6000;
    int links = 12000;

    static CatalogueSize full() { return {}; }
    static CatalogueSize demo() { return {120, 160, 40, 70}; }
    static CatalogueSize scaled(double factor);
};

struct GeneratorOptions {
    int kdb = 1;
    std::string name; // the catalogue's name; made from kdb when empty
    CatalogueSize size;
    std::uint64_t seed = 1;
    int users = 5; // rows are created by users 1..users
    int statuses = 8;
    int memoTargetBytes = 1536;  // average size of a compressed memo
    std::int32_t linkIdBase = 0; // link IDs start above this (they are unique over all catalogues)
};

struct CatalogueTargets {
    Dataset& records;
    Dataset& tree;
    Dataset& attachments;
    Dataset& links;
    Dataset& statuses;
    Dataset* catTable = nullptr; // gets the catalogue's settings row when given
    Dataset* kdb0 = nullptr;     // gets the catalogue's entry in the catalogue of catalogues when given
};

// Empty datasets of the five catalogue tables and the settings table, to generate catalogues into; the
// entries in the catalogue of catalogues go to the record table, as records of catalogue 0.
struct GeneratedTables {
    GeneratedTables();
    ~GeneratedTables();
    std::unique_ptr<Dataset> records, tree, attachments, links, statuses, catTable;
    CatalogueTargets targets() const;
};

// Appends one catalogue's rows (without logging) to the target tables.
void generateCatalogue(const GeneratorOptions& options, CatalogueTargets targets);

} // namespace kivo
