/*
 * Tests MountTable, which parses mountinfo lines into mount point, file-system type and source,
 * and finds the mount that holds a path. It tells network file systems from local ones and
 * translates between folders on a Windows share and their UNC names. Most tests use a fixed text;
 * one reads the live table of the test process.
 */
#include "client/attachments/mount_table.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// A few lines as the kernel writes them, with optional fields, escapes and a line that is cut off.
constexpr std::string_view mountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:40 / /mnt/docs rw,relatime shared:7 master:3 - cifs //Srv/Docs rw,vers=3.0\n"
    "31 22 0:41 / /mnt/my\\040files rw - nfs4 nas:/export/my\\040files rw\n"
    "32 22 0:42 / /mnt/deep rw - smb3 //srv/docs/projects rw\n"
    "33 22 0:43 / /home/anna/remote rw - fuse.sshfs anna@host:/home rw\n"
    "34 22 0:44 / /mnt/broken rw shared:9\n"
    "35 22 0:45 / /mnt/usb rw - vfat /dev/sdb1 rw\n";

// Type and source come after the ' - ' separator and the mount point is the fifth field; the octal
// escape \040 becomes a blank in both.
TEST(MountTable, ParsesTheFieldsAndDecodesEscapes) {
    const auto table = MountTable::parse(mountinfo);
    ASSERT_EQ(table.mounts().size(), 6u); // the line without " - " is skipped
    EXPECT_EQ(table.mounts()[1].mountPoint, "/mnt/docs");
    EXPECT_EQ(table.mounts()[1].fsType, "cifs");
    EXPECT_EQ(table.mounts()[1].source, "//Srv/Docs");
    EXPECT_EQ(table.mounts()[2].mountPoint, "/mnt/my files");
    EXPECT_EQ(table.mounts()[2].source, "nas:/export/my files");
    EXPECT_EQ(table.mounts()[5].fsType, "vfat");
}

// Needs only that the process sees a mount holding '/'.
TEST(MountTable, ReadsTheRunningProcessesMounts) {
    const auto table = MountTable::current();
    ASSERT_FALSE(table.mounts().empty());
    ASSERT_NE(table.mountOf("/"), nullptr);
}

// Paths match whole components only: '/mnt/docsx' is not below '/mnt/docs' and falls to '/'. A
// relative path matches no mount, and the root, the vfat stick and a plain home folder are not
// network paths.
TEST(MountTable, TellsNetworkPathsByTheirMount) {
    const auto table = MountTable::parse(mountinfo);
    const struct {
        std::string_view path;
        bool network;
    } cases[] = {
        {"/mnt/docs/a.doc", true},   {"/mnt/docs", true},       {"/mnt/docsx/a.doc", false},
        {"/mnt/my files/x/", true},  {"/mnt/deep/x", true},     {"/home/anna/remote/x", true},
        {"/home/anna/local", false}, {"/mnt/usb/a.doc", false}, {"/", false},
        {"relative/path", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.isNetworkPath(c.path), c.network) << c.path;
    EXPECT_EQ(table.mountOf("/mnt/docsx/a.doc")->mountPoint, "/");
}

TEST(MountTable, ClassifiesFileSystemTypes) {
    const struct {
        std::string_view type;
        bool network;
    } cases[] = {
        {"cifs", true},       {"smb3", true},        {"smbfs", true},
        {"nfs", true},        {"nfs4", true},        {"9p", true},
        {"afs", true},        {"ceph", true},        {"glusterfs", true},
        {"davfs", true},      {"ext4", false},       {"tmpfs", false},
        {"fuse.sshfs", true}, {"fuse.rclone", true}, {"fuse.gvfsd-fuse", false},
    };
    // Each type gets a table with one mount at /m, so the answer depends only on the type. Among
    // fuse types, sshfs and rclone count as network and gvfsd-fuse does not.
    for (const auto& c : cases) {
        const MountTable table({{"/m", std::string(c.type), "x"}});
        EXPECT_EQ(table.isNetworkPath("/m/file"), c.network) << c.type;
    }
}

TEST(MountTable, LaterMountAtTheSamePlaceHidesTheEarlierOne) {
    // Two mounts on one point, one with a trailing '/', are the same place; the later line wins,
    // since that is the mount now visible there.
    const MountTable table({{"/mnt/x", "ext4", "/dev/sdb1"}, {"/mnt/x/", "nfs", "nas:/x"}});
    EXPECT_EQ(table.mountOf("/mnt/x/file")->fsType, "nfs");
}

// The source '//Srv/Docs' becomes '\\Srv\Docs\' with its case kept, and the folder's part below
// the mount point follows with '\' and a closing '\'. A source deeper than the share, such as
// '//srv/docs/projects', brings its extra folders into the name. Only Windows-share types get a
// name.
TEST(MountTable, BuildsTheUncNameOfAFolderOnAWindowsShare) {
    const auto table = MountTable::parse(mountinfo);
    const struct {
        std::string_view folder;
        std::string_view unc;
    } cases[] = {
        {"/mnt/docs/proj/", "\\\\Srv\\Docs\\proj\\"},
        {"/mnt/docs/proj/sub", "\\\\Srv\\Docs\\proj\\sub\\"},
        {"/mnt/docs", "\\\\Srv\\Docs\\"},
        {"/mnt/deep/2024/", "\\\\srv\\docs\\projects\\2024\\"},
        {"/mnt/my files/x/", ""}, // nfs has no UNC name
        {"/mnt/usb/x/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.uncNameOf(c.folder), c.unc) << c.folder;
}

// Server and share match regardless of case and either separator is accepted. The mount whose
// source is the longest match wins, so 'Projects\2024' goes to /mnt/deep, and the rest keeps the
// caller's spelling and trailing separator. A name without a share, or with one leading separator,
// gives empty text.
TEST(MountTable, FindsTheLocalPathOfAUncName) {
    const auto table = MountTable::parse(mountinfo);
    const struct {
        std::string_view unc;
        std::string_view local;
    } cases[] = {
        {"\\\\SRV\\docs\\proj\\", "/mnt/docs/proj/"},
        {"//srv/DOCS/proj/a.doc", "/mnt/docs/proj/a.doc"},
        {"\\\\srv\\docs", "/mnt/docs"},
        {"\\\\srv\\docs\\Projects\\2024\\", "/mnt/deep/2024/"}, // the mount of the deeper share folder
        {"\\\\srv\\other\\x\\", ""},
        {"\\\\srv\\", ""},
        {"\\srv\\docs\\x\\", ""}, // one separator: no UNC name
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.localPathOfUnc(c.unc), c.local) << c.unc;
}

// For these folders with a trailing '/', translating to the UNC name and back returns the same
// folder.
TEST(MountTable, UncNameAndLocalPathGoBothWays) {
    const auto table = MountTable::parse(mountinfo);
    for (const std::string folder : {"/mnt/docs/", "/mnt/docs/a/b/", "/mnt/deep/c/"})
        EXPECT_EQ(table.localPathOfUnc(table.uncNameOf(folder)), folder);
}

} // namespace
} // namespace kivo
