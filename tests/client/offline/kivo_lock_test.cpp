/*
 * Tests the lock record that a KivoLock writes into and reads from one stream of a compound
 * storage file. The record holds the owner text, a mode byte, a 32-bit key, the password hash
 * XORed with a byte derived from that key, and a checksum of the unscrambled hash. The Lock
 * fixture keeps a single file in a temporary folder. written() stores a lock and returns the raw
 * stream, writeRecord() plants hand-built bytes, and readInto() loads the file into a lock.
 * Records are built with RecordWriter so that each field can be varied on its own.
 */
#include "client/offline/gsf_storage.h"
#include "client/offline/installation.h"
#include "client/offline/kivo_lock.h"
#include "client/offline/record_bytes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Write access with creation, used for every write here. The no-record case in ReadingTakesOver
// expects the file opened this way to end up holding only what was written through it.
StorageMode making() {
    StorageMode m;
    m.access = StorageAccess::Write;
    m.create = true;
    return m;
}
StorageMode reading() {
    StorageMode m;
    m.access = StorageAccess::Read;
    return m;
}

class Lock : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A fixed name inside the QTemporaryDir, which is removed with the fixture, so each test
    // starts without a lock file.
    std::string file() const { return dir.path().toStdString() + "/lock.ole"; }
    void writeRecord(const std::string& bytes) {
        auto root = GsfRootStorage::open(file(), making());
        root->openStream(KivoLock::streamName, making())->writeAll(bytes);
    }
    std::string written(const KivoLock& lock) {
        {
            auto root = GsfRootStorage::open(file(), making());
            lock.write(*root);
        }
        return GsfRootStorage::open(file(), reading())
            ->openStream(KivoLock::streamName, reading())
            ->readAll();
    }
    void readInto(KivoLock& lock) { lock.read(*GsfRootStorage::open(file(), reading())); }
};

TEST_F(Lock, TheRecordIsLaidOutLittleEndianWithTheScrambledHashAndItsChecksum) {
    KivoLock lock;
    // A fresh lock is unprotected, belongs to this installation and accepts any password.
    EXPECT_EQ(lock.mode(), LockMode::None);
    EXPECT_EQ(lock.owner(), installationName());
    EXPECT_TRUE(lock.checkPassword("anything"));

    // The expected unprotected record is mode 0, the lock's own key, an empty hash text and a
    // checksum of 0.
    RecordWriter plain;
    plain.text(installationName());
    plain.u8(0);
    plain.u32(lock.key());
    plain.text("");
    plain.u32(0);
    EXPECT_EQ(written(lock), plain.take());

    lock.setPassword("geheim");
    EXPECT_EQ(lock.mode(), LockMode::Password);
    const std::string hash = lock.passwordHash();
    EXPECT_TRUE(hash.starts_with("$argon2id$"));
    const std::string bytes = written(lock);
    RecordReader r(bytes);
    EXPECT_EQ(r.text(), installationName());
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.u32(), lock.key());
    // The stored field differs from the hash, but scrambling it again with the record's key gives
    // the hash back. The checksum covers the plain hash, not the stored field.
    const auto field = r.text().value();
    EXPECT_NE(field, hash);
    EXPECT_EQ(KivoLock::scramble(field, lock.key()), hash);
    EXPECT_EQ(r.u32(), KivoLock::checksum(hash));
    EXPECT_TRUE(r.atEnd());
}

TEST_F(Lock, TheScrambleAndTheChecksumFollowTheKeyByte) {
    struct Case {
        std::uint32_t key;
        std::uint8_t keyByte;
    };
    // Each expected byte equals the key's two low bytes added modulo 256. For example, 0x12+0x34
    // gives 0x46, 0xFF+0xFF gives 0x1FE and keeps 0xFE, and 0xFF+0x01 wraps to 0x00.
    for (const auto& c : {Case{0x00000000, 0x00}, Case{0x00001234, 0x46}, Case{0xABCDFFFF, 0xFE},
                          Case{0x0000FF01, 0x00}, Case{0x12340080, 0x80}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(KivoLock::keyByte(c.key), c.keyByte);
        // The explicit length of 6 keeps the embedded NUL and the 0xFF byte, so scramble must
        // treat every byte and not stop at a NUL.
        const std::string text = std::string("Pa\0ss\xff", 6);
        const std::string scrambled = KivoLock::scramble(text, c.key);
        for (std::size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(static_cast<std::uint8_t>(scrambled[i]),
                      static_cast<std::uint8_t>(text[i]) ^ c.keyByte);
        // XOR with the same byte twice is the identity, so scramble also unscrambles.
        EXPECT_EQ(KivoLock::scramble(scrambled, c.key), text);
    }
    // The checksum is the sum of the bytes taken unsigned: 0x01+0xFF+0x80 = 0x180.
    EXPECT_EQ(KivoLock::checksum(std::string("\x01\xff\x80", 3)), 0x180u);
    // 20,000,000 × 255 exceeds 2^32, and the unsigned product on the right wraps, so the checksum
    // is expected to wrap in the same way.
    EXPECT_EQ(KivoLock::checksum(std::string(20'000'000, '\xff')), 20'000'000u * 255u);
}

TEST_F(Lock, ReadingTakesOverTheFilesOwnerModeAndHash) {
    KivoLock writer;
    writer.setPassword("geheim");
    written(writer);

    KivoLock reader;
    // The two locks start with different keys, so the reader can only get the writer's hash by
    // unscrambling with the key stored in the file.
    EXPECT_NE(reader.key(), writer.key());
    readInto(reader);
    EXPECT_EQ(reader.mode(), LockMode::Password);
    EXPECT_EQ(reader.passwordHash(), writer.passwordHash());
    // The check is case-sensitive, and the empty password is refused once a hash is held.
    EXPECT_FALSE(reader.checkPassword("Geheim"));
    EXPECT_FALSE(reader.checkPassword(""));
    EXPECT_TRUE(reader.checkPassword("geheim"));

    // Mode 2 is a password protection as well.
    const std::string hash = writer.passwordHash();
    // This record has mode 2, another owner and a key of its own.
    RecordWriter w;
    w.text("bernd");
    w.u8(2);
    w.u32(0x0102);
    w.text(KivoLock::scramble(hash, 0x0102));
    w.u32(KivoLock::checksum(hash));
    writeRecord(w.take());
    readInto(reader);
    EXPECT_EQ(reader.owner(), "bernd");
    EXPECT_EQ(reader.mode(), LockMode::Password2);
    EXPECT_TRUE(reader.isProtected());
    EXPECT_TRUE(reader.checkPassword("geheim"));
    EXPECT_FALSE(reader.checkPassword("bernd"));

    // A file without a record is unprotected.
    {
        // This file has only an unrelated stream. Reading it leaves the lock unprotected with no
        // hash, but the owner from the previous read stays.
        auto root = GsfRootStorage::open(file(), making());
        root->openStream("other", making())->writeAll("x");
    }
    readInto(reader);
    EXPECT_EQ(reader.mode(), LockMode::None);
    EXPECT_TRUE(reader.passwordHash().empty());
    EXPECT_EQ(reader.owner(), "bernd");
}

TEST_F(Lock, AfterADamagedRecordTheLockWritesWhatItHeldBefore) {
    KivoLock lock;
    lock.setPassword("vorher");
    const std::string before = lock.passwordHash();

    RecordWriter w;
    w.text("fremd");
    w.u8(0);
    w.u32(0x1234);
    w.text(KivoLock::scramble("abc", 0x1234));
    // The checksum is off by one, which damages the record.
    w.u32(KivoLock::checksum("abc") + 1);
    writeRecord(w.take());
    readInto(lock);
    // A damaged record still counts as protected and refuses every password, including the one set
    // before.
    EXPECT_EQ(lock.mode(), LockMode::Corrupt);
    EXPECT_TRUE(lock.isProtected());
    EXPECT_FALSE(lock.checkPassword("vorher"));
    EXPECT_FALSE(lock.checkPassword(""));

    // Writing a damaged lock stores this installation as owner, together with the mode and hash
    // the lock held before the read.
    const std::string bytes = written(lock);
    RecordReader r(bytes);
    EXPECT_EQ(r.text(), installationName());
    EXPECT_EQ(r.u8(), 1); // the mode before, never 3
    r.u32();
    EXPECT_EQ(KivoLock::scramble(r.text().value(), lock.key()), before);

    // Protecting again or restoring a state ends the damaged state.
    lock.restore(lock.state());
    EXPECT_EQ(lock.mode(), LockMode::Password);
    EXPECT_TRUE(lock.checkPassword("vorher"));
}

TEST_F(Lock, TheRunHasOneLockUntilItIsReset) {
    // Reset first so this test does not inherit another test's instance, and reset last so later
    // tests do not see the password "x".
    KivoLock::resetInstance();
    KivoLock& first = KivoLock::instance();
    EXPECT_EQ(&first, &KivoLock::instance());
    first.setPassword("x");
    KivoLock::resetInstance();
    EXPECT_EQ(KivoLock::instance().mode(), LockMode::None);
    KivoLock::resetInstance();
}

} // namespace
} // namespace kivo
