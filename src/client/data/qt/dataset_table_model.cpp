/*
 * Presents a dataset as a Qt table model whose columns are chosen fields, each resolved once to a
 * field index. The model listens to the dataset. A scroll only records the move and reports the
 * new current row. A data change either repaints every row, when it follows a scroll and the row
 * count is unchanged, or resets the whole model. Cell edits move the dataset to the row, open an
 * edit, convert the text by field type and post, while writing_ keeps the model's own listener
 * from reacting during the write. Both listeners are removed in the destructor, so the dataset
 * must outlive the model.
 */
#include "client/data/qt/dataset_table_model.h"

#include "common/dataset.h"

#include <algorithm>
#include <charconv>

namespace kivo {

DatasetTableModel::DatasetTableModel(Dataset& dataset, std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), dataset_(dataset), columns_(std::move(columns)) {
    // fieldIndexes_ runs parallel to columns_: entry i is the dataset's field index for column i,
    // which data and setData use to address the field.
    for (const auto& c : columns_)
        fieldIndexes_.push_back(dataset_.fieldIndex(c.field));
    // The listener ids are kept so the destructor removes exactly these two listeners; both
    // lambdas capture this.
    listener_ = dataset_.addDataChangeListener([this](Dataset&, int) { datasetChanged(); });
    scrollListener_ = dataset_.addScrollListener([this](Dataset&) { scrolled(); });
    // shownRows_ starts at the row count the view first sees, so a later data change can tell
    // whether the number of rows stayed the same.
    shownRows_ = rowCount();
}

void DatasetTableModel::addFieldColumns(int position, std::vector<Column> columns) {
    // The position is clamped into 0..column count; with 2 columns, a position of 7 becomes 2 and
    // the new columns are appended.
    position = std::clamp(position, 0, static_cast<int>(columns_.size()));
    std::vector<Column> shown;
    for (Column& c : columns)
        if (dataset_.findField(c.field) >= 0 && columnOf(c.field) < 0) shown.push_back(std::move(c));
    if (shown.empty()) return;
    // Qt takes the inclusive first and last new column; three new columns at position 2 are
    // announced as 2..4.
    beginInsertColumns({}, position, position + static_cast<int>(shown.size()) - 1);
    columns_.insert(columns_.begin() + position, shown.begin(), shown.end());
    // Inserting in the middle shifts every later column, so the whole parallel index list is
    // rebuilt rather than spliced.
    fieldIndexes_.clear();
    for (const auto& c : columns_)
        fieldIndexes_.push_back(dataset_.fieldIndex(c.field));
    endInsertColumns();
}

DatasetTableModel::~DatasetTableModel() {
    dataset_.removeDataChangeListener(listener_);
    dataset_.removeScrollListener(scrollListener_);
}

int DatasetTableModel::rowCount(const QModelIndex& parent) const {
    // A row being inserted is shown last until it is posted.
    return parent.isValid() ? 0 : dataset_.recordCount() + (inserting() ? 1 : 0);
}

bool DatasetTableModel::inserting() const {
    return dataset_.state() == DatasetState::Insert;
}

int DatasetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

int DatasetTableModel::columnOf(const std::string& field) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (fieldIndexes_[i] == dataset_.findField(field)) return static_cast<int>(i);
    return -1;
}

int DatasetTableModel::currentRow() const {
    // In insert state the new row sits after all posted rows: with 5 records it is model row 5,
    // the extra row rowCount counts.
    if (inserting()) return dataset_.recordCount();
    // recNo is one-based and model rows are zero-based, so record 3 is model row 2.
    return dataset_.isEmpty() ? -1 : dataset_.recNo() - 1;
}

QVariant DatasetTableModel::data(const QModelIndex& index, int role) const {
    // Only the display and edit roles carry text; every other role gets an empty variant.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const int column = fieldIndexes_[static_cast<std::size_t>(index.column())];
    // The row being edited shows its edit buffer.
    const bool current = dataset_.editing() && index.row() == currentRow();
    // While editing, the current row reads its edit buffer so unposted changes show; every other
    // row reads the stored row at that position.
    const std::string text =
        current ? dataset_.displayText(column) : dataset_.displayText(column, dataset_.rowAt(index.row()));
    return QString::fromStdString(text);
}

bool DatasetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const int column = fieldIndexes_[static_cast<std::size_t>(index.column())];
    const std::string text = value.toString().toStdString();
    // writing_ mutes datasetChanged for the whole write, so the notifications raised by edit,
    // setValue and post do not reset the model while Qt commits the editor.
    writing_ = true;
    try {
        // Moving to another row posts any open edit there first (see moveTo).
        if (index.row() != currentRow()) moveTo(index.row());
        if (!dataset_.editing()) dataset_.edit();
        // Integer fields are parsed strictly: "42" sets 42, while "42a" or an empty text throws,
        // and the catch turns that into a refused edit. Every other type takes the text as it is.
        switch (dataset_.schema()[column].def.type) {
        case FieldType::Int16:
        case FieldType::Int32:
        case FieldType::Int64: {
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            // ec is set for text without digits or a value out of range; the end check rejects
            // trailing characters.
            if (ec != std::errc() || end != text.data() + text.size()) throw std::invalid_argument(text);
            dataset_.setValue(column, n);
            break;
        }
        default:
            dataset_.setValue(column, text);
        }
        // beforePost receives the field's schema name, not the column's field string, and can set
        // further fields inside the same open edit.
        if (beforePost) beforePost(dataset_.schema()[column].def.name);
        // Only an edit of an existing row is posted here; a row in insert state stays open so the
        // navigator posts or cancels it.
        if (dataset_.state() == DatasetState::Edit) dataset_.post();
    } catch (const std::exception&) {
        writing_ = false;
        return false;
    }
    writing_ = false;
    // The listener was muted during the write, so the edited cell is repainted here explicitly.
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags DatasetTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Editability is set per column, from the Column passed to the constructor or to
    // addFieldColumns.
    if (columns_[static_cast<std::size_t>(index.column())].editable) f |= Qt::ItemIsEditable;
    return f;
}

void DatasetTableModel::setTitles(const std::vector<QString>& titles) {
    for (std::size_t c = 0; c < columns_.size() && c < titles.size(); ++c)
        columns_[c].title = titles[c];
    // The whole header range is announced as changed even when fewer titles than columns were
    // given; surplus titles are ignored.
    if (!columns_.empty()) emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(columns_.size()) - 1);
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(columns_.size()))
        return {};
    return columns_[static_cast<std::size_t>(section)].title;
}

void DatasetTableModel::moveTo(int row) {
    // Rows out of range and the current row are ignored, so selecting the current row again does
    // not post an open edit.
    if (row < 0 || row >= rowCount() || row == currentRow()) return;
    if (dataset_.editing()) dataset_.post();
    // setRecNo is one-based: model row 0 is record 1.
    dataset_.setRecNo(row + 1);
}

void DatasetTableModel::datasetChanged() {
    // Changes caused by setData are repainted by setData itself.
    if (writing_) return;
    const int rows = rowCount();
    // A move of the cursor over the same rows repaints them; anything else shows the view anew (a reset
    // would lose the grid's selection and scroll position on every move).
    if (justScrolled_ && rows == shownRows_ && rows > 0) {
        // The flag is consumed here, so only the first change after a scroll can take the repaint
        // path.
        justScrolled_ = false;
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        return;
    }
    justScrolled_ = false;
    // A change of the row count also lands here: 5 rows become 6 when an insert starts. shownRows_
    // is stored inside the reset so it matches what the view reads next.
    beginResetModel();
    shownRows_ = rows;
    endResetModel();
    // A reset drops the grid's current index, so the current row is reported again for the window
    // to restore it.
    emit currentRowChanged(currentRow());
}

void DatasetTableModel::scrolled() {
    // A scroll moves only the cursor; the data change that follows it can then repaint instead of
    // resetting.
    justScrolled_ = true;
    emit currentRowChanged(currentRow());
}

} // namespace kivo
