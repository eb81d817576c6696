/*
 * Edits the path mapper's rule table in a three-column grid: original folder, the folder to map it
 * to, and options. The table travels as a flat list of strings read column after column, so
 * setTable spreads it over rows and table() gathers it back in the same order. Row 0 is a fixed
 * header row that cannot be edited. Toolbar actions insert and delete rows, and load or save the
 * table through KivoMapper's mapping-file functions, reporting any failure as a status warning.
 * Whenever the dialog ends, accepted or not, the grid's table is stored in the settings through a
 * KivoMapper.
 */
#include "client/mainwindow/qt/mapper_dialog.h"

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/qt/desktop_look.h"
#include "client/attachments/path_mapper.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kivo {
namespace {

QString q(Msg m) {
    return QString::fromStdString(tr(m));
}

// Columns 0 and 1: a folder typed or picked.
class FolderCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The editor is a line edit with a picker button beside it; a picked folder replaces the text
    // only when the folder dialog was not cancelled.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QWidget(parent);
        box->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* edit = new QLineEdit(box);
        // setEditorData and setModelData find the line edit by this object name, so the name must
        // stay in step with them.
        edit->setObjectName("pathEdit");
        auto* pick = new QToolButton(box);
        pick->setText(QStringLiteral("…"));
        row->addWidget(edit);
        row->addWidget(pick);
        // Focus goes to the line edit so that typing starts there at once.
        box->setFocusProxy(edit);
        QObject::connect(pick, &QToolButton::clicked, box, [edit, box] {
            const QString folder = QFileDialog::getExistingDirectory(box, QString(), edit->text());
            if (!folder.isEmpty()) edit->setText(folder);
        });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        editor->findChild<QLineEdit*>("pathEdit")->setText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, editor->findChild<QLineEdit*>("pathEdit")->text());
    }
};

// Column 2: the two options as a check list; the cell holds the checked ones joined by "; ".
class OptionsCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Creates one checkable entry per mapper option, all unchecked; setEditorData then checks them
    // from the cell text.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* list = new QListWidget(parent);
        for (std::string_view option :
             {KivoMapper::optionMapBeforeSearch, KivoMapper::optionTruncSubdirectories}) {
            auto* item = new QListWidgetItem(
                QString::fromLatin1(option.data(), static_cast<int>(option.size())), list);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        // Tall enough to show both rows, since the editor is later stretched to at least this
        // height.
        list->setMinimumHeight(list->sizeHintForRow(0) * 2 + 4);
        return list;
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        QRect r = option.rect;
        // The editor grows downward past the cell to its minimum height rather than being squeezed
        // into the row.
        r.setHeight(std::max(r.height(), editor->minimumHeight()));
        editor->setGeometry(r);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* list = static_cast<QListWidget*>(editor);
        const QString cell = index.data(Qt::EditRole).toString();
        // An option counts as checked when its text appears anywhere in the cell, so the joined
        // form written by setModelData reads back the same.
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(cell.contains(list->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* list = static_cast<QListWidget*>(editor);
        QStringList checked;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) checked << list->item(i)->text();
        // With both options checked the cell holds the two option texts joined by "; "; with none
        // checked it is empty.
        model->setData(index, checked.join(QStringLiteral("; ")));
    }
};

} // namespace

MapperDialog::MapperDialog(std::vector<std::string> table, SettingsStore& settings, QWidget* parent)
    : QDialog(parent), grid_(new QTableWidget(this)), settings_(settings) {
    setObjectName("frmMapDir");
    setWindowTitle(q(Msg::strrstrMapperCaption));
    auto* bar = new QToolBar(this);
    // Each toolbar action gets an object name, a theme icon, and the translated hint as both its
    // text and its tooltip.
    auto add = [this, bar](const char* name, const char* icon, Msg hint, auto run) {
        QAction* a = bar->addAction(themeIcon(icon), q(hint), this, run);
        a->setObjectName(name);
        a->setToolTip(q(hint));
    };
    add("tubInsert", "list-add", Msg::strrstrMapperInsertRow, [this] { insertRow(); });
    add("tubDelete", "list-remove", Msg::strrstrMapperDeleteRow, [this] { deleteRow(); });
    add("tubLoadFromFile", "document-open", Msg::strrstrMapperLoad, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, QString(), QString(), QStringLiteral("KIVO! MapingTable (*.IMT *.imt);;all files (*)"));
        if (!file.isEmpty()) loadFrom(file.toStdString());
    });
    add("tubSaveToFile", "document-save", Msg::strrstrMapperSave, [this] {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(
            {QStringLiteral("KIVO! MapTable (*.IMT *.imt)"), QStringLiteral("all Files (*)")});
        // A typed name without an extension gets .IMT appended.
        dialog.setDefaultSuffix(QStringLiteral("IMT"));
        // The table is saved only when the dialog is confirmed with a file chosen.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            saveTo(dialog.selectedFiles().first().toStdString());
    });
    grid_->setObjectName("strgrMapper");
    grid_->setColumnCount(3);
    grid_->setColumnWidth(0, 300);
    grid_->setColumnWidth(1, 300);
    grid_->setColumnWidth(2, 229);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->hide();
    // Both folder columns share one delegate class; column 2 gets the options checklist.
    grid_->setItemDelegateForColumn(0, new FolderCellDelegate(grid_));
    grid_->setItemDelegateForColumn(1, new FolderCellDelegate(grid_));
    grid_->setItemDelegateForColumn(2, new OptionsCellDelegate(grid_));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(grid_);
    resize(860, 320);
    // Filling the grid is the last step, run after the columns and delegates exist.
    setTable(table);
}

void MapperDialog::setTable(const std::vector<std::string>& table) {
    std::vector<std::string> shown = table;
    // Fewer than three strings cannot fill even the header row, so a default header row is shown
    // instead.
    if (shown.size() < 3) shown = {" original path", " map original path to", " options to use"};
    // The row count is the string count divided by three, rounded up: 7 strings give 3 rows, and
    // the last two cells stay empty.
    const int rows = static_cast<int>((shown.size() + 2) / 3);
    grid_->clearContents();
    grid_->setRowCount(rows);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < rows; ++r) {
            // The strings are laid out column by column: with 3 rows, string 4 lands in column 1,
            // row 1.
            const std::size_t at = static_cast<std::size_t>(c * rows + r);
            auto* item =
                new QTableWidgetItem(at < shown.size() ? QString::fromStdString(shown[at]) : QString());
            // Row 0 is the header row: enabled but neither selectable nor editable, and painted in
            // the button colour.
            if (r == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
            }
            grid_->setItem(r, c, item);
        }
}

std::vector<std::string> MapperDialog::table() const {
    std::vector<std::string> out;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < grid_->rowCount(); ++r) {
            const QTableWidgetItem* item = grid_->item(r, c);
            // Cells that were never set come back as empty strings, so the result always holds
            // three strings per row.
            out.push_back(item ? item->text().toStdString() : std::string());
        }
    return out;
}

void MapperDialog::insertRow() {
    // A new row goes below the current one, but never above row 1, so the header stays on top;
    // with no current row (-1) it goes in at row 1.
    const int at = std::max(1, grid_->currentRow() + 1);
    grid_->insertRow(at);
    grid_->setItem(at, 0, new QTableWidgetItem(QStringLiteral("ORIGINAL PATH")));
    grid_->setItem(at, 1, new QTableWidgetItem(QStringLiteral("MAPPED TO PATH")));
    // The folder columns get placeholder texts and the options cell starts empty.
    grid_->setItem(at, 2, new QTableWidgetItem(QString()));
    grid_->setCurrentCell(at, 0);
}

void MapperDialog::deleteRow() {
    const int at = grid_->currentRow();
    // The header row and a grid's last remaining row are never removed; with no current row (-1)
    // nothing happens.
    if (grid_->rowCount() > 1 && at > 0) grid_->removeRow(at);
}

// When reading the file throws, setTable is never reached, so the grid stays as it was and the
// message becomes a status warning.
bool MapperDialog::loadFrom(const std::string& path) {
    try {
        setTable(KivoMapper::readMappingFile(path));
        return true;
    } catch (const std::exception& e) {
        statusWarning(e.what());
        return false;
    }
}

bool MapperDialog::saveTo(const std::string& path) const {
    try {
        KivoMapper::writeMappingFile(path, table());
        return true;
    } catch (const std::exception& e) {
        statusWarning(e.what());
        return false;
    }
}

// This runs for accept and reject alike, so the table as shown is written to the settings through
// a fresh KivoMapper before the dialog closes.
void MapperDialog::done(int result) {
    KivoMapper copy;
    copy.assign(table());
    copy.saveToSettings(settings_);
    QDialog::done(result);
}

} // namespace kivo
