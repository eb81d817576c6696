/*
 * Adapts Qt widgets to the program's platform interfaces: message boxes and beeps, a three-panel
 * status line, the clipboard, opening addresses, and converting widget geometry to and from the
 * stored layout records. The records hold left, top, right and bottom edges, where right is left
 * plus width. Qt works with a position and a size, so placementOf and boundsOf add the size to the
 * position, and applyPlacement and applyBounds subtract it again. Both apply functions ignore an
 * empty or inverted rectangle and leave the widget where it is.
 */
#include "client/app/qt/qt_platform.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>
#include <algorithm>

namespace kivo {

void QtFeedback::beep() {
    QApplication::beep();
}

void QtFeedback::messageBox(const std::string& text) {
    // With a null window_ the box has no parent and opens as a top-level dialog; like errorBox,
    // the call blocks until the user closes the box.
    QMessageBox::information(window_, QApplication::applicationDisplayName(), QString::fromStdString(text));
}

void QtFeedback::errorBox(const std::string& text) {
    QMessageBox::critical(window_, QApplication::applicationDisplayName(), QString::fromStdString(text));
}

void QtFeedback::focusNextControl() {
    if (!window_) return;
    // Focus moves to the next widget in the window's tab chain; nothing happens when no widget of
    // the window has focus.
    if (QWidget* focused = window_->focusWidget()) focused->nextInFocusChain()->setFocus(Qt::TabFocusReason);
}

QtStatusLine::QtStatusLine(QStatusBar* bar) : bar_(bar) {
    static const char* const names[] = {"StatusPanelLeft", "StatusPanelMiddle", "StatusPanelRight"};
    for (int i = 0; i < 3; ++i) {
        // The labels are children of the bar, so Qt deletes them together with it; panels_ must
        // not be used after the bar is gone.
        panels_[i] = new QLabel(bar_);
        panels_[i]->setObjectName(names[i]);
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Stretch factors 1, 1 and 2 give the right panel twice the spare width of each of the
        // others: 400 spare pixels become 100, 100 and 200.
        bar_->addWidget(panels_[i], i == 2 ? 2 : 1);
    }
}

void QtStatusLine::setPanelText(int panel, const std::string& text) {
    // Indices outside 0..2, the range panelCount reports, are ignored without notice.
    if (panel >= 0 && panel < 3) panels_[panel]->setText(QString::fromStdString(text));
}

void QtStatusLine::repaint() {
    bar_->repaint();
}

QString QtStatusLine::panelText(int panel) const {
    return panel >= 0 && panel < 3 ? panels_[panel]->text() : QString();
}

void QtStatusLine::setPanelRaised(int panel, bool raised) {
    if (panel >= 0 && panel < 3)
        panels_[panel]->setFrameStyle(QFrame::Panel | (raised ? QFrame::Raised : QFrame::Sunken));
}

bool QtStatusLine::panelRaised(int panel) const {
    return panel >= 0 && panel < 3 && panels_[panel]->frameShadow() == QFrame::Raised;
}

WindowPlacement placementOf(const QWidget& window) {
    WindowPlacement p;
    // The codes are 3 for maximized, 2 for minimized and 1 for normal; maximized is checked first.
    p.showState = window.isMaximized() ? 3 : window.isMinimized() ? 2 : 1;
    // normalGeometry is the restore rectangle even while maximized, so the stored size is the one
    // to come back to; an 800x600 window at (100,50) is stored with right 900 and bottom 650.
    const QRect normal = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    p.left = normal.left();
    p.top = normal.top();
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    return p;
}

void applyPlacement(QWidget& window, const WindowPlacement& p) {
    if (p.right > p.left && p.bottom > p.top)
        window.setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
    // Only the maximized state is re-applied, and only after the geometry, so un-maximizing
    // returns to the stored rectangle; OR-ing keeps the other state flags.
    if (p.showState == 3) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

PanelBounds boundsOf(const QWidget& panel) {
    const QRect g = panel.geometry();
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void applyBounds(QWidget& panel, const PanelBounds& b) {
    if (b.right > b.left && b.bottom > b.top)
        panel.setGeometry(b.left, b.top, b.right - b.left, b.bottom - b.top);
}

std::string QtSystemClipboard::text() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard object the text is empty.
    return clipboard ? clipboard->text().toStdString() : std::string();
}

void QtSystemClipboard::clear() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->clear();
}

bool QtShellOpener::openUrl(const std::string& url) {
    // StrictMode refuses to repair malformed input; the result is the desktop handler's success
    // flag.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

} // namespace kivo
