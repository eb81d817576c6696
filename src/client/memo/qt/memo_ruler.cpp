/*
 * Draws the memo editor's ruler and lets the user drag its three indent markers. setIndents stores
 * the indents and the text area's edges, and markerX turns the indents into pixel positions
 * through markerPixels. A press near a marker starts a drag, and each move only repaints that
 * marker at dragX_. The release turns the drop position back into indents through droppedMarker
 * and reports them through onIndentsDropped.
 */
#include "client/memo/qt/memo_ruler.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace kivo {

using memo_editor::Marker;

MemoRuler::MemoRuler(QWidget* parent) : QWidget(parent) {
    setObjectName("Ruler");
    setMinimumHeight(22);
}

void MemoRuler::setIndents(const memo_editor::Indents& indents, int leftEdge, int rightEdge) {
    indents_ = indents;
    leftEdge_ = leftEdge;
    rightEdge_ = rightEdge;
    update();
}

int MemoRuler::markerX(Marker marker) const {
    const auto px = memo_editor::markerPixels(indents_);
    switch (marker) {
    case Marker::First:
        return leftEdge_ + px.first;
    case Marker::Left:
        return leftEdge_ + px.left;
    case Marker::Right:
        // The right indent is measured inward from the right edge.
        return rightEdge_ - px.right;
    }
    return leftEdge_;
}

void MemoRuler::dragMarker(Marker marker, int x) {
    // The drop point is kept inside the ruler. Example: with leftEdge_ 10, the Left marker dropped
    // at 58 gives 48 pixels; with rightEdge_ 400, the Right marker dropped at 352 also gives 48.
    x = std::clamp(x, 0, std::max(0, width() - 1));
    const int pixels = marker == Marker::Right ? rightEdge_ - x : x - leftEdge_;
    indents_ = memo_editor::droppedMarker(indents_, marker, pixels);
    update();
    if (onIndentsDropped) onIndentsDropped(indents_);
}

void MemoRuler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().color(QPalette::WindowText));
    // A tick every quarter inch (24 pixels), a longer one every inch.
    for (int x = leftEdge_, i = 0; x < width(); x += 24, ++i)
        p.drawLine(x, height() - (i % 4 == 0 ? 10 : 5), x, height() - 1);
    // With up set, the triangle points up from a base near the bottom edge; otherwise it points
    // down from a base near the top edge.
    auto marker = [&](int x, bool up) {
        const QPoint tip(x, up ? height() - 8 : 8);
        const int dy = up ? 6 : -6;
        const QPoint triangle[] = {tip, QPoint(x - 4, tip.y() + dy), QPoint(x + 4, tip.y() + dy)};
        p.setBrush(palette().color(QPalette::Button));
        p.drawPolygon(triangle, 3);
    };
    // The marker being dragged follows dragX_ instead of its stored position until the mouse is
    // released.
    marker(dragging_ == 0 ? dragX_ : markerX(Marker::First), false);
    marker(dragging_ == 1 ? dragX_ : markerX(Marker::Left), true);
    marker(dragging_ == 2 ? dragX_ : markerX(Marker::Right), true);
}

void MemoRuler::mousePressEvent(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x());
    const bool upper = event->position().y() < height() / 2.0;
    // The first-line marker hangs from the top, the other two stand at the bottom.
    const Marker candidates[] = {Marker::First, Marker::Left, Marker::Right};
    for (int i = 0; i < 3; ++i) {
        // In the upper half only the first-line marker can be picked, and in the lower half only
        // Left and Right; within 5 pixels the first match wins, so Left is taken where it overlaps
        // Right.
        if ((i == 0) != upper) continue;
        if (std::abs(markerX(candidates[i]) - x) <= 5) {
            dragging_ = i;
            dragX_ = x;
            return;
        }
    }
}

void MemoRuler::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ < 0) return;
    dragX_ = std::clamp(static_cast<int>(event->position().x()), 0, std::max(0, width() - 1));
    update();
}

void MemoRuler::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ < 0) return;
    const Marker marker = dragging_ == 0 ? Marker::First : dragging_ == 1 ? Marker::Left : Marker::Right;
    // Cleared before dragMarker, so the repaint it triggers draws every marker at its stored
    // position.
    dragging_ = -1;
    dragMarker(marker, static_cast<int>(event->position().x()));
}

} // namespace kivo
