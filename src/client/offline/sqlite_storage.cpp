/*
 * Keeps a tree of named storages and streams in an SQLite file: one ELEMENTS row per element, with
 * PARENT, NAME, IS_STREAM and DATA, and the root's children under PARENT 0. One SqliteContainer
 * per open file owns the connection; the root, every sub-storage and every stream share it, so it
 * closes when the last of them is released. A stream loads its whole blob into memory and writes
 * it back on flush, writeAll or destruction. The first write opens an immediate transaction, which
 * lasts until commit. open locks the file exclusively, switches to WAL, and then creates the
 * tables and mark or checks the mark.
 */
#include "client/offline/sqlite_storage.h"

#include <cstring>
#include <filesystem>
#include <sqlite3.h>

namespace kivo {

namespace {
// Written into CONTAINER on create and compared on open; a file without this exact text is refused
// as not a storage.
constexpr const char* containerMark = "KIVO storage container 1";
// SQLite's automatic rowids start at 1, so 0 names no row and can stand for the root.
constexpr std::int64_t rootId = 0;
} // namespace

// The open file, shared by the root and every storage and stream opened from it.
class SqliteContainer {
public:
    explicit SqliteContainer(sqlite3* db) : db_(db) {}
    // sqlite3_close runs once the last shared holder is gone.
    ~SqliteContainer() { sqlite3_close(db_); }
    SqliteContainer(const SqliteContainer&) = delete;
    SqliteContainer& operator=(const SqliteContainer&) = delete;

    sqlite3* db() const { return db_; }
    std::string error() const { return sqlite3_errmsg(db_); }

    // The message sqlite3_exec allocates is freed here; when there is none, the connection's last
    // error text is used instead.
    void exec(const char* sql, const char* failText) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : error();
            sqlite3_free(message);
            throw ECDStorageError(std::string(failText) + ": " + text);
        }
    }
    // Writes go into one transaction up to the next commit.
    void writing() {
        // sqlite3_get_autocommit is nonzero only while no transaction is open, so the first write
        // opens one with the write lock taken at once, and later writes join it.
        if (sqlite3_get_autocommit(db_)) exec("BEGIN IMMEDIATE", storage_text::commitFailed);
    }
    void commit() {
        if (!sqlite3_get_autocommit(db_)) exec("COMMIT", storage_text::commitFailed);
    }

    struct Element {
        std::int64_t id = -1;
        bool stream = false;
    };
    // The default Element, with id -1, means not found; UNIQUE (PARENT, NAME) allows at most one
    // match.
    Element find(std::int64_t parent, const std::string& name) {
        Statement st(*this, "SELECT ID, IS_STREAM FROM ELEMENTS WHERE PARENT = ? AND NAME = ?",
                     storage_text::statFailed);
        st.bind(1, parent).bind(2, name);
        if (!st.row()) return {};
        return {sqlite3_column_int64(st.s, 0), sqlite3_column_int(st.s, 1) != 0};
    }
    // ORDER BY NAME uses SQLite's default binary collation, so names come in byte order,
    // case-sensitive.
    std::vector<std::string> names(std::int64_t parent, bool streams) {
        Statement st(*this, "SELECT NAME FROM ELEMENTS WHERE PARENT = ? AND IS_STREAM = ? ORDER BY NAME",
                     storage_text::enumerationFailed);
        st.bind(1, parent).bind(2, streams ? 1 : 0);
        std::vector<std::string> out;
        while (st.row())
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)));
        return out;
    }
    // A stream row starts with a zero-length blob and a storage row with NULL data. A duplicate
    // name fails the UNIQUE constraint and throws with failText from step.
    std::int64_t add(std::int64_t parent, const std::string& name, bool stream, const char* failText) {
        writing();
        Statement st(*this, "INSERT INTO ELEMENTS (PARENT, NAME, IS_STREAM, DATA) VALUES (?, ?, ?, ?)",
                     failText);
        st.bind(1, parent).bind(2, name).bind(3, stream ? 1 : 0);
        if (stream)
            sqlite3_bind_zeroblob(st.s, 4, 0);
        else
            sqlite3_bind_null(st.s, 4);
        st.step();
        return sqlite3_last_insert_rowid(db_);
    }
    // The recursive query gathers the element and everything below it. For example, storage 5
    // holding stream 7 and storage 8, which holds 9, deletes 5, 7, 8 and 9.
    void remove(std::int64_t id) {
        writing();
        Statement st(*this,
                     "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT e.ID FROM ELEMENTS e JOIN sub ON "
                     "e.PARENT = sub.id) DELETE FROM ELEMENTS WHERE ID IN sub",
                     storage_text::deleteFailed);
        st.bind(1, id);
        st.step();
    }

    class Statement {
    public:
        // A failed prepare throws with failText, so a Statement that exists always has a usable s.
        Statement(SqliteContainer& c, const char* sql, const char* failText) : c_(c), failText_(failText) {
            if (sqlite3_prepare_v2(c.db(), sql, -1, &s, nullptr) != SQLITE_OK)
                throw ECDStorageError(std::string(failText) + ": " + c.error());
        }
        ~Statement() { sqlite3_finalize(s); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        Statement& bind(int i, std::int64_t v) {
            sqlite3_bind_int64(s, i, v);
            return *this;
        }
        Statement& bind(int i, const std::string& v) {
            // SQLITE_TRANSIENT makes SQLite copy the text at once, so temporary strings may be
            // bound.
            sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            return *this;
        }
        // Returns true for each row and false at the end; any other result code throws with the
        // statement's failText.
        bool row() {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) return true;
            if (rc != SQLITE_DONE) throw ECDStorageError(std::string(failText_) + ": " + c_.error());
            return false;
        }
        // For statements that return no rows; errors still throw.
        void step() { row(); }
        sqlite3_stmt* s = nullptr;

    private:
        SqliteContainer& c_;
        const char* failText_;
    };

private:
    sqlite3* db_;
};

namespace {

class SqliteStream : public StorageStream {
public:
    // A newly created stream passes load false: its row holds only an empty blob, so there is
    // nothing to read.
    SqliteStream(std::shared_ptr<SqliteContainer> c, std::int64_t id, std::string name, StorageAccess access,
                 bool load)
        : StorageStream(std::move(name)), c_(std::move(c)), id_(id), access_(access) {
        if (load) this->load();
    }
    // Unflushed changes are written to the open transaction here; they reach the file only with a
    // later commit.
    ~SqliteStream() override {
        try {
            flush();
        } catch (const ECompDocError&) {
            // Destruction cannot report; a caller that cares flushes first.
        }
    }

    // A write-only stream, or a position at or past the end, reads 0 bytes.
    std::size_t read(void* buffer, std::size_t count) override {
        if (access_ == StorageAccess::Write || position_ >= data_.size()) return 0;
        const std::size_t n = std::min(count, data_.size() - position_);
        std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        return n;
    }
    // Writing past the end grows the buffer; after a seek beyond the end, resize fills the gap
    // with zero bytes. A read-only stream writes nothing and returns 0.
    std::size_t write(const void* buffer, std::size_t count) override {
        if (access_ == StorageAccess::Read) return 0;
        if (position_ + count > data_.size()) data_.resize(position_ + count);
        std::memcpy(data_.data() + position_, buffer, count);
        position_ += count;
        dirty_ = true;
        return count;
    }
    // For example, with 10 bytes, seek(-4, End) gives 6. A result below 0 gives -1 and leaves the
    // position as it was; positions past the end are allowed.
    std::int64_t seek(std::int64_t offset, Origin origin) override {
        const std::int64_t base = origin == Origin::Begin     ? 0
                                  : origin == Origin::Current ? static_cast<std::int64_t>(position_)
                                                              : static_cast<std::int64_t>(data_.size());
        if (base + offset < 0) return -1;
        position_ = static_cast<std::size_t>(base + offset);
        return base + offset;
    }
    // Shrinks or zero-extends the buffer; the position is left as it is, even past the new end.
    void setSize(std::uint64_t size) override {
        refuseReadOnly();
        data_.resize(static_cast<std::size_t>(size));
        dirty_ = true;
    }
    std::uint64_t size() const override { return data_.size(); }
    // Replaces the stream straight from the caller's bytes.
    void writeAll(std::string_view bytes) override {
        // store runs before data_ is replaced, so when it throws, the buffer keeps its old bytes.
        // dirty_ ends false because the row already holds these bytes.
        refuseReadOnly();
        store(bytes);
        data_ = bytes;
        position_ = 0;
        dirty_ = false;
    }
    // Writes only when something changed; store joins or opens the transaction but does not
    // commit.
    void flush() override {
        if (!dirty_) return;
        store(data_);
        dirty_ = false;
    }

private:
    void refuseReadOnly() const {
        if (access_ == StorageAccess::Read)
            throw ECDStreamError(std::string(storage_text::streamOpenFailed) + ": " + name() +
                                 " is read-only");
    }
    void load() {
        SqliteContainer::Statement st(*c_, "SELECT DATA FROM ELEMENTS WHERE ID = ?",
                                      storage_text::streamOpenFailed);
        st.bind(1, id_);
        if (!st.row()) throw ECDStreamError(std::string(storage_text::streamOpenFailed) + ": " + name());
        // sqlite3_column_blob gives null for a zero-length blob, so "" provides a valid pointer
        // for the empty assign.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st.s, 0));
        data_.assign(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(st.s, 0)));
    }
    void store(std::string_view bytes) {
        c_->writing();
        SqliteContainer::Statement st(*c_, "UPDATE ELEMENTS SET DATA = ? WHERE ID = ?",
                                      storage_text::streamCreateFailed);
        // SQLITE_STATIC does not copy; the bytes stay valid because the statement is finalised
        // when store returns.
        sqlite3_bind_blob64(st.s, 1, bytes.data(), bytes.size(), SQLITE_STATIC);
        st.bind(2, id_);
        st.step();
    }

    std::shared_ptr<SqliteContainer> c_;
    std::int64_t id_;
    StorageAccess access_;
    std::string data_;
    std::size_t position_ = 0;
    bool dirty_ = false;
};

// A storage below the root, or the root's own view of its elements.
class SqliteSubStorage : public Storage {
public:
    SqliteSubStorage(std::shared_ptr<SqliteContainer> c, std::int64_t id, std::string name)
        : Storage(std::move(name)), c_(std::move(c)), id_(id) {}

    // Create replaces an existing storage of that name together with everything below it; a name
    // that belongs to a stream throws in either mode.
    std::unique_ptr<Storage> openStorage(const std::string& name, StorageMode mode) override {
        if (name.empty()) throw ECDStorageError(storage_text::noName);
        auto found = c_->find(id_, name);
        if (found.id >= 0 && found.stream)
            throw ECDStorageError(std::string(storage_text::openFailed) + ": " + name + " is a stream");
        if (mode.create) {
            if (found.id >= 0) c_->remove(found.id);
            found.id = c_->add(id_, name, false, storage_text::createFailed);
        } else if (found.id < 0) {
            throw ECDStorageError(std::string(storage_text::openFailed) + ": no storage " + name);
        }
        return std::make_unique<SqliteSubStorage>(c_, found.id, name);
    }
    // Create replaces any existing stream of that name with an empty one; opening without create
    // needs an existing stream and loads its bytes.
    std::unique_ptr<StorageStream> openStream(const std::string& name, StorageMode mode) override {
        if (name.empty()) throw ECDStreamError(storage_text::noStreamName);
        auto found = c_->find(id_, name);
        if (found.id >= 0 && !found.stream)
            throw ECDStreamError(std::string(storage_text::streamOpenFailed) + ": " + name + " is a storage");
        if (mode.create) {
            if (found.id >= 0) c_->remove(found.id);
            found.id = c_->add(id_, name, true, storage_text::streamCreateFailed);
            return std::make_unique<SqliteStream>(c_, found.id, name, mode.access, false);
        }
        if (found.id < 0)
            throw ECDStreamError(std::string(storage_text::streamOpenFailed) + ": no stream " + name);
        return std::make_unique<SqliteStream>(c_, found.id, name, mode.access, true);
    }
    bool hasStorage(const std::string& name) override {
        const auto e = c_->find(id_, name);
        return e.id >= 0 && !e.stream;
    }
    // Asked of the table, without reading the stream.
    std::uint64_t streamSize(const std::string& name) override {
        // length() of a blob counts its bytes.
        const auto found = c_->find(id_, name);
        if (found.id < 0 || !found.stream)
            throw ECDStreamError(std::string(storage_text::streamOpenFailed) + ": no stream " + name);
        SqliteContainer::Statement st(*c_, "SELECT length(DATA) FROM ELEMENTS WHERE ID = ?",
                                      storage_text::statFailed);
        st.bind(1, found.id);
        st.row();
        return static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 0));
    }
    bool hasStream(const std::string& name) override {
        const auto e = c_->find(id_, name);
        return e.id >= 0 && e.stream;
    }
    // A storage is deleted together with its whole subtree.
    void deleteElement(const std::string& name) override {
        const auto e = c_->find(id_, name);
        if (e.id < 0) throw ECDStorageError(std::string(storage_text::deleteFailed) + ": no element " + name);
        c_->remove(e.id);
    }
    std::vector<std::string> storageNames() override { return c_->names(id_, false); }
    std::vector<std::string> streamNames() override { return c_->names(id_, true); }
    // Commits the whole container's transaction, not only this storage's elements.
    void commit() override { c_->commit(); }

private:
    std::shared_ptr<SqliteContainer> c_;
    std::int64_t id_;
};

} // namespace

// The order matters: open the file, set the page size, take the exclusive lock, switch to WAL,
// then create or check the tables.
std::unique_ptr<SqliteRootStorage> SqliteRootStorage::open(const std::string& fileName, StorageMode mode) {
    const char* failText = mode.create ? storage_text::rootCreateFailed : storage_text::rootOpenFailed;
    // Checked first so that the error names the missing file; without SQLITE_OPEN_CREATE SQLite
    // would fail with its own message.
    if (!mode.create && !std::filesystem::exists(fileName))
        throw ECDStorageError(std::string(failText) + ": the file " + fileName + " does not exist");
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (mode.create ? SQLITE_OPEN_CREATE : 0);
    // sqlite3_open_v2 can hand back a handle even when it fails, and that handle still has to be
    // closed.
    if (sqlite3_open_v2(fileName.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw ECDStorageError(std::string(failText) + ": " + message);
    }
    auto container = std::make_shared<SqliteContainer>(db);
    // Held exclusively: the lock taken by the first transaction stays until the file is closed.
    // Streams are large: big pages keep them in few pieces (takes effect when the file is new).
    container->exec("PRAGMA page_size = 65536", failText);
    container->exec("PRAGMA locking_mode = EXCLUSIVE", failText);
    // An empty exclusive transaction takes the lock now, so another process holding the file shows
    // up here as busy instead of at a later write. Other failures are reported as not a storage.
    const int locked = sqlite3_exec(db, "BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr);
    if (locked == SQLITE_BUSY || locked == SQLITE_LOCKED)
        throw ECDStorageInUse(std::string(failText) + ": the file is in use by another process");
    if (locked != SQLITE_OK) throw ECDStorageError(std::string(storage_text::notAStorage) + ": " + fileName);
    // Turning WAL on fails on a file that is not an SQLite database.
    if (sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw ECDStorageError(std::string(storage_text::notAStorage) + ": " + fileName);
    // With the write-ahead log a crash or power loss keeps the file whole, at the last or the one before
    // last commit; the log is synced when it is copied back.
    container->exec("PRAGMA synchronous = NORMAL", failText);
    // Tables left in an existing file are dropped, so create always starts empty; the schema and
    // the mark go in as one transaction.
    if (mode.create) {
        container->exec("BEGIN IMMEDIATE", failText);
        container->exec(
            "DROP TABLE IF EXISTS ELEMENTS; DROP TABLE IF EXISTS CONTAINER;"
            "CREATE TABLE CONTAINER (MARK TEXT NOT NULL);"
            "CREATE TABLE ELEMENTS (ID INTEGER PRIMARY KEY, PARENT INTEGER NOT NULL, NAME TEXT NOT "
            "NULL, IS_STREAM INTEGER NOT NULL, DATA BLOB, UNIQUE (PARENT, NAME));",
            failText);
        SqliteContainer::Statement mark(*container, "INSERT INTO CONTAINER (MARK) VALUES (?)", failText);
        mark.bind(1, std::string(containerMark));
        mark.step();
        container->exec("COMMIT", failText);
    } else {
        // A missing CONTAINER table, no row or another mark all become one error that names the
        // file.
        try {
            SqliteContainer::Statement mark(*container, "SELECT MARK FROM CONTAINER",
                                            storage_text::notAStorage);
            if (!mark.row() || std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(mark.s, 0)),
                                           containerMark) != 0)
                throw ECDStorageError(storage_text::notAStorage);
        } catch (const ECDStorageError&) {
            throw ECDStorageError(std::string(storage_text::notAStorage) + ": " + fileName);
        }
    }
    // Built with new because the constructor is private and make_unique cannot reach it.
    return std::unique_ptr<SqliteRootStorage>(new SqliteRootStorage(fileName, std::move(container)));
}

SqliteRootStorage::SqliteRootStorage(std::string fileName, std::shared_ptr<SqliteContainer> container)
    : RootStorage(std::move(fileName)), container_(std::move(container)) {}

// Commits whatever writes are still pending; a failing commit is swallowed here.
SqliteRootStorage::~SqliteRootStorage() {
    try {
        container_->commit();
    } catch (const ECompDocError&) {
        // What was not committed is not there: the container keeps its last commit.
    }
}

// Each root call forwards to a temporary sub-storage for id 0, so the root and sub-storages share
// one set of rules.
std::unique_ptr<Storage> SqliteRootStorage::openStorage(const std::string& name, StorageMode mode) {
    return SqliteSubStorage(container_, rootId, fileName()).openStorage(name, mode);
}
std::unique_ptr<StorageStream> SqliteRootStorage::openStream(const std::string& name, StorageMode mode) {
    return SqliteSubStorage(container_, rootId, fileName()).openStream(name, mode);
}
bool SqliteRootStorage::hasStorage(const std::string& name) {
    return SqliteSubStorage(container_, rootId, fileName()).hasStorage(name);
}
bool SqliteRootStorage::hasStream(const std::string& name) {
    return SqliteSubStorage(container_, rootId, fileName()).hasStream(name);
}
void SqliteRootStorage::deleteElement(const std::string& name) {
    SqliteSubStorage(container_, rootId, fileName()).deleteElement(name);
}
std::vector<std::string> SqliteRootStorage::storageNames() {
    return container_->names(rootId, false);
}
std::vector<std::string> SqliteRootStorage::streamNames() {
    return container_->names(rootId, true);
}
void SqliteRootStorage::commit() {
    container_->commit();
}

// Drops every write since the last commit; when no transaction is open, it does nothing.
void SqliteRootStorage::rollback() {
    if (!sqlite3_get_autocommit(container_->db())) container_->exec("ROLLBACK", storage_text::commitFailed);
}

} // namespace kivo
