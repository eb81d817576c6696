#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kivo {

// How the desktop answered a request to open a file.
enum class ShellAnswer { Opened, FileNotFound, PathNotFound, Refused, Failed };

// Opens attachments with the desktop's handlers. Nothing is ever run through a shell: the opener program
// gets an argument list. Programs, scripts and ".desktop" files are opened only after `confirmProgram`
// says yes, and never with parameters.
class Shell {
public:
    virtual ~Shell() = default;
    // Opens `fileName` in `workingFolder` (empty: the name is a full path). Programs need confirmation.
    virtual ShellAnswer openFile(const std::string& fileName, const std::string& workingFolder) = 0;
    // Opens a folder in the file manager; false when it does not exist or cannot be shown.
    virtual bool openFolder(const std::string& folder) = 0;
    // Opens an http or https address; any other scheme is refused.
    virtual bool openWebAddress(const std::string& address) = 0;
};

// True for programs and scripts: executable files, ".desktop" files and the usual script and program
// extensions (also Windows ones such as ".exe" and ".bat").
bool looksLikeProgram(const std::string& path);
// True when the address starts with "http://" or "https://" (any case).
bool isWebAddress(const std::string& address);

// The desktop's opener (xdg-open by default, found on PATH) started detached with an argument list.
class DesktopShell : public Shell {
public:
    using ConfirmFn = std::function<bool(const std::string& path)>;
    explicit DesktopShell(ConfirmFn confirmProgram, std::string opener = "xdg-open");

    ShellAnswer openFile(const std::string& fileName, const std::string& workingFolder) override;
    bool openFolder(const std::string& folder) override;
    bool openWebAddress(const std::string& address) override;

private:
    bool launch(const std::vector<std::string>& arguments, const std::string& workingFolder);

    ConfirmFn confirmProgram_;
    std::string opener_;
};

} // namespace kivo
