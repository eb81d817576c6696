#pragma once

#include <QTextEdit>
#include <functional>

namespace kivo {

// A text edit in which protected text cannot be typed into, deleted, cut or pasted over; only an
// internal change (loading a file, toggling the protected attribute) may change it. Clicks on links are
// handed to onLinkClicked.
class ProtectedTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit ProtectedTextEdit(QWidget* parent = nullptr);

    // While set, protected text may change.
    void setInternalChange(bool on) { internalChange_ = on; }
    bool internalChange() const { return internalChange_; }

    // Whether changing [from, to) would change protected text (for an empty range: typing at from).
    bool touchesProtected(int from, int to) const;
    bool selectionTouchesProtected() const;

    // Cut that keeps protected text; false when refused.
    bool cutUnlessProtected();

    std::function<void(const QString& url)> onLinkClicked;
    // Called with the kind of every change the user makes (1 typing, 2 delete, 3 drag and drop, 4 cut,
    // 5 paste), for the undo captions.
    std::function<void(int kind)> onUserChange;
    // Called when a change was refused.
    std::function<void()> onRefused;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isProtectedAt(int position) const;
    bool refuse();
    bool internalChange_ = false;
};

} // namespace kivo
