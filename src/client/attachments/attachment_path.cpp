#include "client/attachments/attachment_path.h"

#include <algorithm>
#include <cctype>

namespace kivo {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        // Bytes of 128 and above stay as they are, so UTF-8 sequences pass unchanged.
        return c < 128 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return out;
}

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    // The prefix must already be lower case, because only the text's side is lowered.
    return s.size() >= prefix.size() && lowerAscii(s.substr(0, prefix.size())) == prefix;
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string dropLeadingSlashes(std::string s) {
    if (s.rfind("//", 0) == 0) s.erase(0, 2);
    return s;
}

// A web address keeps everything after "scheme://", ports and queries included.
SplitPath splitWebAddress(const std::string& fullPath, std::size_t colon, const std::string& note) {
    return {lowerAscii(fullPath.substr(0, colon + 1)) + "//", dropLeadingSlashes(fullPath.substr(colon + 1)),
            note.empty() ? "INTERNET" : note};
}

// Links other than web addresses: cut at the last backslash or colon, the folder lower-cased.
SplitPath splitLink(const std::string& fullPath, const std::string& note) {
    const std::size_t cut = fullPath.find_last_of("\\:");
    SplitPath p{lowerAscii(fullPath.substr(0, cut + 1)), fullPath.substr(cut + 1), note};
    if (p.folder == "outlook:") {
        p.folder += "//";
        p.fileName = dropLeadingSlashes(p.fileName);
        if (p.note.empty()) p.note = "OUTLOOK";
    } else if (p.folder.find("outlook:") != std::string::npos) {
        if (const std::size_t twice = p.folder.find("\\\\"); twice != std::string::npos)
            p.folder.replace(twice, 2, "//");
        if (p.note.empty()) p.note = "OUTLOOK folder: \"" + p.fileName + "\"";
    }
    return p;
}

} // namespace

SplitPath splitAttachmentPath(const std::string& fullPath, const std::string& note) {
    for (std::string_view scheme : {"http:", "https:"})
        if (startsWithNoCase(fullPath, scheme)) return splitWebAddress(fullPath, scheme.size() - 1, note);
    for (std::string_view scheme : {"outlook:", "notes:", "kivo:"})
        if (startsWithNoCase(fullPath, scheme)) return splitLink(fullPath, note);

    std::size_t cut = fullPath.find_last_of("/\\");
    // "C:file.txt" has no separator but starts with a drive, so the cut after the colon gives the
    // folder "C:".
    if (cut == std::string::npos &&
        isDriveFolder(fullPath.substr(0, std::min<std::size_t>(fullPath.size(), 2))))
        cut = 1;
    // A bare name has an empty folder.
    if (cut == std::string::npos) return {"", fullPath, note};
    return {fullPath.substr(0, cut + 1), fullPath.substr(cut + 1), note};
}

bool isLinkFolder(std::string_view folder) {
    const std::string f = lowerAscii(folder);
    // The kinds are found anywhere in the folder, not only at its start.
    for (std::string_view kind : {"http:", "https:", "notes://", "kivo://", "outlook:"})
        if (f.find(kind) != std::string::npos) return true;
    return false;
}

bool isRecordLinkFolder(std::string_view folder) {
    return lowerAscii(folder).find("kivo://") != std::string::npos;
}

bool isDriveFolder(std::string_view folder) {
    // "C:", "C:\x" and "C:/x" count as drive folders; "C:x" does not.
    return folder.size() >= 2 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':' &&
           (folder.size() == 2 || isSeparator(folder[2]));
}

std::string withTrailingSeparator(const std::string& folder) {
    if (!folder.empty() && isSeparator(folder.back())) return folder;
    // Backslashes win only when no forward slash appears: "share\docs" gets a backslash, "/home/u"
    // a slash, "C:" a backslash and an empty folder a slash.
    const bool windowsStyle = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    return folder + (windowsStyle || isDriveFolder(folder) ? '\\' : '/');
}

std::string joinAttachmentPath(const std::string& folder, const std::string& fileName) {
    if (folder.empty()) return fileName;
    // A link folder already ends where the name begins, so no separator is added.
    if (isLinkFolder(folder)) return folder + fileName;
    return withTrailingSeparator(folder) + fileName;
}

std::string lastPathComponent(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string folderOfPath(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    // The folder keeps its trailing separator: "a/b.txt" gives "a/", and a bare name gives an
    // empty folder.
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

} // namespace kivo
