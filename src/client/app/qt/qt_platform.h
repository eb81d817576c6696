#pragma once

#include "client/app/layout_store.h"
#include "client/app/platform.h"

#include <QLabel>
#include <QStatusBar>
#include <QWidget>

namespace kivo {

// Boxes, beeps and focus through Qt, for one window (or none).
class QtFeedback : public UserFeedback {
public:
    explicit QtFeedback(QWidget* window = nullptr) : window_(window) {}
    void beep() override;
    void messageBox(const std::string& text) override;
    void errorBox(const std::string& text) override;
    void focusNextControl() override;

private:
    QWidget* window_;
};

// A status bar with the three panels the program writes to: left, middle, right.
class QtStatusLine : public StatusLine {
public:
    explicit QtStatusLine(QStatusBar* bar);
    int panelCount() const override { return 3; }
    void setPanelText(int panel, const std::string& text) override;
    void repaint() override;
    QString panelText(int panel) const;
    // A raised panel stands out (the filter panel while a filter is on).
    void setPanelRaised(int panel, bool raised);
    bool panelRaised(int panel) const;

private:
    QStatusBar* bar_;
    QLabel* panels_[3];
};

// The application's clipboard, as text.
class QtSystemClipboard : public SystemClipboard {
public:
    std::string text() const override;
    void clear() override;
};

// Addresses opened through the desktop's handler (QDesktopServices).
class QtShellOpener : public ShellOpener {
public:
    bool openUrl(const std::string& url) override;
};

// Window placements between Qt widgets and the stored layout records.
WindowPlacement placementOf(const QWidget& window);
void applyPlacement(QWidget& window, const WindowPlacement& placement);
PanelBounds boundsOf(const QWidget& panel);
void applyBounds(QWidget& panel, const PanelBounds& bounds);

} // namespace kivo
