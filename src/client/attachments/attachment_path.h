#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// ASCII letters lower-cased (schemes, link folders); other bytes as they are.
std::string lowerAscii(std::string_view text);

// A path, web address or link cut into what an attachment row stores.
struct SplitPath {
    std::string folder;   // FILEPATH
    std::string fileName; // FILENAME
    std::string note;     // NOTE, a default filled in for links
};

// File paths keep their case and are cut at the last '/' or '\'. Links are stored in their fixed forms:
// "http://" / "https://" + the rest of the address, "outlook://" + entry ID, "outlook://" + folder path
// for Outlook folders, "notes://server\replica\" + note.view, "kivo://catalogue\" + "#key"; the scheme
// and, as older clients wrote them, the folders of Outlook and Notes links are lower-cased.
SplitPath splitAttachmentPath(const std::string& fullPath, const std::string& note);

// True for the folders of link kinds whose target is not a file (web, Outlook, Notes, record links).
bool isLinkFolder(std::string_view folder);
// True for record links ("kivo://", any case).
bool isRecordLinkFolder(std::string_view folder);
// True when the folder begins with a drive letter ("c:\").
bool isDriveFolder(std::string_view folder);

// The folder with a trailing separator of its own kind ('\' for Windows-style folders, '/' otherwise).
std::string withTrailingSeparator(const std::string& folder);
// Folder and file name joined into one path.
std::string joinAttachmentPath(const std::string& folder, const std::string& fileName);
// The part after the last '/' or '\'.
std::string lastPathComponent(std::string_view path);
// The folder part of a path, with its trailing separator; empty when there is none.
std::string folderOfPath(std::string_view path);

} // namespace kivo
