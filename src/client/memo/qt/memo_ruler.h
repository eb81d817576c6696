#pragma once

#include "client/memo/editor_rules.h"

#include <QWidget>
#include <functional>

namespace kivo {

// The editor's ruler: tick marks and three markers (first-line, left and right indent) that can be
// dragged; dropping a marker hands the new indents on.
class MemoRuler : public QWidget {
    Q_OBJECT
public:
    explicit MemoRuler(QWidget* parent = nullptr);

    // The indents shown, in points, and the text area's left and right edge in ruler pixels.
    void setIndents(const memo_editor::Indents& indents, int leftEdge, int rightEdge);
    const memo_editor::Indents& indents() const { return indents_; }
    // The markers' positions in ruler pixels.
    int markerX(memo_editor::Marker marker) const;
    // Drags a marker to x and drops it there, as the mouse does.
    void dragMarker(memo_editor::Marker marker, int x);

    std::function<void(const memo_editor::Indents&)> onIndentsDropped;

    QSize sizeHint() const override { return {400, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    memo_editor::Indents indents_;
    int leftEdge_ = 0, rightEdge_ = 400;
    int dragging_ = -1; // the marker being dragged, -1 none
    int dragX_ = 0;
};

} // namespace kivo
