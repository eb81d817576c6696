#pragma once

#include <string>

namespace kivo {

// The main window's status line with its three panels: 0 left, 1 middle, 2 right.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual int panelCount() const = 0;
    virtual void setPanelText(int panel, const std::string& text) = 0;
    virtual void repaint() = 0;
};

// What the program shows or sounds outside the status line.
class UserFeedback {
public:
    virtual ~UserFeedback() = default;
    virtual void beep() = 0;                              // the system's warning sound
    virtual void messageBox(const std::string& text) = 0; // a plain message box
    virtual void errorBox(const std::string& text) = 0;   // the application's standard error box
    virtual void focusNextControl() = 0;                  // move the focus on in the monitor's window
};

// The system clipboard, only ever read as text: nothing taken from it is run or opened here.
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;
    virtual std::string text() const = 0;
    virtual void clear() = 0;
};

// Hands an address to the desktop (the browser, the mail program); no command line is built from it.
class ShellOpener {
public:
    virtual ~ShellOpener() = default;
    virtual bool openUrl(const std::string& url) = 0;
};

} // namespace kivo
