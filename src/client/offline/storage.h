#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Errors of the storage container: every failed call raises one, with a fixed text, ": " and the cause.
class ECompDocError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class ECDStorageError : public ECompDocError {
public:
    using ECompDocError::ECompDocError;
};
// The container is held by another process.
class ECDStorageInUse : public ECDStorageError {
public:
    using ECDStorageError::ECDStorageError;
};
class ECDStreamError : public ECompDocError {
public:
    using ECompDocError::ECompDocError;
};

// The fixed texts of the container's errors.
namespace storage_text {
inline constexpr const char* noParent = "no parent storage speciified";
inline constexpr const char* createFailed = "storage create failed";
inline constexpr const char* noName = "no storage name given";
inline constexpr const char* openFailed = "storage open failed";
inline constexpr const char* commitFailed = "storage failed to commit";
inline constexpr const char* statFailed = "storage stat failed";
inline constexpr const char* deleteFailed = "failed to delete element";
inline constexpr const char* rootCreateFailed = "root storage create failed";
inline constexpr const char* notAStorage = "not a storage file";
inline constexpr const char* rootOpenFailed = "root storage open failed";
inline constexpr const char* streamCreateFailed = "stream create failed";
inline constexpr const char* noStreamName = "no stream name given";
inline constexpr const char* streamOpenFailed = "stream open failed";
inline constexpr const char* enumerationFailed = "failed enumeration";
} // namespace storage_text

enum class StorageAccess : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class StorageShare : std::uint8_t { Exclusive = 0, DenyWrite = 1, DenyRead = 2, DenyNone = 3 };

// How an element is opened; value() is the mode number the container's callers know: access, plus
// (share + 1) * 16, plus 0x10000 when transacted, plus 0x1000 when an existing element is replaced.
struct StorageMode {
    StorageAccess access = StorageAccess::ReadWrite;
    StorageShare share = StorageShare::Exclusive;
    bool transacted = false;
    bool create = false;
    std::uint32_t value() const {
        return static_cast<std::uint32_t>(access) + (static_cast<std::uint32_t>(share) + 1) * 16 +
               (transacted ? 0x10000u : 0u) + (create ? 0x1000u : 0u);
    }
};

// A named stream of bytes inside a storage.
class StorageStream {
public:
    virtual ~StorageStream() = default;
    const std::string& name() const { return name_; }
    virtual std::size_t read(void* buffer, std::size_t count) = 0; // bytes read; 0 at the end
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    enum class Origin { Begin, Current, End };
    virtual std::int64_t seek(std::int64_t offset, Origin origin) = 0; // the new position
    virtual void setSize(std::uint64_t size) = 0;
    virtual std::uint64_t size() const = 0;
    // Makes what was written part of the container (also done when the stream is destroyed).
    virtual void flush() = 0;

    // The whole stream, and replacing it whole (a back end may do that without a copy).
    std::string readAll();
    virtual void writeAll(std::string_view bytes);

protected:
    explicit StorageStream(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

// A named container of sub-storages and streams.
class Storage {
public:
    virtual ~Storage() = default;
    const std::string& name() const { return name_; }

    virtual std::unique_ptr<Storage> openStorage(const std::string& name, StorageMode mode) = 0;
    virtual std::unique_ptr<StorageStream> openStream(const std::string& name, StorageMode mode) = 0;
    virtual bool hasStorage(const std::string& name) = 0;
    virtual bool hasStream(const std::string& name) = 0;
    // A stream's size without reading it (by default it is opened to ask).
    virtual std::uint64_t streamSize(const std::string& name);
    virtual void deleteElement(const std::string& name) = 0;
    virtual std::vector<std::string> storageNames() = 0;
    virtual std::vector<std::string> streamNames() = 0;
    virtual void commit() = 0;

protected:
    explicit Storage(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

// The container itself: a file.
class RootStorage : public Storage {
public:
    const std::string& fileName() const { return name(); }

protected:
    using Storage::Storage;
};

} // namespace kivo
