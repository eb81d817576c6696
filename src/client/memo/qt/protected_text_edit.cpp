/*
 * Guards protected text in a QTextEdit. Every user path that changes text (keys, input method,
 * paste, drop, cut) first asks whether the affected range holds characters whose format carries
 * the protect property, and refuses through onRefused if it does. Allowed changes go to the base
 * QTextEdit and are reported to onUserChange with their kind. While internalChange_ is set, every
 * check is skipped.
 */
#include "client/memo/qt/protected_text_edit.h"

#include "client/memo/qt/rich_text_document.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kivo {

ProtectedTextEdit::ProtectedTextEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(true);
}

bool ProtectedTextEdit::isProtectedAt(int position) const {
    // characterCount includes the document's final paragraph separator, so the last real character
    // sits at characterCount() - 2; any position outside that range gives false.
    if (position < 0 || position >= document()->characterCount() - 1) return false;
    QTextCursor c(document());
    c.setPosition(position);
    c.setPosition(position + 1, QTextCursor::KeepAnchor);
    // The format of the character after the position.
    return c.charFormat().boolProperty(memo::text_property::protect);
}

bool ProtectedTextEdit::touchesProtected(int from, int to) const {
    if (internalChange_) return false;
    // An empty range counts only when both neighbours are protected, that is, when the caret is
    // inside protected text; at its edge, typing is allowed.
    if (from == to) return isProtectedAt(from - 1) && isProtectedAt(from);
    const int start = std::min(from, to), end = std::max(from, to);
    // Fragment by fragment: a large selection is not walked character by character.
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Skips fragments outside [start, end). Example: a fragment at 10 with length 5 covers
            // 10 to 14, so it is skipped for a range starting at 15.
            if (f.position() + f.length() <= start || f.position() >= end) continue;
            if (f.charFormat().boolProperty(memo::text_property::protect)) return true;
        }
    return false;
}

bool ProtectedTextEdit::selectionTouchesProtected() const {
    const QTextCursor c = textCursor();
    return touchesProtected(c.selectionStart(), c.selectionEnd());
}

bool ProtectedTextEdit::refuse() {
    if (onRefused) onRefused();
    // Returns false so that callers can refuse and return in one step with return refuse().
    return false;
}

bool ProtectedTextEdit::cutUnlessProtected() {
    if (isReadOnly() || !textCursor().hasSelection()) return false;
    if (selectionTouchesProtected()) return refuse();
    cut();
    if (onUserChange) onUserChange(4);
    return true;
}

void ProtectedTextEdit::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly() || internalChange_) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    const QTextCursor c = textCursor();
    const int from = c.selectionStart(), to = c.selectionEnd();
    int kind = 0;
    bool touches = false;
    if (event->matches(QKeySequence::Cut)) {
        // Cut is reported as kind 4 by cutUnlessProtected itself.
        cutUnlessProtected();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        kind = 5;
        touches = touchesProtected(from, to);
    } else if (event->key() == Qt::Key_Backspace) {
        kind = 2;
        // Without a selection, Backspace removes the character before the caret and Delete the one
        // after it, so only that character is checked.
        touches = from != to ? touchesProtected(from, to) : isProtectedAt(from - 1);
    } else if (event->key() == Qt::Key_Delete || event->matches(QKeySequence::Delete)) {
        kind = 2;
        touches = from != to ? touchesProtected(from, to) : isProtectedAt(from);
    } else if (event->matches(QKeySequence::DeleteEndOfWord) ||
               event->matches(QKeySequence::DeleteStartOfWord) ||
               event->matches(QKeySequence::DeleteEndOfLine)) {
        kind = 2;
        // A copy of the cursor is stretched over what the word or line delete will remove, leaving
        // the real cursor untouched.
        QTextCursor reach = c;
        if (!reach.hasSelection()) {
            const auto move = event->matches(QKeySequence::DeleteStartOfWord) ? QTextCursor::PreviousWord
                              : event->matches(QKeySequence::DeleteEndOfWord) ? QTextCursor::NextWord
                                                                              : QTextCursor::EndOfLine;
            reach.movePosition(move, QTextCursor::KeepAnchor);
        }
        touches = touchesProtected(reach.selectionStart(), reach.selectionEnd());
    } else if (!event->text().isEmpty() && (event->text().at(0).isPrint() || event->key() == Qt::Key_Return ||
                                            event->key() == Qt::Key_Enter || event->key() == Qt::Key_Tab)) {
        kind = 1;
        touches = touchesProtected(from, to);
    }
    // Keys that match none of the cases keep kind 0: they pass unchecked and are not reported.
    if (touches) {
        refuse();
        return;
    }
    if (kind == 1 && from == to && isProtectedAt(from - 1)) {
        // Typed right after protected text: the new text is not protected.
        QTextCharFormat f = currentCharFormat();
        f.clearProperty(memo::text_property::protect);
        setCurrentCharFormat(f);
    }
    QTextEdit::keyPressEvent(event);
    if (kind != 0 && onUserChange) onUserChange(kind);
}

void ProtectedTextEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Only committed input is checked; preedit text passes.
    if (!internalChange_ && !event->commitString().isEmpty() && selectionTouchesProtected()) {
        refuse();
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

bool ProtectedTextEdit::canInsertFromMimeData(const QMimeData* source) const {
    // Refusing here also tells QTextEdit that the data cannot be inserted over protected text.
    return !selectionTouchesProtected() && QTextEdit::canInsertFromMimeData(source);
}

void ProtectedTextEdit::insertFromMimeData(const QMimeData* source) {
    if (selectionTouchesProtected()) {
        refuse();
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

void ProtectedTextEdit::dropEvent(QDropEvent* event) {
    const QTextCursor target = cursorForPosition(event->position().toPoint());
    const bool moving = event->source() == this && event->dropAction() == Qt::MoveAction;
    if (!internalChange_ &&
        (touchesProtected(target.position(), target.position()) || (moving && selectionTouchesProtected()))) {
        event->ignore();
        refuse();
        return;
    }
    QTextEdit::dropEvent(event);
    if (onUserChange) onUserChange(3);
}

void ProtectedTextEdit::mouseReleaseEvent(QMouseEvent* event) {
    const QString anchor = anchorAt(event->position().toPoint());
    QTextEdit::mouseReleaseEvent(event);
    // A link is reported only for a left click that leaves no selection, so dragging across a link
    // to select text does not open it.
    if (event->button() == Qt::LeftButton && !anchor.isEmpty() && !textCursor().hasSelection() &&
        onLinkClicked)
        onLinkClicked(anchor);
}

} // namespace kivo
