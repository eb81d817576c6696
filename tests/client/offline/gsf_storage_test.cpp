/*
 * Tests the compound-file storage. Streams and nested storages written through GsfRootStorage must
 * come back byte for byte, and each misuse must raise an ECDStreamError or ECDStorageError with a
 * known message start. Hand-built files whose directory or allocation table would overrun the
 * library must be refused. A new file is written beside the old one and replaces it only on commit
 * or release; discard or an exception leaves the old file, and a failed commit leaves no temporary
 * behind. Each test works in its own QTemporaryDir, whose sorted listing folderFiles returns.
 */
#include "client/offline/gsf_storage.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Builds a StorageMode from an access and a create flag: reading opens existing elements, while
// making creates them for writing.
StorageMode mode(StorageAccess access, bool create = false) {
    StorageMode m;
    m.access = access;
    m.create = create;
    return m;
}
const StorageMode reading = mode(StorageAccess::Read);
const StorageMode making = mode(StorageAccess::Write, true);

std::string contentOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stores v little-endian at bytes at..at+3, overwriting what is there; the string must already be
// long enough.
void put32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// A compound file (4096-byte sectors) whose root holds `streams` empty streams, each the next one's
// sibling: a chain libgsf follows recursively. fatCount overrides the header's allocation table size;
// rootSibling gives the root entry a sibling.
std::string chainedDirectoryFile(std::uint32_t streams, std::uint32_t fatCount = 0,
                                 std::uint32_t rootSibling = 0xFFFFFFFF) {
    constexpr std::uint32_t sector = 4096, end = 0xFFFFFFFE, none = 0xFFFFFFFF;
    const std::uint32_t entries = streams + 1;
    // Each directory entry takes 128 bytes, rounded up to whole sectors. 100 streams give 101
    // entries, 12928 bytes and 4 sectors; 40000 streams give 1251 sectors.
    const std::uint32_t directorySectors = (entries * 128 + sector - 1) / sector;
    // A table sector holds 1024 four-byte entries, and the count covers one table sector plus the
    // directory, rounded up. 4 directory sectors need 1 table sector, and 1251 need 2.
    const std::uint32_t fatSectors = (1 + directorySectors + sector / 4 - 1) / (sector / 4);
    // The file starts with a one-sector header, zero-filled except for the fields set below.
    std::string file(sector, '\0');
    file.replace(0, 8, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1");
    file[0x18] = 0x3e;
    file[0x1A] = 4;
    file[0x1C] = '\xfe';
    file[0x1D] = '\xff';
    file[0x1E] = 12;
    file[0x20] = 6;
    put32(file, 0x28, directorySectors);
    // A non-zero fatCount lets the header claim more table sectors than are written, as the
    // "larger than the file" case does with 4000.
    put32(file, 0x2C, fatCount ? fatCount : fatSectors);
    put32(file, 0x30, fatSectors);
    put32(file, 0x38, 0x1000);
    put32(file, 0x3C, end);
    put32(file, 0x44, end);
    // The 109 four-byte slots from 0x4C fill the header up to byte 512. The first fatSectors slots
    // list table sectors 0, 1, …, and the rest are none.
    for (std::uint32_t i = 0; i < 109; ++i)
        put32(file, 0x4C + 4 * i, i < fatSectors ? i : none);
    // Sector numbers count from the first sector after the header. The table therefore takes
    // sectors 0..fatSectors-1 and the directory follows it, as the concatenation at the end lays
    // out.
    std::string fat(fatSectors * sector, '\xff');
    for (std::uint32_t i = 0; i < fatSectors; ++i)
        put32(fat, 4 * i, 0xFFFFFFFD);
    // The directory sectors are chained in order. With 1 table sector and 4 directory sectors the
    // entries read 1→2, 2→3, 3→4 and 4→end.
    for (std::uint32_t d = 0; d < directorySectors; ++d)
        put32(fat, 4 * (fatSectors + d), d + 1 < directorySectors ? fatSectors + d + 1 : end);
    std::string directory(directorySectors * sector, '\0');
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t at = e * 128;
        // Entry 0 is the root and the streams are s1, s2, …. The one-byte characters go in every
        // other byte, leaving the high bytes zero.
        const std::string name = e == 0 ? "Root Entry" : "s" + std::to_string(e);
        for (std::size_t i = 0; i < name.size(); ++i)
            directory[at + 2 * i] = name[i];
        // The length counts bytes including a two-byte terminator, so "s1" gives 6.
        directory[at + 0x40] = static_cast<char>(2 * name.size() + 2);
        directory[at + 0x42] = e == 0 ? 5 : 2;
        directory[at + 0x43] = 1;
        // Only the root takes rootSibling; with its default of none, the root has no sibling.
        put32(directory, at + 0x44, e == 0 ? rootSibling : none);
        // Each stream except the last names the next one as its sibling, so reaching entry n means
        // following n-1 links. With 40000 entries a recursive reader would nest that deep.
        put32(directory, at + 0x48, e >= 1 && e + 1 < entries ? e + 1 : none);
        // The root points only at entry 1, the head of the chain, or at nothing when there are no
        // streams.
        put32(directory, at + 0x4C, e == 0 && entries > 1 ? 1 : none);
        // Every entry starts at end, matching empty streams that own no sectors.
        put32(directory, at + 0x74, end);
    }
    return file + fat + directory;
}

class GsfStorage : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    // Sorted so that tests can compare whole listings, for example to show that no temporary file
    // is left.
    std::vector<std::string> folderFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A small compound file with one stream "old".
    void makeOldFile(const std::string& file) {
        // The root writes the file when it is released, so the file exists once this returns.
        auto root = GsfRootStorage::open(file, making);
        root->openStream("old", making)->writeAll("old content");
    }
};

TEST_F(GsfStorage, StreamsAndStoragesComeBackAsWritten) {
    // Big enough for an allocation table beyond what the header lists (more than 7 MB in 512-byte sectors).
    std::string big(9'000'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 % 256);
    const std::string longest(31, 'n');
    {
        auto root = GsfRootStorage::open(path("a.ole"), making);
        EXPECT_TRUE(root->making());
        root->openStream("small", making)->writeAll(std::string("a\0b", 3));
        root->openStream("big", making)->writeAll(big);
        root->openStream("empty", making)->writeAll("");
        root->openStream(longest, making)->writeAll("x");
        auto sub = root->openStorage("Sub", making);
        sub->openStream("inner", making)->writeAll("inside");
        sub->openStorage("deeper", making)->openStream("leaf", making)->writeAll("leaf");
        // Created again: replaced.
        auto twice = root->openStream("small", making);
        // Writing "new", then "E" over offset 1, leaves "nEw".
        twice->write("new", 3);
        twice->seek(1, StorageStream::Origin::Begin);
        twice->write("E", 1);
        // Only streams are listed, in sorted order, and the 31-character name is kept whole.
        EXPECT_EQ(root->streamNames(), (std::vector<std::string>{"big", "empty", longest, "small"}));
    } // committed when released

    auto root = GsfRootStorage::open(path("a.ole"), reading);
    EXPECT_FALSE(root->making());
    EXPECT_EQ(root->fileName(), path("a.ole"));
    EXPECT_EQ(root->streamNames(), (std::vector<std::string>{"big", "empty", longest, "small"}));
    EXPECT_EQ(root->storageNames(), std::vector<std::string>{"Sub"});
    EXPECT_TRUE(root->hasStream("big"));
    EXPECT_FALSE(root->hasStream("Sub"));
    EXPECT_TRUE(root->hasStorage("Sub"));
    EXPECT_FALSE(root->hasStorage("big"));
    EXPECT_FALSE(root->hasStream("missing"));
    EXPECT_EQ(root->openStream("small", reading)->readAll(), "nEw");
    EXPECT_EQ(root->openStream("empty", reading)->readAll(), "");
    EXPECT_EQ(root->openStream(longest, reading)->readAll(), "x");
    auto stream = root->openStream("big", reading);
    EXPECT_EQ(stream->size(), big.size());
    EXPECT_EQ(stream->readAll(), big);
    // Seeking 10 before the end returns the new absolute position.
    EXPECT_EQ(stream->seek(-10, StorageStream::Origin::End), static_cast<std::int64_t>(big.size() - 10));
    char tail[16] = {};
    // Only 10 bytes remain, so a 16-byte read returns 10 and the next read returns 0.
    EXPECT_EQ(stream->read(tail, sizeof tail), 10u);
    EXPECT_EQ(std::string(tail, 10), big.substr(big.size() - 10));
    EXPECT_EQ(stream->read(tail, sizeof tail), 0u);
    auto sub = root->openStorage("Sub", reading);
    EXPECT_EQ(sub->openStream("inner", reading)->readAll(), "inside");
    EXPECT_EQ(sub->openStorage("deeper", reading)->openStream("leaf", reading)->readAll(), "leaf");
    // Nothing besides the file is left once the writer is released.
    EXPECT_EQ(folderFiles(), std::vector<std::string>{"a.ole"});
}

TEST_F(GsfStorage, UnsupportedAndWrongUsesRaiseTheContainersErrors) {
    makeOldFile(path("a.ole"));
    std::filesystem::create_directory(path("folder"));
    std::ofstream(path("text.txt")) << "no compound file at all, just some text that goes on for a while";
    auto root = GsfRootStorage::open(path("a.ole"), reading);
    auto made = GsfRootStorage::open(path("b.ole"), making);
    auto stream = root->openStream("old", reading);
    // streamError selects which of the two error types the call must raise; an exception of any
    // other type leaves the loop and fails the test.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string text; // the error's beginning
        bool streamError;
    };
    // Read-write opening of a root, empty names and 32-character names are all refused, while the
    // 31-character name works in the previous test.
    const Case cases[] = {
        {"open for writing", [&] { GsfRootStorage::open(path("a.ole"), mode(StorageAccess::ReadWrite)); },
         "root storage open failed: ", false},
        {"missing file", [&] { GsfRootStorage::open(path("missing.ole"), reading); },
         "root storage open failed: ", false},
        {"a folder", [&] { GsfRootStorage::open(path("folder"), reading); },
         "root storage open failed: ", false},
        {"no compound file", [&] { GsfRootStorage::open(path("text.txt"), reading); },
         "not a storage file: ", false},
        {"a new file in a missing folder", [&] { GsfRootStorage::open(path("no/such/b.ole"), making); },
         "root storage create failed: ", false},
        {"a new read-only file",
         [&] { GsfRootStorage::open(path("c.ole"), mode(StorageAccess::Read, true)); },
         "root storage create failed: ", false},
        {"a stream made in a read file", [&] { root->openStream("neu", making); },
         "stream create failed: ", true},
        {"a stream written in a read file", [&] { root->openStream("old", mode(StorageAccess::ReadWrite)); },
         "stream open failed: ", true},
        {"writing a read stream", [&] { stream->write("x", 1); }, "stream open failed: ", true},
        {"sizing a read stream", [&] { stream->setSize(0); }, "stream open failed: ", true},
        {"a storage made in a read file", [&] { root->openStorage("neu", making); },
         "storage create failed: ", false},
        {"a missing stream", [&] { root->openStream("missing", reading); },
         "stream open failed: no stream missing", true},
        {"a missing storage", [&] { root->openStorage("missing", reading); }, "storage open failed: ", false},
        {"a stream opened as storage", [&] { root->openStorage("old", reading); },
         "storage open failed: ", false},
        {"deleting in a read file", [&] { root->deleteElement("old"); }, "failed to delete element: ", false},
        {"deleting in a new file", [&] { made->deleteElement("old"); }, "failed to delete element: ", false},
        {"no stream name", [&] { made->openStream("", making); }, "no stream name given", true},
        {"no storage name", [&] { made->openStorage("", making); }, "no storage name given", false},
        {"a stream name of 32 characters", [&] { made->openStream(std::string(32, 's'), making); },
         "stream create failed: ", true},
        {"a storage name of 32 characters", [&] { made->openStorage(std::string(32, 's'), making); },
         "storage create failed: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Reached only when the call returned normally.
            ADD_FAILURE() << "no error";
        } catch (const ECDStreamError& e) {
            EXPECT_TRUE(c.streamError);
            EXPECT_TRUE(std::string(e.what()).starts_with(c.text)) << e.what();
        } catch (const ECDStorageError& e) {
            EXPECT_FALSE(c.streamError);
            EXPECT_TRUE(std::string(e.what()).starts_with(c.text)) << e.what();
        }
    }
}

TEST_F(GsfStorage, FilesThatWouldOverrunTheLibraryAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t streams; // read; 0: refused
        std::string reason;
    };
    // streams is 0 for the cases that must be refused; 100 chained entries are still read.
    const Case cases[] = {
        {"a short chain", chainedDirectoryFile(100), 100, ""},
        {"a chain of more entries than a directory may have", chainedDirectoryFile(40'000), 0,
         "too many directory entries"},
        {"an allocation table larger than the file", chainedDirectoryFile(10, 4000), 0,
         "allocation table larger than the file"},
        {"a root entry with a sibling", chainedDirectoryFile(10, 0, 3), 0, "root entry with siblings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file.
        std::ofstream(path("c.ole"), std::ios::binary | std::ios::trunc) << c.bytes;
        if (c.streams) {
            EXPECT_EQ(GsfRootStorage::open(path("c.ole"), reading)->streamNames().size(), c.streams);
            continue;
        }
        try {
            GsfRootStorage::open(path("c.ole"), reading);
            ADD_FAILURE() << "no error";
        } catch (const ECDStorageError& e) {
            // The message carries the path, then the specific reason after the shared prefix.
            EXPECT_EQ(std::string(e.what()), "not a storage file: " + path("c.ole") + ": " + c.reason);
        }
    }
}

TEST_F(GsfStorage, ANewFileReplacesTheOldOneWholeOrNotAtAll) {
    const std::string file = path("a.ole");
    makeOldFile(file);
    const std::string old = contentOf(file);
    struct Case {
        const char* what;
        // A null end means the root is simply destroyed at the end of the try block.
        std::function<void(GsfRootStorage&)> end; // how the root's life ends; empty: released
        bool replaced;
    };
    const Case cases[] = {
        {"an exception leaves the scope", [](GsfRootStorage&) { throw std::runtime_error("stop"); }, false},
        {"discarded", [](GsfRootStorage& r) { r.discard(); }, false},
        {"committed", [](GsfRootStorage& r) { r.commit(); }, true},
        {"released", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a fresh old file, since committed and released rounds replace it.
        makeOldFile(file);
        try {
            auto root = GsfRootStorage::open(file, making);
            root->openStream("new", making)->writeAll("new content");
            // Until the commit, the old file is untouched; the new one is written beside it.
            EXPECT_EQ(contentOf(file), old);
            // These are the old file and the new one being written.
            EXPECT_EQ(folderFiles().size(), 2u);
            // The thrown runtime_error unwinds past root, destroying it, and is caught below.
            if (c.end) c.end(*root);
        } catch (const std::runtime_error&) {
        }
        // Whatever the ending, only a.ole remains: the written file either replaces it or is
        // removed.
        EXPECT_EQ(folderFiles(), std::vector<std::string>{"a.ole"});
        auto root = GsfRootStorage::open(file, reading);
        // Committed and released roots show the new stream, while discarded and unwound ones still
        // show the old one.
        EXPECT_EQ(root->streamNames(), std::vector<std::string>{c.replaced ? "new" : "old"});
    }
}

TEST_F(GsfStorage, AFailedCommitLeavesNoTemporaryFile) {
    std::filesystem::create_directory(path("taken"));
    // The target path is a folder, so the new file can be written but cannot take that path's
    // place.
    auto root = GsfRootStorage::open(path("taken"), making);
    root->openStream("s", making)->writeAll("bytes");
    try {
        root->commit();
        ADD_FAILURE() << "no error";
    } catch (const ECDStorageError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("storage failed to commit: ")) << e.what();
    }
    root.reset();
    // Neither a temporary file nor any change to the folder survives the failed commit.
    EXPECT_EQ(folderFiles(), std::vector<std::string>{"taken"});
    EXPECT_TRUE(std::filesystem::is_directory(path("taken")));
}

} // namespace
} // namespace kivo
