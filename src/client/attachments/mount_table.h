#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The mounted file systems of this machine, read from /proc/self/mountinfo. They answer two questions
// of the attachment code: is a path on a network file system (its existence test may hang), and what is
// the network ("UNC") name of a folder on a Windows share, and back.
class MountTable {
public:
    struct Mount {
        std::string mountPoint; // octal escapes of mountinfo decoded
        std::string fsType;     // "cifs", "nfs4", "fuse.sshfs", ...
        std::string source;     // "//server/share" for cifs
    };

    MountTable() = default;
    explicit MountTable(std::vector<Mount> mounts);
    // Parses the text of a mountinfo file; malformed lines are skipped.
    static MountTable parse(std::string_view mountinfo);
    // The running process's mounts; empty when /proc is not readable.
    static MountTable current();

    const std::vector<Mount>& mounts() const { return mounts_; }
    // The mount that holds the path (longest mount point that is a folder prefix), or nullptr.
    const Mount* mountOf(std::string_view path) const;
    // True when the path lies on a network file system (cifs, smb3, nfs, sshfs, 9p, ...).
    bool isNetworkPath(std::string_view path) const;
    // "\\server\share\rest\" for a folder below a cifs/smb3 mount; empty for any other folder.
    std::string uncNameOf(std::string_view folder) const;
    // The local path of a UNC name ("\\server\share\x\" or "//server/share/x/") through the cifs mount
    // of that share (server and share compared without case); empty when the share is not mounted.
    std::string localPathOfUnc(std::string_view unc) const;

private:
    std::vector<Mount> mounts_;
};

} // namespace kivo
