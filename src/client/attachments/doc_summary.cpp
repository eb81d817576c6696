/*
 * Reads the title, subject, authors, template and last-saved time of an office document through
 * libgsf, without writing to the file. DocSummary::read starts the library, then tries the file as
 * an OLE2 compound file with its summary-information stream and, failing that, as a zip archive
 * with meta.xml. readProperties opens the container and the stream and returns the metadata only
 * when no call reported an error and libgsf logged no new warning on this thread. summaryOf fills
 * the fields both formats share, and read adds the author fields, whose property names differ by
 * format.
 */
#include "client/attachments/doc_summary.h"

#include "client/app/exception_monitor.h"
#include "client/attachments/gobject_ref.h"
#include "client/attachments/gsf_library.h"
#include "common/compound_file_check.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-meta-names.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-opendoc-utils.h>
#include <gsf/gsf-timestamp.h>
#include <gsf/gsf-utils.h>
#include <mutex>
#include <utility>

namespace kivo {
namespace {

// Takes the error a libgsf call reported, if any, and tells whether there was one.
bool failed(GError* error) {
    // A null error means the call succeeded; a set one is freed here, so callers only test the
    // result and own nothing afterwards.
    if (!error) return false;
    g_error_free(error);
    return true;
}

GRef<GsfInput> openInput(const std::string& path) {
    std::error_code notFile;
    // Only regular files are opened, so a folder or a missing path gives a null input and no
    // summary; the error_code keeps a failing status check from throwing.
    if (!std::filesystem::is_regular_file(path, notFile)) return {};
    GError* error = nullptr;
    GRef<GsfInput> input(gsf_input_stdio_new(path.c_str(), &error));
    if (failed(error)) return {};
    return input;
}

using ContainerOpener = GsfInfile* (*)(GsfInput*, GError**);
using MetaDataReader = GError* (*)(GsfDocMetaData*, GsfInput*);

// Opens `path` as a container (OLE2 storage or zip) and reads the properties of its stream `streamName`.
// Null when the file is no such container, lacks the stream or the stream cannot be read.
GRef<GsfDocMetaData> readProperties(const std::string& path, ContainerOpener openContainer,
                                    const char* streamName, MetaDataReader readStream) {
    // The count is taken before anything is opened, because libgsf reports some damage only by
    // logging a warning while it reads.
    const unsigned complaintsBefore = gsf_library::complaints();
    const GRef<GsfInput> file = openInput(path);
    if (!file) return {};
    GError* error = nullptr;
    const GRef<GsfInfile> container(openContainer(file.get(), &error));
    if (failed(error) || !container) return {};
    const GRef<GsfInput> stream(gsf_infile_child_by_name(container.get(), streamName));
    if (!stream) return {};
    GRef<GsfDocMetaData> meta(gsf_doc_meta_data_new());
    // Metadata is dropped when the reader returns an error or when any warning was logged since
    // the start, e.g. a meta.xml that parses only in part.
    if (failed(readStream(meta.get(), stream.get())) || gsf_library::complaints() != complaintsBefore)
        return {};
    return meta;
}

std::string textOf(GsfDocMetaData* meta, const char* name) {
    const GsfDocProp* property = gsf_doc_meta_data_lookup(meta, name);
    const GValue* value = property ? gsf_doc_prop_get_val(property) : nullptr;
    // A missing property, a value of another type or a null string all give an empty text.
    if (!value || !G_VALUE_HOLDS_STRING(value)) return {};
    const char* text = g_value_get_string(value);
    return text ? text : "";
}

std::string lastSavedText(GsfDocMetaData* meta) {
    const GsfDocProp* property = gsf_doc_meta_data_lookup(meta, GSF_META_NAME_DATE_MODIFIED);
    const GValue* value = property ? gsf_doc_prop_get_val(property) : nullptr;
    // Only a boxed GsfTimestamp is used; a date property stored in any other form leaves lastSaved
    // empty.
    if (!value || !VAL_IS_GSF_TIMESTAMP(value)) return {};
    const auto* stamp = static_cast<const GsfTimestamp*>(g_value_get_boxed(value));
    if (!stamp) return {};
    const std::time_t seconds = stamp->timet;
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900, hence the additions; no field is zero-padded, so
    // 09:05 prints as "9:5".
    std::snprintf(text, sizeof text, "%d.%d.%d um %d:%d Uhr", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min);
    return text;
}

DocSummary summaryOf(GsfDocMetaData* meta) {
    DocSummary summary;
    // summaryOf is only called with metadata that was read, so the summary is valid even when
    // every field comes out empty.
    summary.valid = true;
    summary.title = textOf(meta, GSF_META_NAME_TITLE);
    summary.subject = textOf(meta, GSF_META_NAME_SUBJECT);
    summary.templateName = textOf(meta, GSF_META_NAME_TEMPLATE);
    summary.lastSaved = lastSavedText(meta);
    return summary;
}

} // namespace

DocSummary DocSummary::read(const std::string& path) {
    gsf_library::start();
    // A crafted compound file could overflow libgsf's stack: its structure is looked at first.
    const bool compoundFileSafe = compoundFileProblem(path).empty();
    // When the compound-file check finds a problem, the OLE2 reader is skipped entirely, but the
    // zip attempt below still runs.
    if (const auto meta = !compoundFileSafe
                              ? GRef<GsfDocMetaData>()
                              : readProperties(path, gsf_infile_msole_new, "\005SummaryInformation",
                                               gsf_doc_meta_data_read_from_msole)) {
        DocSummary summary = summaryOf(meta.get());
        summary.author = textOf(meta.get(), GSF_META_NAME_CREATOR);
        summary.lastAuthor = textOf(meta.get(), GSF_META_NAME_LAST_SAVED_BY);
        return summary;
    }
    // OpenDocument names the author "initial creator" and the last editor "creator".
    if (const auto meta =
            readProperties(path, gsf_infile_zip_new, "meta.xml", gsf_doc_meta_data_read_from_odf)) {
        DocSummary summary = summaryOf(meta.get());
        summary.author = textOf(meta.get(), GSF_META_NAME_INITIAL_CREATOR);
        summary.lastAuthor = textOf(meta.get(), GSF_META_NAME_CREATOR);
        // Without an initial creator, the last editor stands in as the author.
        if (summary.author.empty()) summary.author = summary.lastAuthor;
        return summary;
    }
    // Neither format could be read: valid stays false, and note() returns its fallback.
    return {};
}

std::string DocSummary::note(const std::string& fallback) const {
    if (!valid) return fallback;
    // Empty fields keep their separators: no subject and author "X" give ", X".
    const std::string subjectAndAuthor = subject + ", " + author;
    return title.empty() ? subjectAndAuthor : title + ": " + subjectAndAuthor;
}

} // namespace kivo
