/*
 * Fills the fixture's tables with one generated catalogue, emptying the five main tables first so
 * that generations never pile up.
 */
#include "cache_fixture.h"

#include "common/catalogue_generator.h"

namespace kivo::testing {

void CacheFixture::generate(int kdb, int records) {
    for (Dataset* t : {tables.cdsRecord.get(), tables.cdsTree.get(), tables.cdsAttachment.get(),
                       tables.cdsAttach.get(), tables.cdsStatus.get()})
        t->emptyDataset();
    GeneratorOptions o;
    o.kdb = kdb;
    // With the default 120 records this asks for sizes 120, 160, 40 and 60, and link ids start at
    // kdb × 10000, for example 30000 for catalogue 3.
    o.size = CatalogueSize{records, records + 40, records / 3, records / 2};
    o.linkIdBase = kdb * 10000;
    generateCatalogue(o, {*tables.cdsRecord, *tables.cdsTree, *tables.cdsAttachment, *tables.cdsAttach,
                          *tables.cdsStatus, tables.cdsCatTable.get(), tables.cdsKDB_0.get()});
}

} // namespace kivo::testing
