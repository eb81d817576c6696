/*
 * Appends a made-up catalogue to the target tables: statuses, records, a category tree with record
 * leaves, attachments, links, and optionally a catalogue entry and a catalogue-0 record. A single
 * generator, seeded from the options' seed and kdb, drives every choice. The tables are built in
 * order because later ones reuse earlier results: records pick status ids, the tree hangs record
 * titles and ids, and links pair record and attachment ids. Rows are built as value arrays and
 * appended with one appendUnlogged call per table.
 */
#include "catalogue_generator.h"

#include "catalogue_schema.h"
#include "composite_id.h"
#include "dataset.h"
#include "zlib_codec.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

namespace kivo {
namespace {

// Sentences and titles draw words from this list uniformly.
constexpr std::array words{
    "Projekt",   "project",     "Angebot",  "offer",     "Kunde",       "customer",    "Vertrag",
    "contract",  "Termin",      "meeting",  "Bericht",   "report",      "Analyse",     "analysis",
    "Messung",   "sample",      "Ergebnis", "result",    "Qualität",    "quality",     "Prüfung",
    "review",    "Lieferung",   "delivery", "Rechnung",  "invoice",     "Entwurf",     "draft",
    "Freigabe",  "release",     "Änderung", "change",    "Anforderung", "requirement", "Schnittstelle",
    "interface", "Server",      "client",   "Datenbank", "database",    "Netzwerk",    "network",
    "Wartung",   "maintenance", "Schulung", "training",  "Handbuch",    "manual",      "Protokoll",
    "minutes",   "Budget",      "schedule", "Risiko",    "risk",        "Maßnahme",    "action",
    "Ziel",      "goal",        "Team",     "owner",     "Status",      "priority",    "und",
    "and",       "der",         "the",      "mit",       "with",        "für",         "for",
    "nach",      "after",       "vor",      "before",    "wird",        "will",        "ist",
    "is",        "nicht",       "not",      "alle",      "all",         "neue",        "new",
    "alte",      "old",         "Version",  "Kapitel",   "chapter",     "Abschnitt",   "section",
    "Tabelle",   "table",       "Bild",     "figure",    "Quelle",      "source",      "Hinweis",
    "note",      "Frage",       "question", "Antwort",   "answer",      "Lösung",      "solution",
    "Fehler",    "error",
};
constexpr std::array categoryNames{"Projekte", "Kunden",    "Verträge", "Technik",    "Vertrieb", "Einkauf",
                                   "Personal", "Schulung",  "Qualität", "Archiv",     "Planung",  "Support",
                                   "Research", "Marketing", "Finance",  "Operations", "Legal",    "Roadmap"};
constexpr std::array people{"Anna Berger",  "Jonas Keller",       "Maria Schmidt", "Lukas Wagner",
                            "Sophie Braun", "Eleni Papadopoulou", "Tom Fischer",   "Laura Hofmann"};
constexpr std::array statusNames{"offen",    "in Arbeit",   "erledigt",  "zurückgestellt",
                                 "Prüfung",  "freigegeben", "abgelehnt", "archiviert",
                                 "dringend", "Idee",        "Entwurf",   "geplant"};
constexpr std::array extensions{".pdf", ".docx", ".xlsx", ".txt", ".png", ".odt", ".eml", ".pptx"};
constexpr std::array folders{"projects", "customers", "contracts", "specs",
                             "minutes",  "archive",   "drafts",    "reports"};

using Rng = std::mt19937_64;

// Both bounds are inclusive, so uniform(rng, 1, 3) yields 1, 2 or 3.
int uniform(Rng& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}
// Returns true with probability p; for example, chance(rng, 0.3) holds in about three of ten
// calls.
bool chance(Rng& rng, double p) {
    return std::uniform_real_distribution<double>(0, 1)(rng) < p;
}
// Expects a non-empty array and builds a fresh distribution on every call.
template <typename A> const char* pick(Rng& rng, const A& a) {
    return a[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(a.size()) - 1))];
}

// RTF writes non-ASCII characters as \'hh of code page 1252 (Latin-1 for the characters used here).
void appendRtfText(std::string& out, const std::string& utf8) {
    // Bytes below 0x80 are copied, with backslash and braces escaped. A two-byte UTF-8 sequence
    // becomes one \'hh escape of its code point's low byte, and every other byte is dropped. For
    // example, "ä" (C3 A4) gives code point 0xE4 and so \'e4.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (c == '\\' || c == '{' || c == '}') out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\'%02x", cp & 0xFFu);
            out += buf;
            ++i;
        }
    }
}

std::string sentence(Rng& rng, int wordCount) {
    // Words are joined by single spaces and closed with a period; a zero count gives just ".".
    std::string s;
    for (int w = 0; w < wordCount; ++w) {
        if (w) s.push_back(' ');
        s += pick(rng, words);
    }
    s.push_back('.');
    return s;
}

std::string memoText(Rng& rng, std::size_t targetChars, bool rich) {
    std::string out;
    if (rich) {
        out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
              "{\\f1\\fmodern\\fcharset0 Courier New;}}{\\colortbl "
              ";\\red192\\green0\\blue0;\\red0\\green0\\blue160;}"
              "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    }
    // The loop stops once the text reaches targetChars, so a memo overshoots by up to one sentence
    // and its markup. The RTF header already counts toward the target.
    while (out.size() < targetChars) {
        const int kind = uniform(rng, 0, 9);
        const std::string text = sentence(rng, uniform(rng, 6, 18));
        if (!rich) {
            out += text;
            // Plain text ends about three sentences in ten with a line break.
            out += kind < 3 ? "\r\n" : " ";
            continue;
        }
        // Kinds 0 to 2 mark a sentence bold, italic or in the first table colour. Kind 3 makes a
        // bulleted paragraph, kind 4 only breaks the paragraph and drops its sentence, and the
        // rest stay plain.
        switch (kind) {
        case 0:
            out += "\\b ";
            appendRtfText(out, text);
            out += "\\b0 ";
            break;
        case 1:
            out += "\\i ";
            appendRtfText(out, text);
            out += "\\i0 ";
            break;
        case 2:
            out += "\\cf1 ";
            appendRtfText(out, text);
            out += "\\cf0 ";
            break;
        case 3:
            out += "\\par\\pard{\\pntext\\f0 -\\tab}{\\*\\pn\\pnlvlblt\\pnf0\\pnindent0{\\pntxtb "
                   "-}}\\fi-200\\li200 ";
            appendRtfText(out, text);
            out += "\\par\\pard ";
            break;
        case 4:
            out += "\\par ";
            break;
        default:
            appendRtfText(out, text);
            out.push_back(' ');
            break;
        }
    }
    // The closing is appended after the loop, so a rich memo ends beyond the target.
    if (rich) out += "\\par\r\n}\r\n";
    return out;
}

using Row = std::unique_ptr<Value[]>;

// Builds a row as the table's fresh value array and fills fields by name, looking up the field
// index on every set.
class RowBuilder {
public:
    explicit RowBuilder(Dataset& ds) : ds_(ds) {}
    Row make() const { return ds_.table()->newValues(); }
    void set(Row& row, const char* field, Value v) const { row[ds_.fieldIndex(field)] = std::move(v); }

private:
    Dataset& ds_;
};

// A node of the planned tree before any row exists; records holds indices into the generated
// records, not ids.
struct Category {
    int parent; // index into categories, -1 for the root
    int depth;
    std::string name;
    std::vector<int> children; // category indices
    std::vector<int> records;  // record indices
};

} // namespace

// Each default count is multiplied by factor and truncated, keeping at least 1. Records are also
// capped at 16383, so a factor of 0 gives one of each.
CatalogueSize CatalogueSize::scaled(double factor) {
    auto s = [factor](int n) { return std::max(1, static_cast<int>(n * factor)); };
    CatalogueSize full;
    return {std::min(s(full.records), 16383), s(full.treeRows), s(full.attachments), s(full.links)};
}

void generateCatalogue(const GeneratorOptions& o, CatalogueTargets t) {
    // The kdb is mixed into the seed, so the same seed and kdb start the same sequence.
    Rng rng(o.seed * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(o.kdb));
    const int kdb = o.kdb;
    const std::string name = o.name.empty() ? "Katalog " + std::to_string(kdb) : o.name;
    // Negative sizes give no records, and record numbers stop at maxIdNr.
    const int recordCount = std::clamp(o.size.records, 0, maxIdNr);
    // Users are drawn from 1..users, or from 1 alone when users is below 1.
    auto user = [&] { return uniform(rng, 1, std::max(1, o.users)); };
    // A fixed instant makes every date independent of when the generator runs.
    const std::int64_t now = datetime::make(2026, 11, 30, 9, 0, 0);

    // Statuses.
    std::vector<std::int32_t> statusIds;
    {
        RowBuilder b(t.statuses);
        std::vector<Row> rows;
        for (int i = 1; i <= o.statuses; ++i) {
            const int u = user();
            Row r = b.make();
            const auto id = composeId(kdb, u, i);
            statusIds.push_back(id);
            b.set(r, "ID", id);
            b.set(r, "KDB_ID", kdb);
            b.set(r, "ORIG_ID", u);
            b.set(r, "ID_NR", i);
            b.set(r, "SORTNR", i);
            // statusNames has twelve entries, so status 13 takes the first name again.
            b.set(r, "NAME", statusNames[static_cast<std::size_t>(i - 1) % statusNames.size()]);
            b.set(r, "LINK", 0);
            b.set(r, "FLAGS", 0);
            rows.push_back(std::move(r));
        }
        t.statuses.appendUnlogged(std::move(rows), "ID");
    }

    // Memos come from a pool of distinct texts: compressing every memo anew would dominate generation time.
    const std::size_t poolSize = static_cast<std::size_t>(std::clamp(recordCount / 4, 1, 4096));
    std::vector<Value> memoPool;
    memoPool.reserve(poolSize);
    for (std::size_t i = 0; i < poolSize; ++i) {
        // About one memo text in ten is plain; the rest are RTF.
        const bool rich = !chance(rng, 0.1);
        // About 2.7 characters of this text compress into one byte.
        const auto target = static_cast<std::size_t>(o.memoTargetBytes * 2.7 *
                                                     std::uniform_real_distribution<double>(0.3, 1.7)(rng));
        // Records take pool entries at random, so several records can carry the same memo.
        memoPool.emplace_back(zlib::compress(memoText(rng, std::max<std::size_t>(target, 40), rich)));
    }

    // Records.
    std::vector<std::int32_t> recordIds;
    std::vector<std::string> titles;
    {
        RowBuilder b(t.records);
        std::vector<Row> rows;
        rows.reserve(static_cast<std::size_t>(recordCount));
        for (int nr = 1; nr <= recordCount; ++nr) {
            const int u = user();
            const auto id = composeId(kdb, u, nr);
            Row r = b.make();
            // Titles take two random words plus the record number, which keeps each title
            // distinct.
            std::string title =
                std::string(pick(rng, words)) + " " + pick(rng, words) + " " + std::to_string(nr);
            // The creation day lies up to 5 × 365 days before now and is rounded down to a
            // multiple of msPerDay.
            const std::int64_t created = (now - std::int64_t{uniform(rng, 0, 5 * 365)} * datetime::msPerDay) /
                                         datetime::msPerDay * datetime::msPerDay;
            b.set(r, "ID", id);
            b.set(r, "KDB_ID", kdb);
            b.set(r, "ORIG_ID", u);
            b.set(r, "ID_NR", nr);
            b.set(r, "TOPIC", title);
            b.set(r, "MEMO",
                  memoPool[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(poolSize) - 1))]);
            b.set(r, "ORIGINATOR", pick(rng, people));
            b.set(r, "CREATIONDATE", created);
            // About three records in ten get a due date 1 to 400 days after creation and a due
            // note. The rest leave both fields unset and have USEDUEDATE 0.
            const bool due = chance(rng, 0.3);
            if (due) {
                b.set(r, "DUEDATE", created + std::int64_t{uniform(rng, 1, 400)} * datetime::msPerDay);
                b.set(r, "NOTEDUEDATE", sentence(rng, 4));
            }
            b.set(r, "USEDUEDATE", due ? 1 : 0);
            // Six records in ten get a change time up to 300 days plus up to one day's seconds
            // after creation, in milliseconds.
            if (chance(rng, 0.6))
                b.set(r, "LASTCHANGEDATE",
                      created + std::int64_t{uniform(rng, 0, 300)} * datetime::msPerDay +
                          std::int64_t{uniform(rng, 0, 86399)} * 1000);
            b.set(r, "ACCESSCOUNTER", uniform(rng, 0, 50));
            // About one record in five gets status 0, and every record does when no statuses
            // exist.
            b.set(r, "STATUS",
                  chance(rng, 0.2) || statusIds.empty()
                      ? 0
                      : statusIds[static_cast<std::size_t>(
                            uniform(rng, 0, static_cast<int>(statusIds.size()) - 1))]);
            b.set(r, "LINK", 0);
            b.set(r, "FLAGS", 0);
            recordIds.push_back(id);
            titles.push_back(std::move(title));
            rows.push_back(std::move(r));
        }
        t.records.appendUnlogged(std::move(rows), "ID");
    }

    // Tree: the root, categories up to five levels deep, and record leaves.
    {
        const int treeRows = std::clamp(o.size.treeRows, 1, maxTreePosition + 1);
        // Record leaves first take every row but the root, and categories get what is left. When
        // that leaves fewer categories than one per 40 leaves (at least one) and there are more
        // than two rows, categories are raised to that number at the leaves' expense. For example,
        // 1000 rows and 5000 records give 24 categories and 975 leaves.
        int hung = std::min(recordCount, treeRows - 1);
        int categoryCount = treeRows - 1 - hung;
        if (categoryCount < std::max(1, hung / 40) && treeRows > 2) {
            categoryCount = std::min(treeRows - 2, std::max(1, hung / 40));
            hung = treeRows - 1 - categoryCount;
        }
        std::vector<Category> cats;
        cats.push_back({-1, 0, name, {}, {}});
        for (int c = 0; c < categoryCount; ++c) {
            int parent = 0;
            // The first try accepts only parents of depth 0 or 1; later tries accept anything
            // below depth 5. A parent still at depth 5 after four tries is replaced by the root,
            // so categories are at most five levels deep.
            for (int tries = 0; tries < 4; ++tries) {
                parent = uniform(rng, 0, static_cast<int>(cats.size()) - 1);
                if (cats[static_cast<std::size_t>(parent)].depth < 5 &&
                    (tries > 0 || cats[static_cast<std::size_t>(parent)].depth < 2))
                    break;
            }
            if (cats[static_cast<std::size_t>(parent)].depth >= 5) parent = 0;
            const int depth = cats[static_cast<std::size_t>(parent)].depth + 1;
            std::string catName = std::string(pick(rng, categoryNames)) + " " + std::to_string(c + 1);
            cats.push_back({parent, depth, std::move(catName), {}, {}});
            cats[static_cast<std::size_t>(parent)].children.push_back(static_cast<int>(cats.size()) - 1);
        }
        for (int i = 0; i < hung; ++i) {
            // Only the first hung records enter the tree, each under a random non-root category,
            // or under the root when there is none.
            const int cat = cats.size() > 1 ? uniform(rng, 1, static_cast<int>(cats.size()) - 1) : 0;
            cats[static_cast<std::size_t>(cat)].records.push_back(i);
        }
        RowBuilder b(t.tree);
        std::vector<Row> rows;
        rows.reserve(static_cast<std::size_t>(treeRows));
        const int rootUser = user();
        constexpr std::int32_t categoryDataset = -1;
        auto addRow = [&](int parentPos, int level, int sortNr, const std::string& text, std::int32_t dataset,
                          bool leaf) {
            // A row's ID_NR is its position in rows, so numbers follow the pre-order in which rows
            // are added, starting at 0 for the root.
            const int pos = static_cast<int>(rows.size());
            const int u = pos == 0 ? rootUser : user();
            Row r = b.make();
            b.set(r, "ID", composeTreeRowId(kdb, u, pos));
            b.set(r, "KDB_ID", kdb);
            b.set(r, "ORIG_ID", u);
            b.set(r, "ID_NR", pos);
            b.set(r, "NAME", text);
            b.set(r, "TREE_LEVEL", level);
            b.set(r, "SORT_NR", sortNr);
            b.set(r, "LEAF", leaf ? 1 : 0);
            b.set(r, "PARENT", parentPos);
            // A category's value is its own row's user and catalogue, as a loaded category's node carries.
            b.set(r, "DATASET", dataset == categoryDataset ? categoryValue(kdb, u) : dataset);
            b.set(r, "FLAGS", 0);
            rows.push_back(std::move(r));
            return pos;
        };
        // Pre-order walk without recursion: (category, parent position, sort number).
        struct Frame {
            int cat;
            int parentPos;
            int sortNr;
        };
        // The root starts with parent position 0, which is its own position, and sort number 1.
        std::vector<Frame> stack{{0, 0, 1}};
        while (!stack.empty()) {
            const Frame f = stack.back();
            stack.pop_back();
            const auto& cat = cats[static_cast<std::size_t>(f.cat)];
            // A category without children or records is written as a leaf.
            const bool empty = cat.children.empty() && cat.records.empty();
            const int pos = addRow(f.parentPos, cat.depth, f.sortNr, cat.name, categoryDataset, empty);
            int sort = 1;
            // A category's records come right after its own row, numbered from 1, and its
            // sub-categories take the next numbers.
            for (int rec : cat.records)
                addRow(pos, cat.depth + 1, sort++, titles[static_cast<std::size_t>(rec)],
                       recordIds[static_cast<std::size_t>(rec)], true);
            // Children are pushed last first, so the first child pops first, and the expression
            // numbers them in their own order. For example, with 2 records and 3 children they get
            // 3, 4 and 5.
            for (auto it = cat.children.rbegin(); it != cat.children.rend(); ++it)
                stack.push_back({*it, pos, sort + static_cast<int>(cat.children.rend() - it) - 1});
        }
        t.tree.appendUnlogged(std::move(rows), "ID");
    }

    // Attachments: mostly files, some web addresses.
    std::vector<std::int32_t> attachmentIds;
    {
        RowBuilder b(t.attachments);
        std::vector<Row> rows;
        const int count = std::clamp(o.size.attachments, 0, maxIdNr);
        for (int nr = 1; nr <= count; ++nr) {
            const int u = user();
            const auto id = composeId(kdb, u, nr);
            Row r = b.make();
            b.set(r, "ID", id);
            b.set(r, "KDB_ID", kdb);
            b.set(r, "ORIG_ID", u);
            b.set(r, "ID_NR", nr);
            const std::string folder = std::string(pick(rng, folders)) + "/" + pick(rng, categoryNames);
            // About 12 attachments in 100 are web addresses with an empty FILEPATH. The rest are
            // files under a random folder, three in ten of them with a UNC name as well.
            if (chance(rng, 0.12)) {
                b.set(r, "FILENAME",
                      "https://intranet.example.org/" + folder + "/page" + std::to_string(nr) + ".html");
                b.set(r, "FILEPATH", "");
            } else {
                b.set(r, "FILENAME",
                      std::string(pick(rng, words)) + "_" + std::to_string(nr) + pick(rng, extensions));
                b.set(r, "FILEPATH", "/srv/team/" + folder);
                if (chance(rng, 0.3)) b.set(r, "UNCNAME", "//fileserver/team/" + folder);
            }
            if (chance(rng, 0.4)) b.set(r, "NOTE", sentence(rng, 5));
            b.set(r, "FLAGS", 0);
            b.set(r, "AMPEL", 0);
            attachmentIds.push_back(id);
            rows.push_back(std::move(r));
        }
        t.attachments.appendUnlogged(std::move(rows), "ID");
    }

    // Links: every attachment to at least one record while links last, then more records; pairs are unique.
    if (!recordIds.empty() && !attachmentIds.empty()) {
        RowBuilder b(t.links);
        std::vector<Row> rows;
        std::vector<int> sortNr(recordIds.size(), 0);
        std::unordered_set<std::uint64_t> pairs;
        const std::int64_t maxPairs =
            static_cast<std::int64_t>(recordIds.size()) * static_cast<std::int64_t>(attachmentIds.size());
        // Capping the count at the number of record and attachment pairs leaves an unused pair for
        // every link, so the retry loop below can end.
        const int count = static_cast<int>(std::min<std::int64_t>(o.size.links, maxPairs));
        std::int32_t linkId = o.linkIdBase;
        for (int i = 0; i < count; ++i) {
            int rec = 0, att = 0;
            for (;;) {
                rec = uniform(rng, 0, static_cast<int>(recordIds.size()) - 1);
                // Links below the attachment count use attachment i, which has no pairs yet, so
                // they succeed on the first try. Later links retry random pairs until one is new.
                att = i < static_cast<int>(attachmentIds.size())
                          ? i
                          : uniform(rng, 0, static_cast<int>(attachmentIds.size()) - 1);
                // The key packs the record index into the high 32 bits and the attachment index
                // into the low 32 bits.
                const auto key = (static_cast<std::uint64_t>(rec) << 32) | static_cast<std::uint32_t>(att);
                if (pairs.insert(key).second) break;
            }
            Row r = b.make();
            // Pre-increment makes the first link's id linkIdBase + 1.
            b.set(r, "ID", ++linkId);
            b.set(r, "KDB_ID", kdb);
            b.set(r, "RECORD_ID", recordIds[static_cast<std::size_t>(rec)]);
            b.set(r, "ATTACHMENT_ID", attachmentIds[static_cast<std::size_t>(att)]);
            // Each record numbers its own links 1, 2, 3 and so on, in creation order.
            b.set(r, "SORTNR", ++sortNr[static_cast<std::size_t>(rec)]);
            rows.push_back(std::move(r));
        }
        t.links.appendUnlogged(std::move(rows), "RECORD_ID;ATTACHMENT_ID");
    }

    // catTable and kdb0 are optional targets; each receives one row describing the catalogue.
    if (t.catTable) {
        RowBuilder b(*t.catTable);
        std::vector<Row> rows;
        Row r = b.make();
        b.set(r, "ID", kdb);
        b.set(r, "NAME", name);
        b.set(r, "FILTER_SQL", "");
        b.set(r, "VERSION", 100);
        b.set(r, "LASTACCESS", now);
        b.set(r, "LASTUSER", "generator");
        rows.push_back(std::move(r));
        t.catTable->appendUnlogged(std::move(rows), "ID");
    }
    if (t.kdb0) {
        RowBuilder b(*t.kdb0);
        std::vector<Row> rows;
        Row r = b.make();
        // The catalogue-0 entry is numbered by kdb and attributed to user 1.
        b.set(r, "ID", composeId(0, 1, kdb));
        b.set(r, "ID_NR", kdb);
        b.set(r, "TOPIC", name);
        b.set(r, "CREATIONDATE", now / datetime::msPerDay * datetime::msPerDay);
        b.set(r, "ORIG_ID", 1);
        b.set(r, "USEDUEDATE", 0);
        b.set(r, "STATUS", 0);
        // A record table (as the server keeps catalogue 0) takes the entry as a record of catalogue 0.
        if (t.kdb0->findField("KDB_ID") >= 0) b.set(r, "KDB_ID", 0);
        rows.push_back(std::move(r));
        t.kdb0->appendUnlogged(std::move(rows), "ID");
    }
}

GeneratedTables::GeneratedTables()
    : records(catalogue::createDataset(catalogue::recordTable())),
      tree(catalogue::createDataset(catalogue::treeTable())),
      attachments(catalogue::createDataset(catalogue::attachmentTable())),
      links(catalogue::createDataset(catalogue::linkTable())),
      statuses(catalogue::createDataset(catalogue::statusTable())),
      catTable(catalogue::createDataset(catalogue::catTable())) {}

GeneratedTables::~GeneratedTables() = default;

CatalogueTargets GeneratedTables::targets() const {
    // The records table also serves as the catalogue-0 target, so the catalogue entry lands among
    // the generated records with KDB_ID 0.
    return {*records, *tree, *attachments, *links, *statuses, catTable.get(), records.get()};
}

} // namespace kivo
