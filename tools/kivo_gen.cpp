// kivo-gen: makes generated catalogues and writes each catalogue table as a table packet.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "client/data/catalogue_tables.h"
#include "common/catalogue_generator.h"
#include "common/packet.h"

namespace {

void usage() {
    std::puts("usage: kivo-gen [--catalogues N] [--size demo|full|FACTOR] [--seed N] --out DIR\n"
              "Generates N catalogues (numbers 1..N) and writes the tables cdsRecord, cdsTree, cdsAttachment,\n"
              "cdsAttach, cdsStatus, cdsCatTable and cdsKDB_0 as table packets DIR/<table>.kpk.");
}

} // namespace

int main(int argc, char** argv) {
    int catalogues = 1;
    kivo::CatalogueSize size = kivo::CatalogueSize::demo();
    std::uint64_t seed = 1;
    std::filesystem::path out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + arg);
            return argv[++i];
        };
        try {
            if (arg == "--help" || arg == "-h") {
                usage();
                return 0;
            } else if (arg == "--catalogues") {
                catalogues = std::stoi(value());
            } else if (arg == "--size") {
                const std::string v = value();
                size = v == "demo" ? kivo::CatalogueSize::demo()
                       : v == "full" ? kivo::CatalogueSize::full()
                                     : kivo::CatalogueSize::scaled(std::stod(v));
            } else if (arg == "--seed") {
                seed = std::stoull(value());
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
            o.linkIdBase = (kdb - 1) * size.links;
            kivo::generateCatalogue(o, {*t.cdsRecord, *t.cdsTree, *t.cdsAttachment, *t.cdsAttach, *t.cdsStatus,
                                        t.cdsCatTable.get(), t.cdsKDB_0.get()});
        }
        std::filesystem::create_directories(out);
        for (kivo::Dataset* ds : {t.cdsRecord.get(), t.cdsTree.get(), t.cdsAttachment.get(), t.cdsAttach.get(),
                                  t.cdsStatus.get(), t.cdsCatTable.get(), t.cdsKDB_0.get()}) {
            const std::string bytes = kivo::writePacket(*ds);
            const auto file = out / (ds->name() + ".kpk");
            std::ofstream f(file, std::ios::binary);
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!f) throw std::runtime_error("cannot write " + file.string());
            std::printf("%-14s %8d rows %12zu bytes  %s\n", ds->name().c_str(), ds->rowCount(), bytes.size(),
                        file.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivo-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
