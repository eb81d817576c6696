// The team window's commands: its actions, menus and toolbars, and how they follow the enabling rules.
#include "client/app/about_text.h"
#include "client/app/exception_monitor.h"
#include "client/app/qt/desktop_look.h"
#include "client/app/qt/help_window.h"
#include "client/data/qt/dataset_navigator.h"
#include "client/data/qt/status_window.h"
#include "client/mainwindow/qt/main_window_models.h"
#include "client/mainwindow/qt/team_main_window.h"
#include "client/memo/qt/rtf_editor_window.h"
#include "client/memo/qt/stencil_window.h"
#include "client/offline/qt/password_window.h"
#include "client/team/dm_team.h"
#include "client/team/qt/password_change_window.h"
#include "client/tree/node_tree.h"
#include "client/tree/qt/node_tree_model.h"
#include "client/tree/qt/tree_view.h"

#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace kivo {

namespace {
// Looks the message up through tr and converts it to a QString.
QString q(Msg id) {
    return QString::fromStdString(tr(id));
}

// The freedesktop names of the commands' icons.
constexpr std::pair<const char*, const char*> actionIcons[] = {
    {"actSaveKDB", "document-save"},
    {"actRefreshKDB", "view-refresh"},
    {"actExit", "application-exit"},
    {"actCutBranch", "edit-cut"},
    {"actCopyBranch", "edit-copy"},
    {"actPasteBranch", "edit-paste"},
    {"actDeleteBranch", "edit-delete"},
    {"acEditRecord", "document-edit"},
    {"acDelRecord", "edit-delete"},
    {"acClearRecords", "edit-clear"},
    {"acCopyRecords", "edit-copy"},
    {"acPasteRecords", "edit-paste"},
    {"mniClearField", "edit-clear"},
    {"actStatusDefinitions", "view-list-details"},
    {"actMapper", "folder-sync"},
    {"actMemoStencils", "document-new"},
    {"actPassword", "dialog-password"},
    {"actSaveLayout", "document-save-as"},
    {"actRestoreLayout", "document-revert"},
    {"actResetLayout", "window-duplicate"},
    {"actHelpContents", "help-contents"},
    {"actHelpInfo", "help-about"},
    {"actBackToCatalogue", "go-home"},
    {"actToggleOnOffLine", "network-disconnect"},
    {"actLoadBranchAsMultiKDB", "view-list-tree"},
    {"actLoadMarkedRecordsAsMultiKDB", "view-list-tree"},
    {"tubReconcile", "vcs-merge"},
    {"actNewCategory", "folder-new"},
    {"actNewSubCategory", "list-add"},
    {"actExpandAll", "expand-all"},
    {"actCollapseAll", "collapse-all"},
    {"actRecordsOnOff", "view-filter"},
    {"actSortBranch", "view-sort-ascending"},
    {"actPrintTree", "document-print"},
    {"tubShowItemRecord", "go-jump"},
    {"actPrintGrid", "document-print"},
    {"actPrevRecord", "go-previous"},
    {"actNextRecord", "go-next"},
    {"actAttmImport", "mail-attachment"},
    {"tubDBImport", "document-import"},
    {"tubDBExport", "document-export"},
    {"actOpenFolder", "folder-open"},
    {"actAttach", "mail-attachment"},
    {"actExportManager", "document-send"},
    {"tubMailImport", "mail-receive"},
    {"tubMailExport", "mail-send"},
};
} // namespace

// Each action is registered in labels_ for relabelling and in actions_ under its object name. A
// second action with the same name replaces the map entry. Names found in actionIcons get that
// theme icon, found by a linear scan; other names get none.
QAction* TeamMainWindow::makeAction(const char* name, Msg text, std::function<void()> run) {
    auto* a = new QAction(q(text), this);
    labels_.emplace_back(a, text);
    for (const auto& [action, icon] : actionIcons)
        if (std::string_view(action) == name) a->setIcon(themeIcon(icon));
    a->setObjectName(name);
    // The action runs through guarded, so a std::exception thrown by the command shows an error
    // box instead of leaving the slot.
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] { guarded(run); });
    actions_[name] = a;
    return a;
}

void TeamMainWindow::guarded(const std::function<void()>& step) {
    try {
        // Only exceptions derived from std::exception are caught here; any other kind passes on.
        step();
    } catch (const std::exception& e) {
        errorBox(e.what());
    }
}

void TeamMainWindow::labelActions() {
    // Retranslates every registered action, including the toolbar toggle actions that buildMenus
    // adds to labels_.
    for (auto& [a, text] : labels_)
        setActionText(*a, q(text));
}

void TeamMainWindow::notAvailable() {
    statusWarning(kivo::tr(Msg::strrstrFunctionNotAvailableYet));
}

// The lambdas capture the controller by reference; controller_ lives as long as the window.
// Commands that are not yet available all share the later handler, which only shows a status
// warning.
void TeamMainWindow::buildActions() {
    TeamMain& c = *controller_;
    auto later = [this] { notAvailable(); };
    // Saving the data also saves the window layout. The shortcut is the platform's standard save
    // key.
    makeAction("actSaveKDB", Msg::strrstrCmdSave, [this, &c] {
        c.save();
        saveLayout();
    })->setShortcut(QKeySequence::Save);
    makeAction("actRefreshKDB", Msg::strrstrCmdRefresh, [&c] {
        c.refresh();
    })->setShortcut(QKeySequence::Refresh);
    makeAction("actExit", Msg::strrstrCmdExit, [this] { close(); });
    makeAction("actCutBranch", Msg::strrstrCmdCutBranch, [&c] { c.cutBranch(); });
    makeAction("actCopyBranch", Msg::strrstrCmdCopyBranch, [&c] { c.copyBranch(); });
    makeAction("actPasteBranch", Msg::strrstrCmdPasteBranch, [&c] { c.pasteBranch(); });
    makeAction("actDeleteBranch", Msg::strrstrCmdDeleteBranch, [&c] { c.deleteBranch(); });
    makeAction("acEditRecord", Msg::strrstrCmdEditRecord, [this] { editCurrentCell(); });
    makeAction("acDelRecord", Msg::strrstrCmdDeleteRecords, [this] { recordDeleted(); });
    makeAction("acClearRecords", Msg::strrstrCmdClearRecords,
               [this, &c] { c.clearRecords(selectedRecords()); });
    makeAction("acCopyRecords", Msg::strrstrCmdCopyRecords, [this, &c] { c.copyRecords(selectedRecords()); });
    makeAction("acPasteRecords", Msg::strrstrCmdPasteRecords, [&c] { c.pasteRecords(); });
    // Without a current cell nothing happens. Otherwise the controller gets the cell's field,
    // whether the cell is not editable, and how many rows are selected.
    makeAction("mniClearField", Msg::strrstrCmdClearField, [this, &c] {
        const QModelIndex cell = recordGrid()->currentIndex();
        if (!cell.isValid()) return;
        c.clearField(recordModel_->fieldOf(cell.column()), !(recordModel_->flags(cell) & Qt::ItemIsEditable),
                     static_cast<int>(recordGrid()->selectionModel()->selectedRows().size()));
    });
    makeAction("actStatusDefinitions", Msg::strrstrCmdStatusDefinitions, [this] {
        // When currentCatalogue() is 0, a status warning is shown instead of the dialog.
        if (dm_.currentCatalogue() == 0)
            return statusWarning(kivo::tr(Msg::strrstrFunctionNotAllowedInContext));
        StatusWindow window(dm_, this);
        window.exec();
    });
    makeAction("actMapper", Msg::strrstrCmdMapper, [this] { editMapping(); });
    makeAction("actMemoStencils", Msg::strrstrCmdMemoStencils, [this] {
        if (dm_.currentCatalogue() == 0)
            return statusWarning(kivo::tr(Msg::strrstrFunctionNotAllowedInContext));
        StencilWindow window(
            dm_.memoStencil(), dm_.recordTable(),
            [this](const std::string& text, std::string& edited) {
                RtfEditorWindow editor(this);
                editor.load(text);
                editor.clearModified();
                editor.showModal();
                if (!editor.modified()) return false;
                edited = editor.resultText();
                return true;
            },
            this);
        window.exec();
    });
    makeAction("actPassword", Msg::strrstrCmdPassword, [this] {
        PasswordChangeWindow window(dm_, nullptr, this);
        window.exec();
    });
    makeAction("actSaveLayout", Msg::strrstrCmdSaveLayout, [this] { saveLayout(); });
    makeAction("actRestoreLayout", Msg::strrstrCmdRestoreLayout, [this] { restoreLayout(); });
    makeAction("actResetLayout", Msg::strrstrCmdResetLayout, [this] { restoreLayout(true); });
    makeAction("actHelpContents", Msg::strrstrCmdHelpContents, [] {
        // A missing help centre, or one that cannot open the index page, gives a status warning.
        if (!HelpCenter::current() || !HelpCenter::current()->open("index.html"))
            statusWarning(kivo::tr(Msg::strrstrManualNotInstalled));
    });
    makeAction("actHelpInfo", Msg::strrstrCmdHelpInfo, [this] {
        QMessageBox about(this);
        about.setObjectName("frmAbout");
        // The title is the command text with its '&' mnemonic removed. The window icon is shown at
        // 64 by 64, and the text is rich text built from the active language and the server
        // version.
        about.setWindowTitle(q(Msg::strrstrCmdHelpInfo).remove('&'));
        about.setIconPixmap(windowIcon().pixmap(64, 64));
        about.setTextFormat(Qt::RichText);
        about.setText(
            QString::fromStdString(aboutHtml(languageModule().language(), dm_.serverProductVersion())));
        about.exec();
    });
    makeAction("actBackToCatalogue", Msg::strrstrCmdCatalogue, [&c] { c.backToCatalogue(); });
    makeAction("actToggleOnOffLine", Msg::strrstrGoOffline, [&c] { c.toggleOnOffLine(); });
    makeAction("actLoadBranchAsMultiKDB", Msg::strrstrCmdLoadMultiDb, [&c] { c.loadBranchAsCombined(true); });
    makeAction("actLoadMarkedRecordsAsMultiKDB", Msg::strrstrCmdLoadSelectedDbs,
               [&c] { c.loadMarkedAsCombined(); });
    makeAction("tubReconcile", Msg::strrstrCmdReconcileConflict, [&c] { c.reconcile(); });
    makeAction("actNewCategory", Msg::strrstrCmdNewCategory, [&c] { c.newCategory(); });
    makeAction("actNewSubCategory", Msg::strrstrCmdNewSubCategory, [&c] { c.newSubCategory(); });
    makeAction("actExpandAll", Msg::strrstrCmdExpandAll, [this] {
        // Expands every node under the selected node; with no selection nothing happens.
        if (TreeNode* n = controller_->nodes().selected()) controller_->nodes().setExpandedAll(n, true);
    });
    makeAction("actCollapseAll", Msg::strrstrCmdCollapseAll, [this] {
        NodeTree& nodes = controller_->nodes();
        TreeNode* n = nodes.selected();
        if (!n) return;
        // For the first node only its children are collapsed, so the top level stays open. Any
        // other selected node collapses with everything below it.
        if (n == nodes.first())
            for (int i = 0; i < n->childCount(); ++i)
                nodes.setExpandedAll(n->child(i), false);
        else
            nodes.setExpandedAll(n, false);
    });
    // Starts disabled, and showCommands never enables it.
    makeAction("actRecordsOnOff", Msg::strrstrCmdRecordsOnOff, later)->setEnabled(false);
    makeAction("actSortBranch", Msg::strrstrCmdSortBranch, [&c] { c.sortBranch(); });
    makeAction("actPrintTree", Msg::strrstrCmdPrintTree, later);
    makeAction("tubShowItemRecord", Msg::strrstrCmdFindInTree, [this] {
        std::vector<std::int32_t> ids = selectedRecords();
        // Uses the selected records, or the current record when none are selected and its ID is
        // above 0. The tree is then repainted so the found nodes show.
        if (ids.empty() && controller_->currentRecordId() > 0) ids.push_back(controller_->currentRecordId());
        controller_->findInTree(ids);
        tree_->viewport()->update();
    });
    makeAction("actPrintGrid", Msg::strrstrCmdPrintGrid, later);
    makeAction("actPrevRecord", Msg::strrstrCmdPreviousRecord, [&c] { c.historyBack(); });
    makeAction("actNextRecord", Msg::strrstrCmdNextRecord, [&c] { c.historyForward(); });
    makeAction("actAttmImport", Msg::strrstrCmdAttachmentImport, [this] { showImportWindow(); });
    makeAction("tubDBImport", Msg::strrstrCmdImportKdb, [this] { importPrivateFile(); });
    makeAction("tubDBExport", Msg::strrstrCmdExportKdb, [this] { exportPrivateFile(); });
    makeAction("actOpenFolder", Msg::strrstrCmdOpenFolder, [this] { attachmentCommands_->openFolder(); });
    makeAction("actAttach", Msg::strrstrCmdAttach, [this] { attachmentCommands_->attachNew(); });
    makeAction("actExportManager", Msg::strrstrCmdExportManager, later);
    makeAction("tubMailImport", Msg::strrstrCmdMailImport, [this] { mailImport(); });
    makeAction("tubMailExport", Msg::strrstrCmdMailExport, [this] { mailExport(); });
    // Runs the same mail export as tubMailExport, and showCommands enables both by the same rule.
    makeAction("acRecordsToMail", Msg::strrstrCmdRecordsToMail, [this] { mailExport(); });
}

void TeamMainWindow::buildMenus() {
    auto* bar = menuBar();
    // Each menu is parented to the menu bar and its title registered for relabelling. treeBar_ and
    // recordBar_ must exist before this runs, because their toggle actions are taken here.
    auto menu = [this, bar](Msg title, const char* name) {
        auto* m = new QMenu(q(title), bar);
        m->setObjectName(name);
        menuLabels_.emplace_back(m, title);
        return m;
    };
    QMenu* file = menu(Msg::strrstrMenuFile, "mnuFile");
    file->addAction(action("actSaveKDB"));
    file->addAction(action("actRefreshKDB"));
    // The print submenu is not made by the lambda, so its title is registered by hand.
    QMenu* print = file->addMenu(q(Msg::strrstrCmdPrint));
    menuLabels_.emplace_back(print, Msg::strrstrCmdPrint);
    print->addAction(action("actPrintTree"));
    print->addAction(action("actPrintGrid"));
    file->addSeparator();
    file->addAction(action("actExit"));
    QMenu* edit = menu(Msg::strrstrMenuEdit, "mnuEdit");
    for (const char* a : {"actCutBranch", "actCopyBranch", "actPasteBranch"})
        edit->addAction(action(a));
    QMenu* settingsMenu = menu(Msg::strrstrMenuSettings, "mnuSettings");
    QMenu* toolbars = settingsMenu->addMenu(q(Msg::strrstrCmdToolbars));
    menuLabels_.emplace_back(toolbars, Msg::strrstrCmdToolbars);
    QAction* treeBarToggle = treeBar_->toggleViewAction();
    // The toggle actions get translated texts and join labels_ so a relabel updates them too.
    treeBarToggle->setText(q(Msg::strrstrCmdTreeToolbar));
    labels_.emplace_back(treeBarToggle, Msg::strrstrCmdTreeToolbar);
    QAction* recordBarToggle = recordBar_->toggleViewAction();
    recordBarToggle->setText(q(Msg::strrstrCmdRecordToolbar));
    labels_.emplace_back(recordBarToggle, Msg::strrstrCmdRecordToolbar);
    toolbars->addAction(treeBarToggle);
    toolbars->addAction(recordBarToggle);
    for (const char* a : {"actStatusDefinitions", "actMapper", "actMemoStencils", "actPassword"})
        settingsMenu->addAction(action(a));
    QMenu* plugIns = menu(Msg::strrstrMenuPlugIns, "mnuPlugIns");
    // The plug-ins menu starts disabled.
    plugIns->setEnabled(false);
    QMenu* window = menu(Msg::strrstrMenuWindow, "mnuWindow");
    for (const char* a : {"actSaveLayout", "actRestoreLayout", "actResetLayout"})
        window->addAction(action(a));
    QMenu* help = menu(Msg::strrstrMenuHelp, "mnuHelp");
    help->addAction(action("actHelpContents"));
    help->addAction(action("actHelpInfo"));
    // The language menu of the shell stays between PlugIns and Window.
    QAction* languageMenu = bar->actions().isEmpty() ? nullptr : bar->actions().first();
    for (QMenu* m : {file, edit, settingsMenu, plugIns})
        bar->insertMenu(languageMenu, m);
    bar->addMenu(window);
    bar->addMenu(help);
}

void TeamMainWindow::buildToolbars() {
    // Toolbars show icons only, except the two buttons set to show text beside the icon. Qt's
    // saveState and restoreState identify toolbars by object name, so these names must stay unique
    // and unchanged.
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    mainBar_ = addToolBar("tbrMain");
    mainBar_->setObjectName("tbrMain");
    mainBar_->addAction(action("actSaveKDB"));
    mainBar_->addAction(action("actRefreshKDB"));
    mainBar_->addSeparator();
    for (const char* a : {"actAttmImport", "tubDBImport", "tubDBExport", "actOpenFolder", "actAttach",
                          "actExportManager", "tubMailImport", "tubMailExport"})
        mainBar_->addAction(action(a));
    secondBar_ = addToolBar("tbrMain2");
    secondBar_->setObjectName("tbrMain2");
    auto* catalogue = new QToolButton(secondBar_);
    catalogue->setObjectName("btnCatalogue");
    // A button with a default action takes its text, icon, enabled state and trigger from that
    // action.
    catalogue->setDefaultAction(action("actBackToCatalogue"));
    catalogue->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    secondBar_->addWidget(catalogue);
    onOffButton_ = new QToolButton(secondBar_);
    onOffButton_->setObjectName("btnOnOffLine");
    onOffButton_->setDefaultAction(action("actToggleOnOffLine"));
    onOffButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Checkable so showCommands can show the on/off state as a pressed button.
    onOffButton_->setCheckable(true);
    secondBar_->addWidget(onOffButton_);
    secondBar_->addSeparator();
    catalogueLabel_ = new QLabel(secondBar_);
    catalogueLabel_->setObjectName("lblCatalogue");
    secondBar_->addWidget(catalogueLabel_);
    secondBar_->addSeparator();
    attachmentCount_ = new QLabel(secondBar_);
    attachmentCount_->setObjectName("lblNrOfAttachments");
    secondBar_->addWidget(attachmentCount_);
    secondBar_->addSeparator();
    // Filled by setSubstituteFolderLabel.
    tempPath_ = new QLabel(secondBar_);
    tempPath_->setObjectName("lblTempPath");
    secondBar_->addWidget(tempPath_);
}

void TeamMainWindow::showCommands(const command_rules::Commands& c) {
    // Names with no action are skipped, for example the grid actions before buildAttachmentActions
    // has run. The actions named directly further down are dereferenced without that check.
    auto enable = [this](const char* name, bool on) {
        if (QAction* a = action(name)) a->setEnabled(on);
    };
    enable("actNewCategory", c.structure);
    enable("actNewSubCategory", c.structure);
    enable("actSortBranch", c.structure);
    enable("actSaveKDB", c.save);
    enable("actRefreshKDB", c.refresh);
    enable("tubDBImport", c.dbImport);
    enable("tubDBExport", c.dbExport);
    enable("actAttach", c.attachments);
    enable("actAttmImport", c.attachments);
    // Open, copy, find and the other grid actions not listed here are never changed by these
    // rules.
    for (const char* name : {"actAttmNew", "actAttmDelete", "actAttmDeleteEverywhere", "actAttmPaste",
                             "actAttmUp", "actAttmDown"})
        enable(name, c.attachments);
    enable("tubMailImport", c.mailImport);
    enable("tubMailExport", c.mailExport);
    enable("acRecordsToMail", c.mailExport);
    enable("actBackToCatalogue", c.backToCatalogue);
    enable("actLoadBranchAsMultiKDB", c.combinedViews);
    enable("actLoadMarkedRecordsAsMultiKDB", c.combinedViews);
    enable("actCutBranch", c.cutBranch);
    enable("actCopyBranch", c.copyBranch);
    enable("actPasteBranch", c.pasteBranch);
    enable("actDeleteBranch", c.cutBranch);
    enable("acDelRecord", c.deleteRecords);
    // Clearing records needs both its own rule and writable records. Editing and clearing a field
    // depend only on whether the records are read-only.
    enable("acClearRecords", c.clearRecords && !c.recordsReadOnly);
    enable("acCopyRecords", c.copyRecords);
    enable("acPasteRecords", c.pasteRecords);
    enable("acEditRecord", !c.recordsReadOnly);
    enable("mniClearField", !c.recordsReadOnly);
    enable("actToggleOnOffLine", c.onOffLine);
    enable("tubReconcile", c.reconcile);
    navigator_->setEnabled(c.navigator);
    // The import caption and hint, and the on/off caption, come from the rules and replace the
    // action texts on each call.
    action("tubDBImport")->setText(QString::fromStdString(c.importCaption));
    action("tubDBImport")->setToolTip(QString::fromStdString(c.importHint));
    action("actToggleOnOffLine")->setText(QString::fromStdString(c.onOffCaption));
    // Pressed only when the rules report OnOffState::Up.
    onOffButton_->setChecked(c.onOffState == command_rules::OnOffState::Up);
    // The action's font is copied, changed and set back. Refresh is shown in bold while the rules
    // ask for a highlight.
    QFont f = action("actRefreshKDB")->font();
    f.setBold(c.refreshHighlighted);
    action("actRefreshKDB")->setFont(f);
    // Read-only records take no edits. Otherwise editing starts with the platform's edit key or a
    // double click.
    records_->setEditTriggers(c.recordsReadOnly
                                  ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    // The memo follows the controller's memoEditable rather than recordsReadOnly.
    memo_->setReadOnly(!controller_->memoEditable());
}

void TeamMainWindow::exportPrivateFile() {
    const QString file =
        QFileDialog::getSaveFileName(this, QString(), "EXPORT.KDB", "KIVO Datenbank (*.KDB)");
    if (file.isEmpty()) return;
    QtPasswordPrompt prompt(this);
    controller_->exportToPrivate(file.toStdString(), prompt);
}

void TeamMainWindow::importPrivateFile() {
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), "KIVO Datenbank (*.KDB)");
    if (file.isEmpty()) return;
    // While the catalogue list is open the file creates a new catalogue. Otherwise the user
    // chooses whether it replaces or is appended to the open catalogue.
    if (controller_->catalogueListOpen()) {
        QtPasswordPrompt prompt(this);
        controller_->createFromPrivate(file.toStdString(), prompt);
        return;
    }
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QString::fromStdString(kivo::tr(Msg::strrstrImportReplaceAppendQuestion)),
                    QMessageBox::NoButton, this);
    QPushButton* replace = box.addButton(q(Msg::strrstrImportButtonReplace), QMessageBox::DestructiveRole);
    QPushButton* append = box.addButton(q(Msg::strrstrImportButtonAppend), QMessageBox::AcceptRole);
    box.addButton(q(Msg::strrstrImportButtonCancel), QMessageBox::RejectRole);
    box.exec();
    // Cancel, Escape or closing the box returns without importing; only Replace or Append go on to
    // the password prompt.
    if (box.clickedButton() != replace && box.clickedButton() != append) return;
    QtPasswordPrompt prompt(this);
    controller_->importFromPrivate(file.toStdString(),
                                   box.clickedButton() == replace ? TeamMain::PrivateImport::Replace
                                                                  : TeamMain::PrivateImport::Append,
                                   prompt);
}

} // namespace kivo
