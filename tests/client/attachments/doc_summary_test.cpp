/*
 * Builds real office files with libgsf and checks what DocSummary::read takes from them and what
 * note() makes of the fields. The files are OLE2 compound files carrying a summary-information
 * property set, and zip packages carrying an OpenDocument meta.xml. The gsf helpers share one
 * path: openOutput gives a stdio sink, a container outfile is created on it, children are written
 * and closed, and the container is closed last. TempFolder and ScopedTimeZone undo their effect in
 * their destructors, so no test leaves files or a changed TZ behind. The last test pins the note
 * format on hand-built summaries without any file.
 */
#include "client/attachments/doc_summary.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-meta-names.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile-zip.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-timestamp.h>
#include <gsf/gsf-utils.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

namespace kivo::testing {
namespace {

namespace fs = std::filesystem;

// 5 March 2024, 14:07:09 UTC.
constexpr std::int64_t savedAt = 1709647629;

// Deleter that lets std::unique_ptr hold a GObject reference; destroying the pointer drops the one
// reference the creating gsf call returned.
struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
// Every gsf object here is held as Owned<T>, so an ASSERT that returns early from a helper still
// releases what was made before it.
template <typename T> using Owned = std::unique_ptr<T, Unref>;

// libgsf's types derive by embedding their parent first: the C casts its macros make are these.
GsfOutput* asOutput(GsfOutfile* outfile) {
    return reinterpret_cast<GsfOutput*>(outfile);
}

// A unique folder made by mkdtemp, which fills in the XXXXXX suffix in place; that is why a
// mutable string's data() is passed rather than c_str().
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kivo-summary-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // The error_code overload keeps the destructor from throwing, even when removal fails.
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Copies are forbidden because two copies would both remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Only builds a path and creates nothing, so tests can name files that do not exist; an empty
    // name gives the folder itself.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Sets the time zone for one test and restores it after.
class ScopedTimeZone {
public:
    // The earlier TZ is saved only if it was set, so the destructor can tell an unset variable
    // from a set one and restore the right state.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // tzset after each change makes the C library read TZ again; without it local time could keep
    // using the zone from before.
    ~ScopedTimeZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// Binary mode keeps NUL and high bytes of the noise unchanged; the temporary stream is flushed and
// closed at the end of the statement.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The name and the value are heap copies, made with g_strdup and g_new0, that are handed to
// gsf_doc_meta_data_insert to keep in the property set.
void addText(GsfDocMetaData* meta, const char* name, const char* text) {
    auto* value = g_new0(GValue, 1);
    g_value_init(value, G_TYPE_STRING);
    g_value_set_string(value, text);
    gsf_doc_meta_data_insert(meta, g_strdup(name), value);
}

// The seconds go onto a temporary GsfTimestamp, which is copied into the GValue and then freed, so
// only the value goes into the property set.
void addTime(GsfDocMetaData* meta, const char* name, std::int64_t seconds) {
    GsfTimestamp* stamp = gsf_timestamp_new();
    gsf_timestamp_set_time(stamp, static_cast<guint64>(seconds));
    auto* value = g_new0(GValue, 1);
    g_value_init(value, GSF_TIMESTAMP_TYPE);
    gsf_timestamp_to_value(stamp, value);
    gsf_timestamp_free(stamp);
    gsf_doc_meta_data_insert(meta, g_strdup(name), value);
}

// FALSE makes the child a stream and not a sub-storage; it is written in one call and closed
// before the container is.
void writeChild(GsfOutfile* container, const char* name, const std::string& bytes) {
    const Owned<GsfOutput> child(gsf_outfile_new_child(container, name, FALSE));
    ASSERT_TRUE(child);
    ASSERT_TRUE(gsf_output_write(child.get(), bytes.size(), reinterpret_cast<const guint8*>(bytes.data())));
    ASSERT_TRUE(gsf_output_close(child.get()));
}

// gsf_init runs before any gsf type is used; a creation error is freed and shows only as a null
// result, which every caller checks with ASSERT.
Owned<GsfOutput> openOutput(const std::string& path) {
    gsf_init();
    GError* error = nullptr;
    Owned<GsfOutput> out(gsf_output_stdio_new(path.c_str(), &error));
    if (error) g_error_free(error);
    return out;
}

// An OLE2 document as office programs write it: a summary-information property set beside the content.
// Without `meta` it has no property set.
void writeOle2(const std::string& path, GsfDocMetaData* meta) {
    const Owned<GsfOutput> file = openOutput(path);
    ASSERT_TRUE(file);
    const Owned<GsfOutfile> storage(gsf_outfile_msole_new(file.get()));
    ASSERT_TRUE(storage);
    if (meta) {
        // The property set gets its own stream beside the content stream, written in the
        // summary-information layout that the stream name announces.
        const Owned<GsfOutput> child(gsf_outfile_new_child(storage.get(), "\005SummaryInformation", FALSE));
        ASSERT_TRUE(gsf_doc_meta_data_write_to_msole(meta, child.get(), FALSE));
        ASSERT_TRUE(gsf_output_close(child.get()));
    }
    // Filler content stands for the document body; the summary reader has no use for it.
    writeChild(storage.get(), "WordDocument", std::string(4096, 'w'));
    // Closing the storage writes the compound file's directory, so this must follow the closing of
    // every child stream.
    ASSERT_TRUE(gsf_output_close(asOutput(storage.get())));
}

// An empty metaXml leaves meta.xml out, which gives a valid package with no metadata in it.
void writeZip(const std::string& path, const std::string& metaXml) {
    const Owned<GsfOutput> file = openOutput(path);
    ASSERT_TRUE(file);
    GError* error = nullptr;
    const Owned<GsfOutfile> zip(gsf_outfile_zip_new(file.get(), &error));
    ASSERT_EQ(error, nullptr);
    // mimetype is the first entry, where OpenDocument packages place it.
    writeChild(zip.get(), "mimetype", "application/vnd.oasis.opendocument.text");
    if (!metaXml.empty()) writeChild(zip.get(), "meta.xml", metaXml);
    writeChild(zip.get(), "content.xml", "<office:document-content/>");
    ASSERT_TRUE(gsf_output_close(asOutput(zip.get())));
}

// Wraps the property elements in a complete meta.xml that declares the office, dc and meta
// namespaces, so the reader finds them under their real namespace URIs.
std::string metaXml(const std::string& properties) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
    office:version="1.2"><office:meta>)" +
           properties + "</office:meta></office:document-meta>\n";
}

TEST(DocSummary, AnOle2DocumentGivesItsSummaryInformation) {
    // The zone is fixed so the expected local time does not depend on the test machine: under this
    // rule the saved moment falls in standard time, one hour ahead of UTC, so 14:07 UTC reads as
    // 15:7.
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    TempFolder temp;
    const Owned<GsfDocMetaData> meta(gsf_doc_meta_data_new());
    addText(meta.get(), GSF_META_NAME_TITLE, "Quartalsbericht");
    addText(meta.get(), GSF_META_NAME_SUBJECT, "Umsätze 2024");
    addText(meta.get(), GSF_META_NAME_CREATOR, "Anna Berg");
    addText(meta.get(), GSF_META_NAME_LAST_SAVED_BY, "Karl Ott");
    addText(meta.get(), GSF_META_NAME_TEMPLATE, "Normal.dotm");
    addTime(meta.get(), GSF_META_NAME_DATE_MODIFIED, savedAt);
    writeOle2(temp.file("report.doc"), meta.get());

    const DocSummary summary = DocSummary::read(temp.file("report.doc"));
    EXPECT_TRUE(summary.valid);
    EXPECT_EQ(summary.title, "Quartalsbericht");
    EXPECT_EQ(summary.subject, "Umsätze 2024");
    EXPECT_EQ(summary.author, "Anna Berg");
    EXPECT_EQ(summary.lastAuthor, "Karl Ott");
    EXPECT_EQ(summary.templateName, "Normal.dotm");
    // Seconds are left out of the text.
    EXPECT_EQ(summary.lastSaved, "5.3.2024 um 15:7 Uhr"); // local time, numbers without leading zeros
    // note() puts title and subject around ': ', then ', ' and the author; the fallback is not
    // used because the summary is valid.
    EXPECT_EQ(summary.note("no Doc Info"), "Quartalsbericht: Umsätze 2024, Anna Berg");
}

// No date is stored, so lastSaved must stay empty rather than show some default time; that is also
// why no time zone is needed.
TEST(DocSummary, MissingPropertiesStayEmpty) {
    TempFolder temp;
    const Owned<GsfDocMetaData> meta(gsf_doc_meta_data_new());
    addText(meta.get(), GSF_META_NAME_SUBJECT, "Protokoll");
    writeOle2(temp.file("minutes.xls"), meta.get());

    const DocSummary summary = DocSummary::read(temp.file("minutes.xls"));
    EXPECT_TRUE(summary.valid);
    EXPECT_EQ(summary.subject, "Protokoll");
    EXPECT_EQ(summary.title, "");
    EXPECT_EQ(summary.author, "");
    EXPECT_EQ(summary.lastSaved, "");
    // With no title the ': ' part goes, and an empty author still leaves the ', ', so 'Protokoll'
    // plus ', ' plus nothing gives 'Protokoll, '.
    EXPECT_EQ(summary.note("no Doc Info"), "Protokoll, ");
}

// This case fixes the OpenDocument mapping: meta:initial-creator becomes author and dc:creator
// becomes lastAuthor.
TEST(DocSummary, AnOpenDocumentGivesItsMetaData) {
    TempFolder temp;
    writeZip(temp.file("plan.odt"), metaXml("<dc:title>Projektplan</dc:title><dc:subject>Ausbau</dc:subject>"
                                            "<meta:initial-creator>Anna Berg</meta:initial-creator>"
                                            "<dc:creator>Karl Ott</dc:creator>"));

    const DocSummary summary = DocSummary::read(temp.file("plan.odt"));
    EXPECT_TRUE(summary.valid);
    EXPECT_EQ(summary.title, "Projektplan");
    EXPECT_EQ(summary.subject, "Ausbau");
    EXPECT_EQ(summary.author, "Anna Berg");
    EXPECT_EQ(summary.lastAuthor, "Karl Ott");
    EXPECT_EQ(summary.note("no Doc Info"), "Projektplan: Ausbau, Anna Berg");
}

// Without meta:initial-creator, author falls back to dc:creator, so the note still ends with a
// name.
TEST(DocSummary, AnOpenDocumentWithoutInitialCreatorNamesItsCreator) {
    TempFolder temp;
    writeZip(temp.file("sheet.ods"),
             metaXml("<dc:subject>Zahlen</dc:subject><dc:creator>Karl Ott</dc:creator>"));

    const DocSummary summary = DocSummary::read(temp.file("sheet.ods"));
    EXPECT_TRUE(summary.valid);
    EXPECT_EQ(summary.author, "Karl Ott");
    EXPECT_EQ(summary.note("no Doc Info"), "Zahlen, Karl Ott");
}

// Whatever the file holds, reading it gives no summary, throws nothing and prints nothing.
TEST(DocSummary, FilesWithoutAReadableSummaryAreNotValid) {
    TempFolder temp;
    // A fixed seed makes the noise the same on every run, so a failure can be repeated.
    std::mt19937 random(20240305);
    std::string noise(8192, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    // Prefixing the container signatures makes the damaged files look like OLE2 and zip files at
    // first, so the parsers are reached and must fail inside them.
    const std::string ole2Signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    writeBytes(temp.file("notes.txt"), "Title: not a document\n");
    writeBytes(temp.file("empty.doc"), "");
    writeBytes(temp.file("noise.doc"), noise);
    writeBytes(temp.file("damaged.doc"), ole2Signature + noise);
    writeBytes(temp.file("damaged.odt"), "PK\x03\x04" + noise);
    // bare.doc and bare.odt are well-formed containers without a property set or meta.xml;
    // broken.odt holds a meta.xml that ends inside an element.
    writeOle2(temp.file("bare.doc"), nullptr);
    writeZip(temp.file("bare.odt"), "");
    writeZip(temp.file("broken.odt"), "<office:document-meta><office:meta><dc:title>unclosed");

    // missing.doc names no file and the empty name reads the folder itself; both must give an
    // invalid summary like the rest.
    for (const std::string name : {"notes.txt", "empty.doc", "noise.doc", "damaged.doc", "damaged.odt",
                                   "bare.doc", "bare.odt", "broken.odt", "missing.doc", ""}) {
        SCOPED_TRACE(name);
        ::testing::internal::CaptureStderr();
        const DocSummary summary = DocSummary::read(temp.file(name));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(summary.valid);
        EXPECT_EQ(summary.title, "");
        // For an invalid summary, note() returns the fallback text unchanged.
        EXPECT_EQ(summary.note("no Doc Info"), "no Doc Info");
    }
}

// Sets only the fields that note() reads; the rest keep their defaults.
DocSummary summaryOf(bool valid, const std::string& title, const std::string& subject,
                     const std::string& author) {
    DocSummary summary;
    summary.valid = valid;
    summary.title = title;
    summary.subject = subject;
    summary.author = author;
    return summary;
}

// The cases pin the note format: 'title: ' only when there is a title, then the subject, ', ' and
// the author, with empty parts left empty. A summary that is not valid, including a default-built
// one, gives the fallback whatever its fields hold.
TEST(DocSummary, TheNoteNamesTitleSubjectAndAuthor) {
    struct Case {
        DocSummary summary;
        std::string note;
    };
    const Case cases[] = {
        {summaryOf(true, "Plan", "Ausbau", "Anna"), "Plan: Ausbau, Anna"},
        {summaryOf(true, "", "Ausbau", "Anna"), "Ausbau, Anna"},
        {summaryOf(true, "Plan", "", ""), "Plan: , "},
        {summaryOf(true, "", "", ""), ", "},
        {summaryOf(false, "Plan", "Ausbau", "Anna"), "fallback"},
        {DocSummary{}, "fallback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(c.summary.note("fallback"), c.note);
    }
}

} // namespace
} // namespace kivo::testing
