/*
 * The team client's main window builds the catalogue tree, the record grid with its navigator and
 * filter bar, the memo view and the attachment grid, and turns clicks, keys and drops into calls
 * on the TeamMain controller, which answers through this window's view methods (caption, panels,
 * progress, questions, memo display). The constructor makes the controller and attachment commands
 * first, then the actions, views, bars and menus, restores the stored layout and creates a 200 ms
 * idle timer that start() sets running. The memo is shown from the current record's MEMO field and
 * written back through memoLeft when it loses focus or the window closes. Controller calls from
 * widgets go through guarded.
 */
#include "client/mainwindow/qt/team_main_window.h"

#include "client/app/format.h"
#include "client/app/layout_store.h"
#include "client/attachments/path_mapper.h"
#include "client/attachments/shell.h"
#include "client/data/qt/dataset_navigator.h"
#include "client/data/qt/status_window.h"
#include "client/filter/filter_commands.h"
#include "client/filter/filter_manager.h"
#include "client/mail/mail_client.h"
#include "client/mail/mail_drop.h"
#include "client/mail/qt/mail_export_window.h"
#include "client/mail/qt/mail_import_window.h"
#include "client/mainwindow/mail_into_record.h"
#include "client/mainwindow/qt/attachment_grid.h"
#include "client/mainwindow/qt/go_offline_window.h"
#include "client/mainwindow/qt/import_window.h"
#include "client/mainwindow/qt/main_window_models.h"
#include "client/mainwindow/qt/mapper_dialog.h"
#include "client/mainwindow/qt/reconciler_window.h"
#include "client/memo/memo_codec.h"
#include "client/memo/memo_editing.h"
#include "client/memo/qt/rich_text_document.h"
#include "client/memo/qt/rtf_editor_window.h"
#include "client/memo/qt/stencil_window.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "client/plugins/kivo_plugin_manager.h"
#include "client/team/dm_team.h"
#include "client/team/qt/password_change_window.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "client/tree/qt/tree_view.h"
#include "common/dataset.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kivo {

namespace {
// Turns a message id into a QString through tr, for titles and labels.
QString q(Msg id) {
    return QString::fromStdString(tr(id));
}

// Milliseconds since the first call: the static timer is started once, on first use, so the first
// call gives about 0 and later values only grow.
std::int64_t steadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Stacks the given toolbars, in order, above the view with no margins or spacing. The widget is
// returned without a parent, so the caller must place it, as the splitters here do.
QWidget* panel(const char* name, std::initializer_list<QToolBar*> bars, QWidget* view) {
    auto* p = new QWidget;
    p->setObjectName(name);
    auto* layout = new QVBoxLayout(p);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolBar* bar : bars)
        layout->addWidget(bar);
    layout->addWidget(view);
    return p;
}

// Settings key for the record grid's comma-separated column widths; whether it holds a value
// decides in restoreLayout whether the columns are fitted on the first catalogue instead.
constexpr const char* recordGridKey = "Software\\KIVO\\2.0\\DBGRecordTC";
} // namespace

TeamMainWindow::TeamMainWindow(LanguageModule& language, SettingsStore& settings, DmTeam& dm,
                               TimerFactory& timers, bool tracing, QWidget* parent)
    : ShellWindow(language, settings, tracing, parent), dm_(dm), timers_(timers),
      converter_(std::make_unique<memo::RichTextDocument>()) {
    // The controller reads its options from the settings and gets this window as its view; the
    // attachment commands are attached only after they are made below.
    controller_ = std::make_unique<TeamMain>(dm_, timers_, *this, *this, TeamMain::readOptions(settings));
    mailClient_ = std::make_unique<MailClient>();
    controller_->setSystemClipboard(&systemClipboard_);
    mapper_ = std::make_unique<KivoMapper>();
    // Before the shell opens a program the user sees the path on its own line, and only a Yes lets
    // it go on.
    shell_ = std::make_unique<DesktopShell>([this](const std::string& path) {
        return ask(kivo::tr(Msg::strrstrConfirmOpenProgram) + "\r\n" + path, false) == Answer::Yes;
    });
    // Needs the mapper and shell made just above, so these three lines keep their order.
    attachmentCommands_ = std::make_unique<AttachmentCommands>(dm_, *mapper_, *shell_, *this, *this, timers_);
    controller_->setAttachmentCommands(attachmentCommands_.get());
    // Actions come first: the views, bars and menus fetch them by object name through action(),
    // which gives nullptr for a name not yet built.
    buildActions();
    buildViews();
    buildToolbars();
    buildMenus();
    buildFilterControls();
    buildAttachmentActions();
    // Attachment settings are read relative to the current directory; closeEvent saves them the
    // same way.
    attachmentCommands_->loadSettings(settings, QDir::currentPath().toStdString());
    progress_ = new QProgressBar(statusBar());
    progress_->setObjectName("ProgressBar");
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(200);
    progress_->hide();
    // Index 0 puts the progress bar before the other status bar widgets; it stays hidden until
    // showProgress asks for it.
    statusBar()->insertWidget(0, progress_);
    labelActions();
    // Needs the splitters and the record grid from buildViews to set their sizes and column
    // widths.
    restoreLayout();
    // The timer is only created here; start() starts it, so the controller gets no idle update
    // before it has started.
    idle_ = new QTimer(this);
    idle_->setInterval(200);
    connect(idle_, &QTimer::timeout, this, &TeamMainWindow::idleUpdate);
}

TeamMainWindow::~TeamMainWindow() {
    // Stops idle updates from reaching the controller while its models and views are being taken
    // apart.
    if (idle_) idle_->stop();
    // The mail windows use the mail client, which goes with the members before the window's children.
    delete mailImport_;
    delete mailExport_;
    // The models listen to the data module's tables: they go before the controller and the module.
    controller_->setAttachmentCommands(nullptr);
    // Each view lets go of its model before the model is deleted, so no view is left pointing at a
    // deleted model.
    records_->setModel(nullptr);
    attachments_->setModel(nullptr);
    tree_->setModel(nullptr);
    delete recordModel_;
    delete attachmentModel_;
    delete treeModel_;
    delete navigator_;
    // Cleared so code reached during the rest of teardown, such as relabel, which returns when
    // recordModel_ is null, sees the models as gone.
    recordModel_ = nullptr;
    attachmentModel_ = nullptr;
    treeModel_ = nullptr;
    // The controller goes here, after the models that listen to the data module, rather than at
    // some point in the members' own destruction order.
    controller_.reset();
}

// Looks an action up by object name; an unknown name gives nullptr.
QAction* TeamMainWindow::action(const char* objectName) const {
    auto it = actions_.find(objectName);
    return it == actions_.end() ? nullptr : it->second;
}

void TeamMainWindow::buildViews() {
    // Tree panel.
    treeBar_ = new QToolBar;
    treeBar_->setObjectName("tbarTreeView");
    treeBar_->setIconSize(QSize(16, 16));
    for (const char* a : {"actNewCategory", "actNewSubCategory", "actExpandAll", "actCollapseAll",
                          "actRecordsOnOff", "actSortBranch"})
        treeBar_->addAction(action(a));
    // The "AF" check box only gets its object name here; no handler is connected to it in this
    // method.
    auto* autoFilter = new QCheckBox("AF", treeBar_);
    autoFilter->setObjectName("cbxAutoFilter");
    treeBar_->addWidget(autoFilter);
    // Printing and refreshing are in the menus and the main toolbar: the panel stays narrow.
    tree_ = new CatalogueTreeView;
    tree_->setObjectName("trvItemTree");
    tree_->setIndentation(19);
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const char* a :
         {"actCutBranch", "actDeleteBranch", "actCopyBranch", "actPasteBranch", "actLoadBranchAsMultiKDB"})
        tree_->addAction(action(a));
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers); // F2 asks the controller first
    tree_->setDragEnabled(true);
    tree_->setAcceptDrops(true);
    tree_->setDragDropMode(QAbstractItemView::DragDrop);
    // Nodes dragged inside the tree go to the controller with the target and drop zone; the
    // keyboard modifiers are not used.
    tree_->setDropHandler([this](TreeNode* dragged, TreeNode* target, DropZone zone, Qt::KeyboardModifiers) {
        guarded([&] { controller_->dropNode(dragged, target, zone); });
    });
    // Accepts only rows dragged from the record grid and returns false for anything else. Ctrl
    // copies, Alt or Shift moves, no modifier hangs the records under the target; Ctrl wins, so
    // Ctrl+Shift copies. The records are the grid's selection, which is empty for fewer than two
    // rows.
    tree_->setForeignDropHandler(
        [this](const QMimeData* dropped, TreeNode* target, Qt::KeyboardModifiers modifiers) {
            if (!dropped->hasFormat(RecordGridModel::recordsMimeType)) return false;
            const auto how = modifiers & Qt::ControlModifier                     ? TeamMain::RecordDrop::Copy
                             : modifiers & (Qt::AltModifier | Qt::ShiftModifier) ? TeamMain::RecordDrop::Move
                                                                                 : TeamMain::RecordDrop::Hang;
            guarded([&] { controller_->dropRecords(target, how, selectedRecords()); });
            return true;
        });
    treeModel_ = new TeamTreeModel(controller_->nodes());
    // A name typed into the tree's editor is handed to the controller rather than written by the
    // model.
    treeModel_->renameHandler = [this](TreeNode* node, const std::string& text) {
        guarded([&] { controller_->renameNode(node, text); });
    };
    // Gives a colour pair for a node, text then background, or nullopt for the default. Record
    // nodes whose value is among the controller's found records are marked first; in the combined
    // view, non-record nodes with catalogue 0 get the frame colours.
    treeModel_->setColorFunction(
        [this](const TreeNode* node) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
            if (!node) return std::nullopt;
            const auto& found = controller_->foundRecords();
            if (isRecordNode(node) && std::find(found.begin(), found.end(),
                                                static_cast<std::int32_t>(node->value())) != found.end())
                return std::pair<std::uint32_t, std::uint32_t>{0x0000FF, 0xE1FFFF};
            if (controller_->combined() && !isRecordNode(node) && kdbOfNode(node) == 0)
                return std::pair<std::uint32_t, std::uint32_t>{command_rules::frameNodeText,
                                                               command_rules::frameNodeBackground};
            return std::nullopt;
        });
    tree_->setModel(treeModel_);
    // Clicking the node that is already selected fires no selection change, so that case is sent
    // to the controller separately.
    connect(treeModel_, &NodeTreeModel::nodeSelected, this, [this] { controller_->treeSelectionChanged(); });
    connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (treeModel_->nodeOf(index) == controller_->nodes().selected())
            guarded([this] { controller_->selectedNodeClicked(); });
    });
    // The filter below handles F2, Ctrl+Up and Ctrl+Down and reports focus to the controller.
    tree_->installEventFilter(this);

    // Record panel.
    Dataset& records = *dm_.tables().cdsRecord;
    recordBar_ = new QToolBar;
    recordBar_->setObjectName("tbarRecords");
    recordBar_->setIconSize(QSize(16, 16));
    recordBar_->addAction(action("tubShowItemRecord"));
    // The navigator works on the record dataset; its insert and delete buttons go to
    // recordInserted and recordDeleted, which act on catalogues instead while the catalogue list
    // is open.
    navigator_ = new DatasetNavigator(records);
    navigator_->setObjectName("DBN_Records");
    navigator_->setIconSize(QSize(16, 16));
    navigator_->onInsert = [this] { guarded([this] { recordInserted(); }); };
    navigator_->onDelete = [this] { guarded([this] { recordDeleted(); }); };
    navigator_->onError = [](const std::exception& e) { errorBox(e.what()); };
    recordBar_->addWidget(navigator_);
    recordBar_->addSeparator();
    for (const char* a : {"actPrevRecord", "actNextRecord", "actPrintGrid", "tubReconcile"})
        recordBar_->addAction(action(a));
    filterBar_ = new QToolBar;
    filterBar_->setObjectName("tbarFilters");
    std::vector<DatasetTableModel::Column> columns;
    for (const char* field : {"KDB_ID", "ID_NR", "TOPIC", "StatusText", "DUEDATE", "NOTEDUEDATE",
                              "CREATIONDATE", "ORIGINATOR", "LASTCHANGEDATE"}) {
        // KDB_ID and ID_NR are the only columns the grid will not let the user edit.
        const bool readOnly = std::string_view(field) == "KDB_ID" || std::string_view(field) == "ID_NR";
        columns.push_back({field, columnTitle(records, field), !readOnly});
    }
    recordModel_ = new RecordGridModel(records, columns);
    // The KDB_ID cell is coloured by the user's rights in that catalogue: in the catalogue list
    // the catalogue number is the row's ID_NR, else its KDB_ID. In the list the text takes the
    // background colour as well, so the number does not show.
    recordModel_->setColorFunction([this](int row, const std::string& field) {
        RecordGridModel::CellColors colors;
        Dataset& rows = *dm_.tables().cdsRecord;
        const bool list = controller_->catalogueListOpen();
        if (field == "KDB_ID") {
            const RowRef r = rows.rowAt(row);
            const int kdb = static_cast<int>(list ? r.value("ID_NR").toInt() : r.value("KDB_ID").toInt());
            colors.background = command_rules::privilegeColor(kdbStates().rightsOf(kdb));
            if (list) colors.text = colors.background;
            return colors;
        }
        // Conflicts are only looked up for records of an open catalogue, never for catalogue list
        // rows; rows are passed 1-based, so grid row 0 is row 1.
        const bool conflict = !list && controller_->recordInConflict(rows.rowAt(row).value("ID").toInt());
        colors.background = command_rules::recordRowColor(row + 1, list, conflict, false);
        return colors;
    });
    records_ = new QTableView;
    records_->setObjectName("DBG_Records");
    records_->setModel(recordModel_);
    records_->setSelectionBehavior(QAbstractItemView::SelectRows);
    records_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    records_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    // Rows are the font's height plus 6 pixels; the attachment grid uses the same rule.
    records_->verticalHeader()->setDefaultSectionSize(records_->fontMetrics().height() + 6);
    records_->verticalHeader()->hide();
    records_->horizontalHeader()->setSectionsClickable(true);
    records_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const char* a :
         {"acEditRecord", "acDelRecord", "acClearRecords", "acCopyRecords", "acPasteRecords", "mniClearField",
          "actLoadMarkedRecordsAsMultiKDB", "tubReconcile", "acRecordsToMail"})
        records_->addAction(action(a));
    records_->setDragEnabled(true);
    records_->setDragDropMode(QAbstractItemView::DragDrop);
    records_->setDefaultDropAction(Qt::CopyAction);
    // The viewport gets drag and drop events, the grid itself gets key presses; both end in
    // eventFilter.
    records_->viewport()->installEventFilter(this);
    records_->installEventFilter(this);
    // Clicking a column title asks the controller to sort by that column's field.
    connect(records_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        guarded([this, section] { controller_->sortByTitle(recordModel_->fieldOf(section)); });
    });
    recordModel_->beforePost = [this](const std::string& field) { controller_->recordEdited(field); };
    // The model's current row moves the grid's selection; the next connection moves the model when
    // the user moves in the grid. The row comparison there and the early return in
    // gridCurrentChanged stop the two from feeding each other.
    connect(recordModel_, &DatasetTableModel::currentRowChanged, this, &TeamMainWindow::gridCurrentChanged);
    connect(records_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && current.row() != recordModel_->currentRow())
                    guarded([this, current] { recordModel_->moveTo(current.row()); });
            });
    connect(records_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // In the catalogue list, a double click on a cell that cannot be edited opens the
        // catalogue; editable cells start editing instead.
        if (controller_->catalogueListOpen() && !(recordModel_->flags(index) & Qt::ItemIsEditable))
            gridActivated();
    });
    connect(recordModel_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                // Only a single-cell change counts as a posted edit; a change over a range of
                // cells is not reported to the controller.
                if (from == to && from.isValid())
                    guarded(
                        [this, from] { controller_->recordPosted(recordModel_->fieldOf(from.column())); });
            });

    // Memo and attachments.
    memo_ = new QTextEdit;
    memo_->setObjectName("RxDBRichEdit_Memo");
    // Read-only until showMemo sets it from the controller's memoEditable.
    memo_->setReadOnly(true);
    memo_->installEventFilter(this);
    memo_->viewport()->installEventFilter(this);
    Dataset& attachmentTable = dm_.attachmentTable();
    std::vector<DatasetTableModel::Column> attachmentColumns;
    for (const char* field : {"AMPEL", "MEMO", "FILENAME", "NOTE", "FILEPATH", "ID_NR", "UNCNAME"})
        attachmentColumns.push_back(
            {field, columnTitle(attachmentTable, field), std::string_view(field) != "ID_NR"});
    attachmentModel_ = new AttachmentGridModel(attachmentTable, attachmentColumns);
    attachmentModel_->catalogueList = [this] { return controller_->catalogueListOpen(); };
    attachmentGrid_ = new AttachmentGrid(attachmentModel_, *attachmentCommands_);
    attachments_ = attachmentGrid_;
    attachments_->verticalHeader()->setDefaultSectionSize(attachments_->fontMetrics().height() + 6);
    attachments_->verticalHeader()->hide();
    attachments_->setWordWrap(false);
    attachments_->horizontalHeader()->setStretchLastSection(true);
    // Fixed widths for the first six columns; the last column stretches to fill the rest.
    for (auto [column, width] : {std::pair{0, 22}, {1, 22}, {2, 150}, {3, 150}, {4, 190}, {5, 40}})
        attachments_->setColumnWidth(column, width);
    // The attachment grid asks the controller for the current record's privilege whenever it needs
    // it.
    attachmentGrid_->accessLevel = [this] { return controller_->recordPrivilege(); };
    attachmentGrid_->editMemo = [this] { editAttachmentMemo(); };
    // The same attachmentDrop serves both the check during a drag (false) and the drop itself
    // (true).
    attachmentGrid_->acceptsInternal = [this](const QMimeData& mime, QObject* source) {
        return attachmentDrop(mime, source, false);
    };
    attachmentGrid_->internalDrop = [this](const QMimeData& mime, QObject* source) {
        return attachmentDrop(mime, source, true);
    };

    auto* memoPanel = panel("pnlEdit_Memo", {}, memo_);
    editSplit_ = new QSplitter(Qt::Horizontal);
    editSplit_->setObjectName("pnlDSEdit");
    editSplit_->addWidget(memoPanel);
    editSplit_->addWidget(attachments_);
    // Matches the 62-pixel floor restoreLayout keeps for this panel's height.
    editSplit_->setMinimumHeight(62);
    listSplit_ = new QSplitter(Qt::Horizontal);
    listSplit_->setObjectName("pnlViews");
    listSplit_->addWidget(panel("pnlTreeView", {treeBar_}, tree_));
    listSplit_->addWidget(panel("pnlListView", {recordBar_, filterBar_}, records_));
    // The record list gets twice the tree's share of any extra width.
    listSplit_->setStretchFactor(1, 2);
    vertical_ = new QSplitter(Qt::Vertical);
    vertical_->setObjectName("pnlMain");
    vertical_->addWidget(editSplit_);
    vertical_->addWidget(listSplit_);
    // The tree and record area gets three times the memo area's share of any extra height.
    vertical_->setStretchFactor(1, 3);
    setCentralWidget(vertical_);
}

void TeamMainWindow::relabel() {
    ShellWindow::relabel();
    labelActions();
    if (navigator_) navigator_->relabel();
    // Menu titles are translated again from the message ids kept in menuLabels_.
    for (auto& [m, text] : menuLabels_)
        m->setTitle(q(text));
    // A relabel before the controller and record model exist stops after the actions, navigator
    // and menus.
    if (!controller_ || !recordModel_) return;
    // Both grids rebuild their column titles from each column's field, in the active language.
    for (auto [model, table] :
         {std::pair{static_cast<DatasetTableModel*>(recordModel_), dm_.tables().cdsRecord.get()},
          {attachmentModel_, &dm_.attachmentTable()}}) {
        std::vector<QString> titles;
        for (int c = 0; c < model->columnCount(); ++c)
            titles.push_back(columnTitle(*table, model->fieldOf(c)));
        model->setTitles(titles);
    }
    if (attachmentCommands_) attachmentCommands_->relabel();
    labelMailActions();
    // The controller relabels, then runs an idle update so texts it keeps refreshed appear at
    // once, before the command states are shown.
    guarded([this] {
        controller_->relabel();
        controller_->idleUpdate(steadyMs());
    });
    showCommands(controller_->commands());
}

// ------------------------------------------------------------------ start and idle

// A grid column's title: the field's label in the active language (English where it has none), else
// its name.
QString TeamMainWindow::columnTitle(const Dataset& table, const std::string& field) {
    const int index = table.fieldIndex(field);
    const Language active = languageModule().language();
    // Only German asks for the "de" label; every other language asks for "en".
    const char* code = active == Language::German ? "de" : "en";
    const std::string label = table.displayLabel(index, code);
    return QString::fromStdString(
        label == field && active == Language::Greek ? table.displayLabel(index, "en") : label);
}

// Without a stored layout the record grid's columns fit what they show, and the title takes the width
// that is left.
void TeamMainWindow::fitRecordColumns() {
    constexpr int widest = 160; // a long note is elided rather than pushing the title out of sight
    int used = 0;
    int titleColumn = -1;
    // Each column except TOPIC fits its contents, capped at 160, and the widths are summed.
    // Example: columns of 80, 160 and 100 make 340; a 1000-pixel grid with a 1-pixel frame and a
    // 17-pixel scroll bar has 981 room, so the title gets 641.
    for (int c = 0; c < recordModel_->columnCount(); ++c) {
        if (recordModel_->fieldOf(c) == "TOPIC") {
            titleColumn = c;
            continue;
        }
        records_->resizeColumnToContents(c);
        records_->setColumnWidth(c, std::min(records_->columnWidth(c), widest));
        used += records_->columnWidth(c);
    }
    // Without a TOPIC column the fitted widths stay as they are.
    if (titleColumn < 0) return;
    constexpr int narrowestTitle = 160;
    // The scroll bar may not be shown yet while the rows are still coming in.
    const int room = records_->width() - 2 * records_->frameWidth() -
                     records_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int left = room - used;
    // The title keeps at least 160 pixels even when the other columns leave less, which then
    // scrolls sideways.
    records_->setColumnWidth(titleColumn, std::max(left, narrowestTitle));
}

// The first catalogue shown fits the columns (the catalogue list's rows say little about them): when it
// is opened from the list, or else at the next idle update.
void TeamMainWindow::fitColumnsOnFirstCatalogue() {
    // Waits until the grid is visible, has rows and shows a catalogue rather than the list;
    // fitColumns_ is set only when no widths were stored, and clearing it makes this happen once.
    if (!fitColumns_ || !records_->isVisible() || recordModel_->rowCount() == 0 ||
        controller_->catalogueListOpen())
        return;
    fitRecordColumns();
    fitColumns_ = false;
}

void TeamMainWindow::start() {
    // Plug-ins are set up from the default folders only if that has not been done already.
    if (!pluginsSetUp_) setupPlugIns(defaultPluginFolders(settings()));
    guarded([this] { controller_->start(); });
    // Starts with no marked rows, then moves the grid to the model's current row.
    records_->selectionModel()->clearSelection();
    gridCurrentChanged(recordModel_->currentRow());
    // One update at once, so the commands are right before the first timer tick 200 ms later.
    idleUpdate();
    idle_->start();
}

void TeamMainWindow::idleUpdate() {
    fitColumnsOnFirstCatalogue();
    guarded([this] {
        // Focus and unsaved memo state are handed over before the controller's idle update, which
        // works from them.
        controller_->setTreeFocused(tree_->hasFocus());
        controller_->setMemoFocusedAndModified(memo_->hasFocus() && memo_->document()->isModified());
        controller_->idleUpdate(steadyMs());
    });
}

// ------------------------------------------------------------------ TeamMainView

void TeamMainWindow::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void TeamMainWindow::setCataloguePanel(const std::string& text) {
    // The given text goes to status panel 0, while the catalogue label shows the controller's
    // catalogue name rather than that text.
    statusLine().setPanelText(0, text);
    catalogueLabel_->setText(QString::fromStdString(controller_->catalogueName()));
}

void TeamMainWindow::setAttachmentCount(const std::string& text) {
    attachmentCount_->setText(QString::fromStdString(text));
}

void TeamMainWindow::showProgress(bool visible, int maximum, int position) {
    progress_->setVisible(visible);
    // The maximum is kept at 1 or more, since a QProgressBar with a zero range shows a busy
    // indicator, and the value is clamped into range. Example: maximum 0 and position 5 give a
    // range of 0 to 1 with value 1.
    progress_->setMaximum(std::max(1, maximum));
    progress_->setValue(std::clamp(position, 0, std::max(1, maximum)));
}

void TeamMainWindow::setBusy(bool busy) {
    if (busy) {
        // Calls nest: only the first busy call sets the wait cursor and only the matching last
        // release restores it. Example: busy, busy, not busy leaves the wait cursor up; a release
        // at zero does nothing.
        if (busy_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busy_ > 0 && --busy_ == 0) {
        QApplication::restoreOverrideCursor();
    }
}

void TeamMainWindow::showMessage(const std::string& title, const std::string& text) {
    QMessageBox::information(this, QString::fromStdString(title), QString::fromStdString(text));
}

std::string TeamMainWindow::askCatalogueName(const std::string& proposal) {
    // When set, answerCatalogueName replaces the dialog.
    if (answerCatalogueName) return answerCatalogueName(proposal);
    QInputDialog dialog(this);
    dialog.setObjectName("frmKDBNameDlg");
    dialog.setWindowTitle(q(Msg::strrstrKdbNameDlgCaption));
    dialog.setLabelText(q(Msg::strrstrKdbNameLabel));
    dialog.setTextValue(QString::fromStdString(proposal));
    // Cancelling gives an empty name; an accepted name is trimmed of surrounding spaces.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.textValue().trimmed().toStdString();
}

std::vector<std::int32_t> TeamMainWindow::selectedRecords() {
    const QModelIndexList rows = records_->selectionModel()->selectedRows();
    // Fewer than two selected rows give an empty list.
    if (rows.size() < 2) return {};
    std::vector<std::int32_t> ids;
    Dataset& records = *dm_.tables().cdsRecord;
    for (const QModelIndex& index : rows)
        if (index.row() < records.recordCount())
            ids.push_back(static_cast<std::int32_t>(records.rowAt(index.row()).value("ID").toInt()));
    return ids;
}

void TeamMainWindow::clearRecordSelection() {
    if (records_ && records_->selectionModel()) records_->selectionModel()->clearSelection();
}

void TeamMainWindow::setDeleteAllowed(bool allowed) {
    // In the catalogue list the delete button stays visible whatever is passed, since it deletes
    // catalogues there.
    if (QAction* a = navigator_->action("nbDelete"))
        a->setVisible(allowed || controller_->catalogueListOpen());
}

void TeamMainWindow::showMemo() {
    // Leaves the memo alone while the user is editing it with unsaved changes, so a refresh does
    // not wipe the typing.
    if (memo_->hasFocus() && memo_->document()->isModified()) return;
    // showingMemo_ keeps memoLeft from treating the text set here as a user edit.
    showingMemo_ = true;
    Dataset& records = *dm_.tables().cdsRecord;
    const std::string text = records.active() && !records.isEmpty()
                                 ? memo::decode(records.value("MEMO").toString())
                                 : std::string();
    // memoRich_ decides how memoLeft writes the memo back: as RTF through the converter, or as
    // plain text.
    memoRich_ = memo::isRichText(text);
    if (memoRich_) {
        try {
            converter_->toQt(memo::readRtf(text), *memo_->document());
        } catch (const std::exception&) {
            memo::showPlainText(*memo_, QString::fromStdString(text));
        }
    } else {
        memo::showPlainText(*memo_, QString::fromStdString(text));
    }
    // Cleared so the text just shown does not count as a change.
    memo_->document()->setModified(false);
    memo_->setReadOnly(!controller_->memoEditable());
    showingMemo_ = false;
}

// ------------------------------------------------------------------ questions

Answer TeamMainWindow::ask(const std::string& text, bool withCancel) {
    // Questions without their own title take the window's title.
    return askTitled(windowTitle().toStdString(), text, withCancel);
}

Answer TeamMainWindow::askTitled(const std::string& title, const std::string& text, bool withCancel) {
    // When set, answerQuestion replaces the message box.
    if (answerQuestion) return answerQuestion(title, text, withCancel);
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) buttons |= QMessageBox::Cancel;
    const auto answer = QMessageBox::question(this, QString::fromStdString(title),
                                              QString::fromStdString(text).replace("\r\n", "\n"), buttons);
    if (answer == QMessageBox::Yes) return Answer::Yes;
    if (answer == QMessageBox::No) return Answer::No;
    // Any answer that is neither Yes nor No, such as Cancel or closing the box, counts as Cancel.
    return Answer::Cancel;
}

// ------------------------------------------------------------------ records and memo

void TeamMainWindow::gridCurrentChanged(int row) {
    // A negative row means no current record and changes nothing.
    if (row < 0) return;
    const QModelIndex current = records_->currentIndex();
    // Returns when the grid is already on that row, which also ends the round trip through the
    // grid's currentRowChanged handler.
    if (current.isValid() && current.row() == row) return;
    // Keeps the column the cursor was in, or column 0 when there was none.
    const QModelIndex target = recordModel_->index(row, std::max(0, current.column()));
    // The current row stays marked.
    records_->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    records_->scrollTo(target);
}

void TeamMainWindow::gridActivated() {
    guarded([this] {
        // Opens the chosen catalogue only while the catalogue list is showing.
        if (controller_->catalogueListOpen()) controller_->openFromList();
    });
    // The first catalogue opened from the list gets its columns fitted here.
    fitColumnsOnFirstCatalogue();
}

void TeamMainWindow::recordInserted() {
    // In the catalogue list, inserting creates a catalogue instead of a record.
    if (controller_->catalogueListOpen()) return controller_->createCatalogue();
    // A result of 0 from newRecord means no record was made and nothing is edited.
    if (controller_->newRecord() == 0) return;
    const int row = recordModel_->currentRow();
    // The new record's TOPIC cell is made current and opened for typing.
    records_->setCurrentIndex(recordModel_->index(row, recordModel_->columnOf("TOPIC")));
    records_->setFocus();
    records_->edit(records_->currentIndex());
}

void TeamMainWindow::recordDeleted() {
    // In the catalogue list, deleting removes a catalogue; otherwise the selected records go, an
    // empty list for fewer than two rows.
    if (controller_->catalogueListOpen()) return controller_->deleteCatalogue();
    controller_->deleteRecords(selectedRecords());
}

void TeamMainWindow::editCurrentCell() {
    records_->setFocus();
    if (records_->currentIndex().isValid()) records_->edit(records_->currentIndex());
}

void TeamMainWindow::startRename(TreeNode* node) {
    // Makes the node's row current before opening its editor, so the editor opens on that node.
    const QModelIndex index = treeModel_->indexOf(node);
    tree_->setCurrentIndex(index);
    tree_->edit(index);
}

void TeamMainWindow::memoLeft() {
    // Nothing is written while showMemo fills the view, or when the text was not changed.
    if (showingMemo_ || !memo_->document()->isModified()) return;
    const std::string text = memoRich_ ? memo::writeRtf(converter_->fromQt(*memo_->document()))
                                       : memo_->toPlainText().toStdString();
    // The text is handed to the controller, which decides what to do with it.
    guarded([this, &text] { controller_->memoEdited(text); });
    // Cleared after handing the text over, so a later call does not send the same text again.
    memo_->document()->setModified(false);
}

void TeamMainWindow::editMemo() {
    Dataset& records = *dm_.tables().cdsRecord;
    // Does nothing without an open, non-empty record set.
    if (!records.active() || records.isEmpty()) return;
    records.checkBrowseMode();
    RtfEditorWindow editor(this);
    // The controller is told the memo editor is open for as long as it runs; the flag is reset
    // even when editing fails, as the error is caught.
    controller_->setMemoEditorShowing(true);
    try {
        memo_editing::editRecordMemo(records, controller_->recordPrivilege(), editor);
    } catch (const std::exception& e) {
        errorBox(e.what());
    }
    controller_->setMemoEditorShowing(false);
    // The memo view is refreshed from the record afterwards, then the controller checks for
    // pending changes.
    showMemo();
    controller_->pendingChanges();
}

bool TeamMainWindow::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // Drags over the middle status panel go to the filter panel; when it takes the event, nobody
    // else sees it.
    if (watched->objectName() == "StatusPanelMiddle" &&
        (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) &&
        filterPanelDragEvent(event))
        return true;
    // Focus on an editable memo loads the stencil only when the memo is empty; the stencil counts
    // as unchanged until the user types.
    if (watched == memo_ && event->type() == QEvent::FocusIn && controller_->memoEditable()) {
        // An empty memo starts from the catalogue's stencil.
        if (memo_->document()->isEmpty()) {
            const std::string stencil = dm_.newRecordMemoText();
            showingMemo_ = true;
            memoRich_ = memo::isRichText(stencil);
            if (memoRich_)
                converter_->toQt(memo::readRtf(stencil), *memo_->document());
            else
                memo::showPlainText(*memo_, QString::fromStdString(stencil));
            memo_->document()->setModified(false);
            showingMemo_ = false;
        }
    } else if (watched == memo_ && event->type() == QEvent::FocusOut) {
        // Leaving the memo writes back any change.
        memoLeft();
    } else if (watched == memo_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // A double click opens the full memo editor and is consumed.
        editMemo();
        return true;
    } else if (watched == records_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // In the catalogue list, Enter opens the current catalogue.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            controller_->catalogueListOpen()) {
            gridActivated();
            return true;
        }
        // The keypad flag is dropped, so keypad Delete and Insert count as plain keys.
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
            guarded([this] { recordDeleted(); });
            return true;
        }
        if (key->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
            guarded([this] { recordInserted(); });
            return true;
        }
        // Ctrl+Insert or Ctrl+C copies; Shift+Insert or Ctrl+V pastes.
        const bool copy = (key->key() == Qt::Key_Insert && mods == Qt::ControlModifier) ||
                          (key->key() == Qt::Key_C && mods == Qt::ControlModifier);
        const bool paste = (key->key() == Qt::Key_Insert && mods == Qt::ShiftModifier) ||
                           (key->key() == Qt::Key_V && mods == Qt::ControlModifier);
        if (copy || paste) {
            guarded([this, copy] {
                if (copy)
                    controller_->copyRecords(selectedRecords());
                else
                    controller_->pasteRecords();
            });
            return true;
        }
        // Typing "q" or "." in the grid without read-write rights only shows a warning; the key is
        // consumed.
        if ((key->text() == "q" || key->text() == ".") &&
            controller_->recordPrivilege() < privilege::readWrite) {
            statusWarning(kivo::tr(Msg::strrstrUnsufficentRightsForAction));
            return true;
        }
    } else if (watched == tree_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        bool handled = true;
        // F2 opens the editor only when the controller allows renaming the selected node.
        if (key->key() == Qt::Key_F2 && mods == Qt::NoModifier) {
            guarded([this] {
                if (controller_->mayRename(controller_->nodes().selected()))
                    tree_->edit(tree_->currentIndex());
            });
        } else if (key->key() == Qt::Key_Up && mods == Qt::ControlModifier) {
            guarded([this] { controller_->moveNodeUp(); });
        } else if (key->key() == Qt::Key_Down && mods == Qt::ControlModifier) {
            guarded([this] { controller_->moveNodeDown(); });
        } else {
            // Other keys go on to the base class.
            handled = false;
        }
        if (handled) return true;
    } else if (watched == records_->viewport() &&
               (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        // Tab-separated text dropped on the grid becomes records.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const QMimeData* mime = drag->mimeData();
        // URLs count as possible mails, since a dropped .eml file arrives as a URL.
        const bool mails = mime->hasFormat("message/rfc822") || mime->hasUrls();
        // Accepts text and mails, but not rows from the grid itself and not in the catalogue list.
        if ((mime->hasText() || mails) && !mime->hasFormat(RecordGridModel::recordsMimeType) &&
            !controller_->catalogueListOpen()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (watched == records_->viewport() && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasFormat(RecordGridModel::recordsMimeType)) {
            // Rows dragged from the grid are refused here.
            drop->ignore(); // rows go onto the tree, not onto the grid
            return true;
        }
        // Mails (dropped from a mail program, or as .eml files) go through the mail client.
        const DropData dropped = dropDataFrom(*drop->mimeData());
        std::vector<std::string> mails = dropped.mails;
        // Mails read from dropped files are added after the mails dropped directly.
        for (std::string& mail : mail_drop::readMailFiles(dropped.files))
            mails.push_back(std::move(mail));
        if (!mails.empty()) {
            // Ctrl at the drop makes the mails go in directly.
            const bool direct = (drop->modifiers() & Qt::ControlModifier) != 0;
            // Questions and pickers come after the drop has ended, not inside the program the mail came from.
            QTimer::singleShot(0, this, [this, mails = std::move(mails), direct] {
                guarded([this, &mails, direct] { dropMails(mails, direct); });
            });
            drop->acceptProposedAction();
            return true;
        }
        if (drop->mimeData()->hasText()) {
            // In the catalogue list the text is not imported and a warning is shown, but the drop
            // is still accepted.
            if (controller_->catalogueListOpen()) {
                statusWarning(kivo::tr(Msg::strrstrFunctionNotAllowedInContext));
            } else {
                std::vector<std::string> lines;
                // Empty lines are skipped; each remaining line is one row of tab-separated cells.
                for (QString line : drop->mimeData()->text().split('\n', Qt::SkipEmptyParts)) {
                    // Only the line end goes: a leading tab is an empty first cell.
                    if (line.endsWith('\r')) line.chop(1);
                    lines.push_back(line.toStdString());
                }
                guarded([this, &lines] { dm_.importTabText(lines); });
                // The controller looks for pending changes after the import.
                controller_->pendingChanges();
            }
            drop->acceptProposedAction();
            return true;
        }
    } else if (watched == tree_ && event->type() == QEvent::FocusIn) {
        // Tree focus is reported at once rather than waiting for the next idle update.
        controller_->setTreeFocused(true);
    }
    return ShellWindow::eventFilter(watched, event);
}

// ------------------------------------------------------------------ layout and closing

void TeamMainWindow::saveLayout() {
    SettingsStore& store = settings();
    // Window placement and panel bounds are stored under the same names restoreLayout reads.
    layout::saveWindowPos(store, "MainWin", placementOf(*this));
    auto bounds = [](QWidget* w) {
        const QRect r = w->geometry();
        // Right and bottom are stored one past the last pixel. Example: a panel at left 0 that is
        // 300 wide has right() 299 and is stored with right 300.
        return PanelBounds{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    };
    layout::savePanelPos(store, "pnlDSEdit", bounds(editSplit_));
    layout::savePanelPos(store, "pnlMemo", bounds(editSplit_->widget(0)));
    layout::savePanelPos(store, "pnlTree", bounds(listSplit_->widget(0)));
    layout::savePanelPos(store, "pnlList", bounds(listSplit_->widget(1)));
    QStringList widths;
    // Widths are stored in column order as one comma-separated string.
    for (int i = 0; i < recordModel_->columnCount(); ++i)
        widths << QString::number(records_->columnWidth(i));
    store.writeString(recordGridKey, "Widths", widths.join(',').toStdString());
    store.sync();
}

void TeamMainWindow::restoreLayout(bool defaults) {
    SettingsStore& store = settings();
    // With defaults set every name is read under the "Default\\" prefix.
    const std::string prefix = defaults ? "Default\\" : "";
    if (auto placement = layout::restoreWindowPos(store, prefix + "MainWin")) {
        applyPlacement(*this, *placement);
    } else if (const QScreen* shown = screen()) {
        // A first start takes most of the screen, centred.
        const QRect free = shown->availableGeometry();
        // Example: a free area of 1920 by 1040 gives a 1536 by 832 window centred in it.
        const QSize size(free.width() * 4 / 5, free.height() * 4 / 5);
        setGeometry(QRect(free.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
    const auto edit = layout::restorePanelPos(store, prefix + "pnlDSEdit");
    const auto memo = layout::restorePanelPos(store, prefix + "pnlMemo");
    const auto tree = layout::restorePanelPos(store, prefix + "pnlTree");
    const auto list = layout::restorePanelPos(store, prefix + "pnlList");
    if (edit && tree) {
        // The memo area keeps at least 62 pixels and the list area at least 100, taken from the
        // stored tree panel's height.
        const int editHeight = std::max(62, edit->bottom - edit->top);
        vertical_->setSizes({editHeight, std::max(100, tree->bottom - tree->top)});
    } else {
        vertical_->setSizes({160, 400});
    }
    if (memo && edit)
        editSplit_->setSizes({memo->right - memo->left, std::max(0, edit->right - memo->right)});
    if (tree && list)
        listSplit_->setSizes({tree->right - tree->left, list->right - list->left});
    else
        listSplit_->setSizes({300, 600});
    // Without stored widths the columns are fitted on the first catalogue shown.
    fitColumns_ = !store.hasValue(recordGridKey, "Widths");
    if (fitColumns_) return;
    const QStringList widths =
        QString::fromStdString(store.readString(recordGridKey, "Widths")).split(',', Qt::SkipEmptyParts);
    for (int i = 0; i < widths.size() && i < recordModel_->columnCount(); ++i)
        if (const int w = widths[i].toInt(); w > 0) records_->setColumnWidth(i, w);
}

void TeamMainWindow::closeEvent(QCloseEvent* event) {
    // An unsaved memo is handed to the controller first, so its close check sees the change.
    memoLeft();
    bool mayClose = true;
    guarded([this, &mayClose] { mayClose = controller_->closeRequest(false); });
    // The controller may refuse, for example after a Cancel; the window then stays open.
    if (!mayClose) {
        event->ignore();
        return;
    }
    // Only after the controller agrees are idle updates stopped and the layout and attachment
    // settings saved.
    idle_->stop();
    saveLayout();
    attachmentCommands_->saveSettings(settings(), QDir::currentPath().toStdString());
    ShellWindow::closeEvent(event);
}

void TeamMainWindow::showReconciler(Reconciler& model) {
    // The window lives on the stack, only for this call; when set, answerReconciler gets it
    // instead of the modal exec.
    ReconcilerWindow window(model, dm_, this);
    if (answerReconciler)
        answerReconciler(window);
    else
        window.exec();
}

void TeamMainWindow::showGoOffline(GoOffline& model) {
    GoOfflineWindow dialog(model, this);
    // Gives the ID_NR of the record with the given ID, or 0 when no such record is found.
    dialog.catalogueOfRecord = [this](std::int64_t recordId) {
        Dataset& records = *dm_.tables().cdsRecord;
        if (!records.locate("ID", {Value(recordId)})) return 0;
        return static_cast<int>(records.value("ID_NR").toInt());
    };
    // When set, answerGoOffline gets the dialog instead of the modal exec.
    if (answerGoOffline)
        answerGoOffline(dialog);
    else
        dialog.exec();
}

} // namespace kivo
