#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <string>
#include <vector>

namespace kivo {

class Dataset;

// A grid's view of a dataset: one row per row of the dataset's view, the chosen fields as columns. Editing
// a cell writes the field of that row (the row in insert state keeps its edit open for the navigator's
// post); any change of the dataset's view shows anew.
class DatasetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        std::string field;
        QString title;
        bool editable = true;
    };

    DatasetTableModel(Dataset& dataset, std::vector<Column> columns, QObject* parent = nullptr);
    ~DatasetTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The field a column shows.
    // New column titles (a language switch), in the order of the columns.
    void setTitles(const std::vector<QString>& titles);
    const std::string& fieldOf(int column) const { return columns_[static_cast<std::size_t>(column)].field; }
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    Dataset& dataset() { return dataset_; }
    // Shows more fields, as columns from the position on (a plug-in's fields).
    void addFieldColumns(int position, std::vector<Column> columns);
    // The column of a field, -1 when it is not shown.
    int columnOf(const std::string& field) const;
    // The dataset's current row as a model row, -1 when there is none.
    int currentRow() const;
    // Moves the dataset to the row (posting an open edit first).
    void moveTo(int row);
    // Called with the field a cell edit set, before the row is posted: what else belongs to the same
    // change is set here, inside the one post.
    std::function<void(const std::string& field)> beforePost;

signals:
    void currentRowChanged(int row);

private:
    bool inserting() const;
    void datasetChanged();
    void scrolled();

    Dataset& dataset_;
    std::vector<Column> columns_;
    std::vector<int> fieldIndexes_;
    int listener_ = 0;
    int scrollListener_ = 0;
    bool writing_ = false;
    bool justScrolled_ = false;
    int shownRows_ = -1;
};

} // namespace kivo
