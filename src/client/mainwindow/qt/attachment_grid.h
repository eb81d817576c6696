#pragma once

#include "client/data/qt/dataset_table_model.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QTableView>
#include <functional>

class QMimeData;

namespace kivo {

class AttachmentCommands;
struct DropData;

// The attachment grid's rows: the indicator as a coloured square, a mark for attachments with a memo,
// alternating row colours, and in-place editing only while it is switched on (F2).
class AttachmentGridModel : public DatasetTableModel {
    Q_OBJECT
public:
    AttachmentGridModel(Dataset& attachments, std::vector<Column> columns, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The indicator and memo columns are narrow squares: their titles are tooltips.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setEditing(bool on) { editing_ = on; }
    bool editing() const { return editing_; }
    // The rows show the catalogue list's colours (no catalogue open).
    std::function<bool()> catalogueList;
    int indicatorOf(int row) const;
    std::string textOf(int row, const std::string& field) const;

private:
    bool editing_ = false;
};

// Takes a drop's data apart into what the attachment commands understand: local files, one web address,
// whole mails. Other programs' text gives plain lines.
DropData dropDataFrom(const QMimeData& mime);

// The attachment grid (DBG_Attachments): keys, clicks, hints, drops and drags go to the attachment
// commands.
class AttachmentGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int dragHoldMs = 500;

    AttachmentGrid(AttachmentGridModel* model, AttachmentCommands& commands, QWidget* parent = nullptr);

    // A double click on the memo column.
    std::function<void()> editMemo;
    // Who may edit in place (access level of the record's catalogue, 3 = read-write).
    std::function<int()> accessLevel;
    // A drop from inside the program: true when it was taken (a tree record, a search hit).
    std::function<bool(const QMimeData& mime, QObject* source)> internalDrop;
    // Whether the program's own data may be dropped (a record node of the tree, a search hit).
    std::function<bool(const QMimeData& mime, QObject* source)> acceptsInternal;

    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // The kind of a row's file in the desktop's words ("PDF document"), shown over its name; empty for
    // links and unknown kinds.
    QString typeNameOf(int row) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    bool acceptable(const QMimeData* mime, QObject* source) const;
    void startDragOut();
    AttachmentGridModel* model_;
    AttachmentCommands& commands_;
    QElapsedTimer pressed_;
    QPoint pressPoint_;
    bool readOnly_ = true;
};

} // namespace kivo
