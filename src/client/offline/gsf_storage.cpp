/*
 * Implements the Storage and StorageStream interfaces over libgsf's OLE2 compound files in two
 * separate modes. An existing file is only read: GsfReadStorage and GsfReadStream wrap libgsf's
 * input objects directly. A new file is only made: GsfWriteStorage and GsfWriteStream build a tree
 * of GsfWriteNode in memory. GsfRootStorage::commit writes that whole tree through a
 * ReplacementFile whenever the tree's shared revision differs from the one last committed.
 * Deleting elements fails in both modes, and the root commits by itself when destroyed unless it
 * was discarded or an exception raised after it was opened is unwinding.
 */
#include "client/offline/gsf_storage.h"

#include "client/app/exception_monitor.h"
#include "client/attachments/gobject_ref.h"
#include "client/attachments/gsf_library.h"
#include "client/offline/replacement_file.h"
#include "common/compound_file_check.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <mutex>

namespace kivo {

// One element of a file being made. Every change counts up the tree's revision, so that the root knows
// whether there is anything left to commit.
struct GsfWriteNode {
    std::string name;
    bool storage = false;
    std::string bytes;
    std::vector<std::shared_ptr<GsfWriteNode>> children;
    // Every node of one tree shares this counter, because replace hands the parent's pointer to
    // each new child; a change anywhere bumps the one value the root compares at commit.
    std::shared_ptr<std::uint64_t> revision;

    // A linear search matching names exactly; replace keeps at most one child per name.
    std::shared_ptr<GsfWriteNode> find(const std::string& childName) const {
        for (const auto& c : children)
            if (c->name == childName) return c;
        return nullptr;
    }
    void changed() { ++*revision; }
};

namespace {

// OLE2 directory entries hold 31 UTF-16 characters and the terminating zero.
constexpr std::size_t maxNameLength = 31;

// Guards against both a null error and a null message, so callers can pass whatever libgsf left
// without checking it.
std::string errorText(const GError* error) {
    return error && error->message ? error->message : "unknown error";
}

// libgsf's types derive by embedding their parent first: the C casts its macros make are these.
GsfInfile* asInfile(GsfInput* input) {
    return reinterpret_cast<GsfInfile*>(input);
}
GsfInput* asInput(GsfInfile* infile) {
    return reinterpret_cast<GsfInput*>(infile);
}
GsfOutfile* asOutfile(GsfOutput* output) {
    return reinterpret_cast<GsfOutfile*>(output);
}
GsfOutput* asOutput(GsfOutfile* outfile) {
    return reinterpret_cast<GsfOutput*>(outfile);
}

// Stream failures throw ECDStreamError and everything else throws ECDStorageError, each with the
// failure text, a colon and the cause.
[[noreturn]] void throwError(bool stream, const char* failText, const std::string& cause) {
    const std::string text = std::string(failText) + ": " + cause;
    if (stream) throw ECDStreamError(text);
    throw ECDStorageError(text);
}

// Only checked when an element is created. The length is counted in bytes, so a 32-byte name is
// refused with the create-failed text of its kind.
void checkName(const std::string& name, bool stream) {
    if (name.size() > maxNameLength)
        throwError(stream, stream ? storage_text::streamCreateFailed : storage_text::createFailed,
                   "the name " + name + " is longer than " + std::to_string(maxNameLength) + " characters");
}

// ------------------------------------------------------------------ reading

class GsfReadStream : public StorageStream {
public:
    GsfReadStream(std::string name, GRef<GsfInput> input)
        : StorageStream(std::move(name)), input_(std::move(input)) {}

    // Clamps the request to the bytes left, so a request past the end returns fewer bytes, and 0
    // at the end, rather than failing.
    std::size_t read(void* buffer, std::size_t count) override {
        const auto left = static_cast<std::uint64_t>(gsf_input_remaining(input_.get()));
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
        if (n == 0) return 0;
        if (!gsf_input_read(input_.get(), n, static_cast<guint8*>(buffer)))
            throw ECDStreamError(std::string(storage_text::streamOpenFailed) + ": the stream " + name() +
                                 " cannot be read");
        return n;
    }
    // Writing and resizing always throw through readOnly, which never returns, so no value is
    // needed.
    std::size_t write(const void*, std::size_t) override { readOnly(); }
    std::int64_t seek(std::int64_t offset, Origin origin) override {
        const GSeekType whence = origin == Origin::Begin     ? G_SEEK_SET
                                 : origin == Origin::Current ? G_SEEK_CUR
                                                             : G_SEEK_END;
        // gsf_input_seek answers TRUE on failure, which is reported as -1; otherwise the new
        // position is returned.
        if (gsf_input_seek(input_.get(), offset, whence)) return -1;
        return gsf_input_tell(input_.get());
    }
    void setSize(std::uint64_t) override { readOnly(); }
    std::uint64_t size() const override { return static_cast<std::uint64_t>(gsf_input_size(input_.get())); }
    void flush() override {}

private:
    [[noreturn]] void readOnly() const {
        throw ECDStreamError(std::string(storage_text::streamOpenFailed) + ": " + name() + " is read-only");
    }
    GRef<GsfInput> input_;
};

class GsfReadStorage : public Storage {
public:
    GsfReadStorage(std::string name, GRef<GsfInput> dir) : Storage(std::move(name)), dir_(std::move(dir)) {}

    std::unique_ptr<Storage> openStorage(const std::string& name, StorageMode mode) override {
        if (name.empty()) throw ECDStorageError(storage_text::noName);
        // A file opened for reading refuses create and write access whether or not the element
        // exists.
        if (mode.create || mode.access != StorageAccess::Read)
            throwError(false, mode.create ? storage_text::createFailed : storage_text::openFailed,
                       name + ": the compound file is open for reading only");
        auto child = find(name);
        if (!child || !isStorage(child.get()))
            throwError(false, storage_text::openFailed, "no storage " + name);
        return std::make_unique<GsfReadStorage>(name, std::move(child));
    }
    std::unique_ptr<StorageStream> openStream(const std::string& name, StorageMode mode) override {
        if (name.empty()) throw ECDStreamError(storage_text::noStreamName);
        if (mode.create || mode.access != StorageAccess::Read)
            throwError(true, mode.create ? storage_text::streamCreateFailed : storage_text::streamOpenFailed,
                       name + ": the compound file is open for reading only");
        auto child = find(name);
        if (!child || isStorage(child.get()))
            throwError(true, storage_text::streamOpenFailed, "no stream " + name);
        return std::make_unique<GsfReadStream>(name, std::move(child));
    }
    bool hasStorage(const std::string& name) override {
        auto child = find(name);
        return child && isStorage(child.get());
    }
    bool hasStream(const std::string& name) override {
        auto child = find(name);
        return child && !isStorage(child.get());
    }
    void deleteElement(const std::string& name) override {
        throwError(false, storage_text::deleteFailed, name + ": the compound file is open for reading only");
    }
    std::vector<std::string> storageNames() override { return names(true); }
    std::vector<std::string> streamNames() override { return names(false); }
    void commit() override {}

private:
    // libgsf gives a negative child count for an element that is not a directory, which is how
    // streams are told from storages.
    static bool isStorage(GsfInput* input) { return gsf_infile_num_children(asInfile(input)) >= 0; }
    GRef<GsfInput> find(const std::string& name) const {
        // An empty name finds nothing, so hasStorage and hasStream answer false for it.
        if (name.empty()) return {};
        return GRef<GsfInput>(gsf_infile_child_by_name(asInfile(dir_.get()), name.c_str()));
    }
    std::vector<std::string> names(bool storages) const {
        std::vector<std::string> out;
        const int n = gsf_infile_num_children(asInfile(dir_.get()));
        for (int i = 0; i < n; ++i) {
            GRef<GsfInput> child(gsf_infile_child_by_index(asInfile(dir_.get()), i));
            // An entry whose blocks cannot be followed is not listed: it cannot be opened either.
            if (!child) continue;
            const char* childName = gsf_input_name(child.get());
            if (childName && isStorage(child.get()) == storages) out.emplace_back(childName);
        }
        // Sorted by name, as the making side's names are, so listings do not depend on the order
        // of the file's entries.
        std::sort(out.begin(), out.end());
        return out;
    }

    GRef<GsfInput> dir_;
};

// ------------------------------------------------------------------ making

class GsfWriteStream : public StorageStream {
public:
    GsfWriteStream(std::shared_ptr<GsfWriteNode> node, StorageAccess access)
        : StorageStream(node->name), node_(std::move(node)), access_(access) {}

    std::size_t read(void* buffer, std::size_t count) override {
        // A stream opened write-only reads nothing, and reading at or past the end gives 0.
        if (access_ == StorageAccess::Write || position_ >= node_->bytes.size()) return 0;
        const std::size_t n = std::min(count, node_->bytes.size() - position_);
        std::memcpy(buffer, node_->bytes.data() + position_, n);
        position_ += n;
        return n;
    }
    std::size_t write(const void* buffer, std::size_t count) override {
        if (count == 0) return 0;
        // The check runs before anything is changed: position plus count may not pass 0xFFFFFFFF
        // bytes.
        if (position_ + count > 0xFFFFFFFFu)
            throw ECDStreamError(std::string(storage_text::streamCreateFailed) + ": the stream " + name() +
                                 " would grow beyond 4 GB");
        // Writing past the end, including after a seek beyond it, grows the bytes, and std::string
        // fills the gap with zeros. E.g. a seek to 10 on an empty stream followed by a 2-byte
        // write leaves 12 bytes, the first 10 of them zero.
        if (position_ + count > node_->bytes.size()) node_->bytes.resize(position_ + count);
        std::memcpy(node_->bytes.data() + position_, buffer, count);
        position_ += count;
        // Every write counts as a change, even one that rewrites the same bytes, so the next
        // commit writes the file again.
        node_->changed();
        return count;
    }
    std::int64_t seek(std::int64_t offset, Origin origin) override {
        const std::int64_t base = origin == Origin::Begin ? 0
                                  : origin == Origin::Current
                                      ? static_cast<std::int64_t>(position_)
                                      : static_cast<std::int64_t>(node_->bytes.size());
        // Only a negative target fails; a target past the end is kept and takes effect at the next
        // write.
        if (base + offset < 0) return -1;
        position_ = static_cast<std::size_t>(base + offset);
        return base + offset;
    }
    void setSize(std::uint64_t size) override {
        if (size > 0xFFFFFFFFu)
            throw ECDStreamError(std::string(storage_text::streamCreateFailed) + ": the stream " + name() +
                                 " would grow beyond 4 GB");
        // Shrinking leaves position_ where it was, so a later write there grows the bytes again.
        node_->bytes.resize(static_cast<std::size_t>(size));
        node_->changed();
    }
    std::uint64_t size() const override { return node_->bytes.size(); }
    // The bytes are the container's content as soon as they are written; the root writes them at commit.
    void flush() override {}

private:
    std::shared_ptr<GsfWriteNode> node_;
    StorageAccess access_;
    // Byte offset of the next read or write; both share it.
    std::size_t position_ = 0;
};

class GsfWriteStorage : public Storage {
public:
    explicit GsfWriteStorage(std::shared_ptr<GsfWriteNode> node)
        : Storage(node->name), node_(std::move(node)) {}

    // With create, an existing storage of that name is replaced by an empty one. Without create,
    // the existing one is opened and a missing one is an error. A stream of the same name is
    // refused in both cases.
    std::unique_ptr<Storage> openStorage(const std::string& name, StorageMode mode) override {
        if (name.empty()) throw ECDStorageError(storage_text::noName);
        auto child = node_->find(name);
        if (child && !child->storage) throwError(false, storage_text::openFailed, name + " is a stream");
        if (mode.create) {
            checkName(name, false);
            child = replace(name, true);
        } else if (!child) {
            throwError(false, storage_text::openFailed, "no storage " + name);
        }
        return std::make_unique<GsfWriteStorage>(child);
    }
    // With create the stream starts empty in place of any stream of that name; the access in mode
    // only decides whether reads return bytes.
    std::unique_ptr<StorageStream> openStream(const std::string& name, StorageMode mode) override {
        if (name.empty()) throw ECDStreamError(storage_text::noStreamName);
        auto child = node_->find(name);
        if (child && child->storage) throwError(true, storage_text::streamOpenFailed, name + " is a storage");
        if (mode.create) {
            checkName(name, true);
            child = replace(name, false);
        } else if (!child) {
            throwError(true, storage_text::streamOpenFailed, "no stream " + name);
        }
        return std::make_unique<GsfWriteStream>(child, mode.access);
    }
    bool hasStorage(const std::string& name) override {
        const auto c = node_->find(name);
        return c && c->storage;
    }
    bool hasStream(const std::string& name) override {
        const auto c = node_->find(name);
        return c && !c->storage;
    }
    void deleteElement(const std::string& name) override {
        throwError(false, storage_text::deleteFailed, name + ": compound files are only made anew");
    }
    std::vector<std::string> storageNames() override { return names(true); }
    std::vector<std::string> streamNames() override { return names(false); }
    // A storage's content goes into the file with the root's commit.
    void commit() override {}

private:
    // The new node takes the old one's place among the children, so elements are written at commit
    // in the order they were first made. A stream or storage opened earlier keeps the old node,
    // and what it writes afterwards no longer reaches the tree.
    std::shared_ptr<GsfWriteNode> replace(const std::string& name, bool storage) {
        auto fresh = std::make_shared<GsfWriteNode>();
        fresh->name = name;
        fresh->storage = storage;
        fresh->revision = node_->revision;
        auto at = std::find_if(node_->children.begin(), node_->children.end(),
                               [&](const auto& c) { return c->name == name; });
        if (at != node_->children.end()) {
            *at = fresh;
        } else {
            node_->children.push_back(fresh);
        }
        node_->changed();
        return fresh;
    }
    // Sorted by name, independent of the order the elements were made in.
    std::vector<std::string> names(bool storages) const {
        std::vector<std::string> out;
        for (const auto& c : node_->children)
            if (c->storage == storages) out.push_back(c->name);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::shared_ptr<GsfWriteNode> node_;
};

// Recurses in child order: storages become directories whose children are written inside them, and
// streams are written in pieces of 1 MiB. Each child is closed before the next one is added. Any
// failure throws runtime_error, which commit turns into a storage error.
void writeChildren(GsfOutfile* dir, const GsfWriteNode& node) {
    for (const auto& child : node.children) {
        GRef<GsfOutput> out(gsf_outfile_new_child(dir, child->name.c_str(), child->storage ? TRUE : FALSE));
        if (!out) throw std::runtime_error("cannot add " + child->name);
        if (child->storage) {
            writeChildren(asOutfile(out.get()), *child);
        } else {
            constexpr std::size_t chunk = 1 << 20;
            const auto* bytes = reinterpret_cast<const guint8*>(child->bytes.data());
            for (std::size_t at = 0; at < child->bytes.size(); at += chunk) {
                const std::size_t n = std::min(chunk, child->bytes.size() - at);
                if (!gsf_output_write(out.get(), n, bytes + at))
                    throw std::runtime_error("cannot write " + child->name);
            }
        }
        if (!gsf_output_close(out.get())) throw std::runtime_error("cannot close " + child->name);
    }
}

// Writes the whole tree as a compound file into `file`.
void writeCompoundFile(const GsfWriteNode& root, ReplacementFile& file) {
    // TRUE keeps the FILE open when the output closes, so the ReplacementFile remains its owner.
    GRef<GsfOutput> sink(gsf_output_stdio_new_FILE(file.path().c_str(), file.file(), TRUE));
    if (!sink) throw std::runtime_error("cannot write " + file.path());
    GRef<GsfOutfile> ole(gsf_outfile_msole_new(sink.get()));
    if (!ole) throw std::runtime_error("cannot start the compound file in " + file.path());
    // On an error the outfile closes itself when released; the caller drops the file.
    writeChildren(ole.get(), root);
    const bool closed = gsf_output_close(asOutput(ole.get()));
    // The errors recorded on the sink and on the compound file are checked before the plain
    // closing failure, so the library's own message is reported when there is one.
    if (const GError* error = gsf_output_error(sink.get())) throw std::runtime_error(errorText(error));
    if (const GError* error = gsf_output_error(asOutput(ole.get())))
        throw std::runtime_error(errorText(error));
    if (!closed) throw std::runtime_error("cannot finish " + file.path());
}

} // namespace

// Create mode needs write access and starts an empty tree whose revision is 1. The ReplacementFile
// is made at once, so a file that cannot be made fails here rather than at commit. Any other mode
// must be read-only, and the file must be a regular file that passes the compound-file check
// before libgsf opens it.
std::unique_ptr<GsfRootStorage> GsfRootStorage::open(const std::string& fileName, StorageMode mode) {
    gsf_library::start();
    if (mode.create) {
        if (mode.access == StorageAccess::Read)
            throwError(false, storage_text::rootCreateFailed,
                       "a new file " + fileName + " cannot be read-only");
        std::unique_ptr<ReplacementFile> replacement;
        try {
            replacement = std::make_unique<ReplacementFile>(fileName);
        } catch (const std::runtime_error& e) {
            // ReplacementFile's runtime_error becomes a storage error carrying the root-create
            // text.
            throwError(false, storage_text::rootCreateFailed, e.what());
        }
        auto tree = std::make_shared<GsfWriteNode>();
        tree->name = fileName;
        tree->storage = true;
        tree->revision = std::make_shared<std::uint64_t>(1);
        auto top = std::make_unique<GsfWriteStorage>(tree);
        return std::unique_ptr<GsfRootStorage>(
            new GsfRootStorage(fileName, std::move(top), std::move(tree), std::move(replacement)));
    }
    if (mode.access != StorageAccess::Read)
        throwError(false, storage_text::rootOpenFailed,
                   "the file " + fileName + " can only be read; compound files are written anew");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        throwError(false, storage_text::rootOpenFailed, "the file " + fileName + " does not exist");
    // compoundFileProblem answers an empty text when it finds no problem; any other text is
    // reported as not a storage.
    if (const std::string problem = compoundFileProblem(fileName); !problem.empty())
        throwError(false, storage_text::notAStorage, fileName + ": " + problem);
    GError* error = nullptr;
    GRef<GsfInput> input(gsf_input_stdio_new(fileName.c_str(), &error));
    if (!input) {
        const std::string cause = errorText(error);
        g_clear_error(&error);
        throwError(false, storage_text::rootOpenFailed, fileName + ": " + cause);
    }
    GRef<GsfInfile> ole(gsf_infile_msole_new(input.get(), &error));
    if (!ole) {
        const std::string cause = errorText(error);
        g_clear_error(&error);
        throwError(false, storage_text::notAStorage, fileName + ": " + cause);
    }
    // Clears any error libgsf may have set even though opening succeeded.
    g_clear_error(&error);
    // dir and ole each hold a reference to the same object, hence the extra reference taken next.
    GRef<GsfInput> dir(asInput(ole.get()));
    g_object_ref(dir.get()); // the infile and its view as an input are one object
    auto top = std::make_unique<GsfReadStorage>(fileName, std::move(dir));
    return std::unique_ptr<GsfRootStorage>(new GsfRootStorage(fileName, std::move(top), nullptr, nullptr));
}

GsfRootStorage::GsfRootStorage(std::string fileName, std::unique_ptr<Storage> top,
                               std::shared_ptr<GsfWriteNode> tree,
                               std::unique_ptr<ReplacementFile> replacement)
    : RootStorage(std::move(fileName)), top_(std::move(top)), tree_(std::move(tree)),
      replacement_(std::move(replacement)), exceptionsAtOpen_(std::uncaught_exceptions()) {}

GsfRootStorage::~GsfRootStorage() {
    // A discarded root must not write its emptied tree.
    if (!making() || discarded_) return;
    if (std::uncaught_exceptions() > exceptionsAtOpen_) return; // the temporary file goes with replacement_
    // Committing here means that a made file which was never committed explicitly is still written
    // when the root goes away.
    try {
        commit();
    } catch (const ECompDocError& e) {
        // Destruction cannot report: the file stays as it was.
        trace(e.what());
    }
}

// Each operation is passed to the top storage, the GsfReadStorage or GsfWriteStorage that open
// chose.
std::unique_ptr<Storage> GsfRootStorage::openStorage(const std::string& name, StorageMode mode) {
    return top_->openStorage(name, mode);
}
std::unique_ptr<StorageStream> GsfRootStorage::openStream(const std::string& name, StorageMode mode) {
    return top_->openStream(name, mode);
}
bool GsfRootStorage::hasStorage(const std::string& name) {
    return top_->hasStorage(name);
}
bool GsfRootStorage::hasStream(const std::string& name) {
    return top_->hasStream(name);
}
void GsfRootStorage::deleteElement(const std::string& name) {
    top_->deleteElement(name);
}
std::vector<std::string> GsfRootStorage::storageNames() {
    return top_->storageNames();
}
std::vector<std::string> GsfRootStorage::streamNames() {
    return top_->streamNames();
}

void GsfRootStorage::commit() {
    if (!making()) return;
    if (discarded_) throwError(false, storage_text::commitFailed, fileName() + " was discarded");
    // If nothing has changed since the last commit, nothing is written, so a second commit right
    // after the first costs nothing.
    if (committedRevision_ == *tree_->revision) return;
    try {
        // The first commit uses the ReplacementFile made by open; later ones make a fresh one,
        // because each commit releases it.
        if (!replacement_) replacement_ = std::make_unique<ReplacementFile>(fileName());
        // The whole tree is written every time, not only what changed.
        writeCompoundFile(*tree_, *replacement_);
        replacement_->replaceTarget();
        replacement_.reset();
    } catch (const std::runtime_error& e) {
        // Dropping the replacement on failure releases the partly written file.
        replacement_.reset();
        throwError(false, storage_text::commitFailed, e.what());
    }
    // Recorded only after success, so a failed commit is tried again on the next call or at
    // destruction.
    committedRevision_ = *tree_->revision;
}

// Empties the tree and drops the ReplacementFile; from then on commit throws and the destructor
// writes nothing. Streams and storages that are still open keep their nodes, but those nodes are
// no longer in the tree.
void GsfRootStorage::discard() {
    if (!making()) return;
    discarded_ = true;
    replacement_.reset();
    tree_->children.clear();
}

} // namespace kivo
