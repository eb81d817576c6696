// kivo-gen: makes generated catalogues and writes each catalogue table as a table packet.
#include "client/data/catalogue_tables.h"
#include "common/catalogue_generator.h"
#include "common/composite_id.h"
#include "common/packet.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

void usage() {
    std::puts(
        "usage: kivo-gen [--catalogues N] [--size demo|full|FACTOR] [--seed N] [--show] --out DIR\n"
        "Generates N catalogues (numbers 1..N) and writes the tables cdsRecord, cdsTree, cdsAttachment,\n"
        "cdsAttach, cdsStatus, cdsCatTable and cdsKDB_0 as table packets DIR/<table>.kpk.\n"
        "--show prints the catalogues, the top of the first tree and the first records.");
}

// Walks three of the generated tables and prints samples from them. It changes cursor position,
// filters and the record index order, and it switches the filters off again before returning.
void showTables(kivo::CatalogueTables& t) {
    using kivo::Value;
    std::puts("\nCatalogues (cdsKDB_0):");
    auto& kdb0 = *t.cdsKDB_0;
    for (kdb0.first(); !kdb0.eof(); kdb0.next())
        std::printf("  %3lld  %s\n", static_cast<long long>(kdb0.value("ID_NR").toInt()),
                    kdb0.value("TOPIC").toString().c_str());

    std::puts("\nTop of the tree of catalogue 1 (cdsTree, first 12 rows in KDB_ID;ID_NR;SORT_NR order):");
    auto& tree = *t.cdsTree;
    // Only catalogue 1's nodes are listed. The filter takes effect only once setFiltered(true) is
    // called.
    tree.setFilter(kivo::where::eq("KDB_ID", Value(1)));
    tree.setFiltered(true);
    int shown = 0;
    for (tree.first(); !tree.eof() && shown < 12; tree.next(), ++shown) {
        const auto level = static_cast<int>(tree.value("TREE_LEVEL").toInt());
        const bool record = kivo::isRecordId(tree.value("DATASET").toInt());
        // Indents two spaces per TREE_LEVEL and marks record entries with "-" and other nodes with
        // "+". For example, a record at level 2 prints four spaces, then "- NAME".
        std::printf("  %*s%s %s\n", level * 2, "", record ? "-" : "+", tree.value("NAME").toString().c_str());
    }
    // Turns the filter off so later readers of cdsTree see every row again.
    tree.setFiltered(false);

    std::puts(
        "\nFirst records of catalogue 1 with their status (cdsRecord, lookup StatusText from cdsStatus):");
    auto& records = *t.cdsRecord;
    // Keeps its setting after the function returns, because only the filter is switched off at the
    // end.
    records.setIndexFieldNames("KDB_ID;ID_NR");
    records.setFilter("KDB_ID = 1 AND USEDUEDATE = 1");
    records.setFiltered(true);
    // Prints recordCount beside rowCount so the filtered count can be compared with the size of
    // the whole table.
    std::printf("  %d of %d records have a due date in use\n", records.recordCount(), records.rowCount());
    shown = 0;
    for (records.first(); !records.eof() && shown < 8; records.next(), ++shown)
        std::printf("  #%-5lld %-34s %-14s due %s\n", static_cast<long long>(records.value("ID_NR").toInt()),
                    records.value("TOPIC").toString().c_str(),
                    records.displayText(records.fieldIndex("StatusText")).c_str(),
                    records.displayText(records.fieldIndex("DUEDATE")).c_str());
    records.setFiltered(false);
}

} // namespace

int main(int argc, char** argv) {
    int catalogues = 1;
    kivo::CatalogueSize size = kivo::CatalogueSize::demo();
    std::uint64_t seed = 1;
    std::filesystem::path out;
    bool show = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value by advancing i, so the main loop skips
        // it. With nothing left it throws, and the catch below exits with status 1.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + arg);
            return argv[++i];
        };
        try {
            if (arg == "--help" || arg == "-h") {
                usage();
                // Prints help and stops at once, even when other arguments are present.
                return 0;
            } else if (arg == "--catalogues") {
                catalogues = std::stoi(value());
            } else if (arg == "--size") {
                const std::string v = value();
                // Any value other than demo or full must be a number. std::stod throws on text
                // such as "big", and that becomes an error exit.
                size = v == "demo"   ? kivo::CatalogueSize::demo()
                       : v == "full" ? kivo::CatalogueSize::full()
                                     : kivo::CatalogueSize::scaled(std::stod(v));
            } else if (arg == "--seed") {
                seed = std::stoull(value());
            } else if (arg == "--show") {
                show = true;
            } else if (arg == "--out") {
                out = value();
            } else {
                throw std::runtime_error("unknown argument " + arg);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kivo-gen: %s\n", e.what());
            return 1;
        }
    }
    // An output directory is required, and the catalogue count must lie between 1 and 511.
    if (out.empty() || catalogues < 1 || catalogues > 511) {
        usage();
        return 1;
    }
    try {
        kivo::CatalogueTables t;
        for (int kdb = 1; kdb <= catalogues; ++kdb) {
            kivo::GeneratorOptions o;
            o.kdb = kdb;
            o.size = size;
            o.seed = seed;
            // Gives each catalogue its own consecutive block of size.links link ids. With 100
            // links, catalogue 3 starts at 200.
            o.linkIdBase = (kdb - 1) * size.links;
            // Every catalogue is appended to the same shared tables, so each packet holds the rows
            // of all catalogues.
            kivo::generateCatalogue(o, {*t.cdsRecord, *t.cdsTree, *t.cdsAttachment, *t.cdsAttach,
                                        *t.cdsStatus, t.cdsCatTable.get(), t.cdsKDB_0.get()});
        }
        // Creates missing parent directories too. A directory that already exists is not an error.
        std::filesystem::create_directories(out);
        for (kivo::Dataset* ds :
             {t.cdsRecord.get(), t.cdsTree.get(), t.cdsAttachment.get(), t.cdsAttach.get(), t.cdsStatus.get(),
              t.cdsCatTable.get(), t.cdsKDB_0.get()}) {
            const std::string bytes = kivo::writePacket(*ds);
            const auto file = out / (ds->name() + ".kpk");
            std::ofstream f(file, std::ios::binary);
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // The stream state is checked after writing, so a file that failed to open is also
            // reported here.
            if (!f) throw std::runtime_error("cannot write " + file.string());
            std::printf("%-14s %8d rows %12zu bytes  %s\n", ds->name().c_str(), ds->rowCount(), bytes.size(),
                        file.c_str());
        }
        // Runs after the packets are written, so the filters and index order it sets come after
        // the files.
        if (show) showTables(t);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivo-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
