/*
 * Adapts the generic dataset table model and node tree model to the main window. The record grid
 * takes cell colours from an installed colour function and adds a sort arrow to the header of the
 * column named by the dataset's active index. Dragged grid rows are packed as their record IDs
 * into one MIME payload. The team tree accepts that payload as a copy drop, lets nodes be edited
 * in place through a rename handler, and colours nodes from its own colour function. Both models
 * fall back to their base classes when no colour function is set.
 */
#include "client/mainwindow/qt/main_window_models.h"

#include "common/dataset.h"

#include <QColor>

namespace kivo {

// Bytes are read low to high as red, green and blue, so 0x0000FF gives pure red and 0xFF0000 pure
// blue.
QColor colorFromBgr(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

RecordGridModel::RecordGridModel(Dataset& records, std::vector<Column> columns, QObject* parent)
    : DatasetTableModel(records, std::move(columns), parent) {}

QVariant RecordGridModel::data(const QModelIndex& index, int role) const {
    // Only the two colour roles go through the colour function, and only when one is set; every
    // other role comes from the base model.
    if (colors_ && index.isValid() && (role == Qt::BackgroundRole || role == Qt::ForegroundRole)) {
        const CellColors c = colors_(index.row(), fieldOf(index.column()));
        if (role == Qt::BackgroundRole) return colorFromBgr(c.background);
        // With no text colour the foreground is an invalid variant, which leaves the view's
        // default text colour.
        return c.text ? QVariant(colorFromBgr(*c.text)) : QVariant();
    }
    return DatasetTableModel::data(index, role);
}

QVariant RecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    QVariant title = DatasetTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole || !title.isValid()) return title;
    // The sorted column's title carries the direction of its index.
    Dataset& records = const_cast<RecordGridModel*>(this)->dataset();
    const std::string& index = records.indexName();
    std::string field = fieldOf(section);
    // The StatusText grid column is sorted through an index named after STATUS, so the name is
    // swapped before matching.
    if (field == "StatusText") field = "STATUS";
    // Example: with the index name "Asc_TOPIC", the TOPIC column's title gets an up triangle
    // appended; "Desc_TOPIC" gives a down triangle.
    if (index == "Asc_" + field) return title.toString() + QString::fromUtf8(" \u25B2");
    if (index == "Desc_" + field) return title.toString() + QString::fromUtf8(" \u25BC");
    return title;
}

Qt::ItemFlags RecordGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = DatasetTableModel::flags(index);
    return index.isValid() ? f | Qt::ItemIsDragEnabled : f;
}

QStringList RecordGridModel::mimeTypes() const {
    return {recordsMimeType};
}

QMimeData* RecordGridModel::mimeData(const QModelIndexList& indexes) const {
    Dataset& records = const_cast<RecordGridModel*>(this)->dataset();
    QStringList ids;
    QList<int> rows;
    // A drag selection holds one index per cell, so each row is taken only once; rows at or beyond
    // the record count are skipped.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && !rows.contains(index.row()) && index.row() < records.recordCount()) {
            rows << index.row();
            ids << QString::number(records.rowAt(index.row()).value("ID").toInt());
        }
    auto* data = new QMimeData;
    // The IDs are joined by commas, so rows with IDs 12 and 40 give "12,40".
    data->setData(recordsMimeType, ids.join(',').toUtf8());
    return data;
}

QStringList TeamTreeModel::mimeTypes() const {
    return NodeTreeModel::mimeTypes() << RecordGridModel::recordsMimeType;
}

Qt::DropActions TeamTreeModel::supportedDropActions() const {
    return NodeTreeModel::supportedDropActions() | Qt::CopyAction;
}

Qt::ItemFlags TeamTreeModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = NodeTreeModel::flags(index);
    return index.isValid() ? f | Qt::ItemIsEditable | Qt::ItemIsDropEnabled : f;
}

bool TeamTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TreeNode* node = nodeOf(index);
    // An edit is refused unless it comes as EditRole on a real node with a handler set; otherwise
    // the text is handed over and true is returned, whatever the handler then does with it.
    if (role != Qt::EditRole || !node || !renameHandler) return false;
    renameHandler(node, value.toString().toStdString());
    return true;
}

QVariant TeamTreeModel::data(const QModelIndex& index, int role) const {
    // The editor starts from the node's displayed text.
    if (role == Qt::EditRole) return NodeTreeModel::data(index, Qt::DisplayRole);
    // The colour function returns a pair of text and background colours; a node for which it
    // returns nothing keeps the base model's colours.
    if (colors_ && (role == Qt::BackgroundRole || role == Qt::ForegroundRole)) {
        if (const auto c = colors_(nodeOf(index)))
            return colorFromBgr(role == Qt::ForegroundRole ? c->first : c->second);
    }
    return NodeTreeModel::data(index, role);
}

} // namespace kivo
