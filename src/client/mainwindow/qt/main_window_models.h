#pragma once

#include "client/data/qt/dataset_table_model.h"
#include "client/tree/qt/node_tree_model.h"

#include <QColor>
#include <QMimeData>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kivo {

// Colours as the window keeps them: 0xBBGGRR.
QColor colorFromBgr(std::uint32_t bgr);

// The record grid's model: the dataset's rows with the team window's cell colours and the arrow of the
// column the grid is sorted by.
class RecordGridModel : public DatasetTableModel {
    Q_OBJECT
public:
    // The background of a cell (row, column) and, when it differs from the default, its text colour.
    struct CellColors {
        std::uint32_t background = 0xFFFFFF;
        std::optional<std::uint32_t> text;
    };
    using ColorFn = std::function<CellColors(int row, const std::string& field)>;

    RecordGridModel(Dataset& records, std::vector<Column> columns, QObject* parent = nullptr);

    void setColorFunction(ColorFn fn) { colors_ = std::move(fn); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows are dragged onto the tree as a list of record IDs (the window knows which rows are selected).
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    static constexpr const char* recordsMimeType = "application/x-kivo-records";

private:
    ColorFn colors_;
};

// The tree view's model with the team window's node colours: records found in the tree and the frame of a
// combined view.
class TeamTreeModel : public NodeTreeModel {
    Q_OBJECT
public:
    using ColorFn = std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>(const TreeNode*)>;
    explicit TeamTreeModel(NodeTree& tree, QObject* parent = nullptr) : NodeTreeModel(tree, parent) {}

    // Text and background of a node, or nothing for the view's own colours.
    void setColorFunction(ColorFn fn) { colors_ = std::move(fn); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Nodes are renamed in place; the text goes to the rename handler, which decides.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    std::function<void(TreeNode*, const std::string&)> renameHandler;
    // Rows of the record grid may be dropped on nodes; the grid drags them as a copy.
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    ColorFn colors_;
};

} // namespace kivo
