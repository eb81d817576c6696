/*
 * Builds the attachment side of the team window and answers the AttachmentView calls. The
 * attachment grid gets its actions and right-click menu, and a substitute-folder submenu goes
 * under the settings menu. It also runs the memo editor for the current attachment, accepts record
 * nodes dragged from the tree, opens the docked import window and runs the mapping dialog. Most
 * actions forward to the AttachmentCommands object the window owns, and the view calls report back
 * by repainting and reselecting the grid. buildAttachmentActions dereferences the "actAttmImport",
 * "acAttmOpenFolder" and "actOpenFolder" actions, so buildActions must have made them first.
 */
#include "client/app/exception_monitor.h"
#include "client/app/qt/desktop_look.h"
#include "client/attachments/path_mapper.h"
#include "client/mainwindow/qt/attachment_grid.h"
#include "client/mainwindow/qt/import_window.h"
#include "client/mainwindow/qt/mapper_dialog.h"
#include "client/mainwindow/qt/team_main_window.h"
#include "client/memo/memo_editing.h"
#include "client/memo/qt/rtf_editor_window.h"
#include "client/team/dm_team.h"
#include "client/tree/node_kinds.h"
#include "client/tree/qt/node_tree_model.h"
#include "client/tree/qt/tree_view.h"
#include "common/dataset.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>

namespace kivo {
namespace {

// Looks the message up through tr in the active language and converts it to a QString.
QString q(Msg id) {
    return QString::fromStdString(tr(id));
}

// "KIVO! Attachment(*.*)|*.*" as a Qt name filter.
QString nameFilter(Msg text) {
    // For a spec "Label(*.*)|*.*" the part before '|' is kept, giving "Label(*.*)", and the
    // replace turns it into "Label (*)". A spec without '|' is used whole.
    const QString spec = q(text);
    const int bar = spec.indexOf('|');
    QString label = bar < 0 ? spec : spec.left(bar);
    return label.replace("(*.*)", " (*)");
}

} // namespace

void TeamMainWindow::buildAttachmentActions() {
    AttachmentCommands& a = *attachmentCommands_;
    QList<QAction*> popup;
    // Each action is made through makeAction, so it is relabelled and guarded like the window's
    // other actions. Its Qt::WidgetShortcut context makes its shortcut fire only while a widget it
    // belongs to, here the grid, has focus.
    auto add = [&](const char* name, Msg text, const char* icon, std::function<void()> run) {
        QAction* act = makeAction(name, text, std::move(run));
        act->setIcon(themeIcon(icon));
        act->setShortcutContext(Qt::WidgetShortcut);
        popup << act;
        return act;
    };
    // The lambdas keep a reference to the AttachmentCommands object, which the window owns through
    // a unique_ptr for its whole life.
    add("actAttmExecute", Msg::strrstrCmdAttmOpen, "document-open", [&a] { a.open(); });
    add("acAttmOpenFolder", Msg::strrstrCmdOpenFolder, "folder-open", [&a] { a.openFolder(); });
    add("actAttmNew", Msg::strrstrCmdAttach, "mail-attachment", [&a] { a.attachNew(); });
    add("actAttmEditMemo", Msg::strrstrCmdAttmEditMemo, "document-edit", [this] {
        // Privilege levels of 2 or lower get a status warning instead of the memo editor.
        if (controller_->recordPrivilege() <= 2)
            return statusWarning(kivo::tr(Msg::strrstrUnsufficentRightsForAction));
        editAttachmentMemo();
    });
    add("actAttmDelete", Msg::strrstrCmdAttmDeleteHere, "edit-delete", [&a] { a.deleteHere(false); });
    add("actAttmDeleteEverywhere", Msg::strrstrCmdAttmDeleteEverywhere, "edit-delete-shred",
        [&a] { a.deleteEverywhere(); });
    add("actAttmCopy", Msg::strrstrCmdAttmCopy, "edit-copy", [&a] { a.copy(); });
    add("actAttmPaste", Msg::strrstrCmdAttmPaste, "edit-paste", [this, &a] {
        // Paste is given the system clipboard's text, the controller's own clipboard and the
        // current catalogue name.
        a.paste(systemClipboard_.text(), controller_->clipboard(), controller_->catalogueName());
    });
    add("actAttmFind", Msg::strrstrCmdAttmFind, "edit-find", [this, &a] {
        // An empty attachment table leaves nothing to search. Otherwise the records that use the
        // current attachment's ID are found, and the tree is repainted so their marks show.
        if (dm_.attachmentTable().isEmpty()) return;
        controller_->findRecordsUsing(static_cast<std::int32_t>(dm_.attachmentTable().value("ID").toInt()));
        (void)a;
        tree_->viewport()->update();
    });
    add("actAttmUp", Msg::strrstrCmdAttmMoveUp, "go-up", [&a] { a.moveUp(); });
    add("actAttmDown", Msg::strrstrCmdAttmMoveDown, "go-down", [&a] { a.moveDown(); });
    add("actAttmRefreshIndicators", Msg::strrstrCmdAttmRefreshIndicators, "view-refresh",
        [&a] { a.refreshIndicators(); });
    // The contains check adds each action to the grid only once, even if this runs again.
    // actAttmImport is made by buildActions and only joins the popup here.
    popup << action("actAttmImport");
    for (QAction* act : popup)
        if (!attachmentGrid_->actions().contains(act)) attachmentGrid_->addAction(act);
    // With ActionsContextMenu, the grid's actions become its right-click menu.
    attachmentGrid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    action("acAttmOpenFolder")->setToolTip(q(Msg::strrstrHintOpenFolder));
    action("actOpenFolder")->setToolTip(q(Msg::strrstrHintOpenFolder));
    action("actAttmImport")->setToolTip(q(Msg::strrstrHintShowImportForm));

    // The substitute folder: chosen, or one of the recent ones, from the settings menu.
    for (QAction* top : menuBar()->actions())
        if (top->menu() && top->menu()->objectName() == "mnuSettings") {
            // The submenu is found by the settings menu's object name. It is registered in
            // menuLabels_ so a relabel translates it, and it is rebuilt each time it opens.
            substituteMenu_ = top->menu()->addMenu(q(Msg::strrstrCmdTempPath));
            substituteMenu_->setObjectName("TempPath");
            menuLabels_.emplace_back(substituteMenu_, Msg::strrstrCmdTempPath);
            connect(substituteMenu_, &QMenu::aboutToShow, this, [this] { fillSubstituteMenu(); });
        }
}

void TeamMainWindow::fillSubstituteMenu() {
    // Rebuilt on each opening so the recent list and the check mark match the current setting. A
    // cancelled folder dialog returns an empty string, which leaves the folder unchanged.
    substituteMenu_->clear();
    QAction* choose = substituteMenu_->addAction(q(Msg::strrstrCmdTempPathChoose), this, [this] {
        const std::string folder = chooseFolder(attachmentCommands_->substituteFolder(), {});
        if (!folder.empty()) attachmentCommands_->setSubstituteFolder(folder, false);
    });
    choose->setObjectName("pickTempPath");
    substituteMenu_->addSeparator();
    for (const std::string& folder : attachmentCommands_->recentSubstituteFolders()) {
        QAction* recent = substituteMenu_->addAction(QString::fromStdString(folder), this, [this, folder] {
            attachmentCommands_->setSubstituteFolder(folder, true);
        });
        recent->setCheckable(true);
        // Only the entry equal to the current substitute folder shows a check mark.
        recent->setChecked(folder == attachmentCommands_->substituteFolder());
    }
}

void TeamMainWindow::editAttachmentMemo() {
    Dataset& attachments = dm_.attachmentTable();
    // Returns at once when the table is inactive or empty. checkBrowseMode runs before the editor
    // opens.
    if (!attachments.active() || attachments.isEmpty()) return;
    attachments.checkBrowseMode();
    RtfEditorWindow editor(this);
    // The controller is told the memo editor is showing. The flag is reset even when the edit
    // throws, because the catch shows the error and lets control reach the reset.
    controller_->setMemoEditorShowing(true);
    try {
        // A null FILENAME is passed as an empty string. A true result from the edit marks pending
        // changes.
        const Value name = attachments.value("FILENAME");
        if (memo_editing::editAttachmentMemo(attachments, name.isNull() ? std::string() : name.toString(),
                                             editor))
            controller_->pendingChanges();
    } catch (const std::exception& e) {
        errorBox(e.what());
    }
    controller_->setMemoEditorShowing(false);
    // Repaints the grid and reselects the current row after the memo may have changed.
    attachmentsChanged();
}

// A record leaf dragged from the tree becomes a record link of the current record.
bool TeamMainWindow::attachmentDrop(const QMimeData& mime, QObject*, bool drop) {
    // With drop false this only tells a drag whether to accept, which it does for record nodes.
    // With drop true the node's value is linked as a record ID under its text and the current
    // catalogue.
    TreeNode* node = tree_->nodeModel()->nodeFromMimeData(&mime);
    if (!isRecordNode(node)) return false;
    if (drop)
        attachmentCommands_->dropRecord(static_cast<std::int32_t>(node->value()), node->text(),
                                        controller_->catalogueName());
    return true;
}

void TeamMainWindow::showImportWindow() {
    // Made on first use. WA_DeleteOnClose deletes the window when it is closed, and the destroyed
    // handler clears the pointer so the next call builds a new one. A window that still exists is
    // only reloaded.
    if (!importWindow_) {
        importWindow_ = new ImportWindow(
            settings(), *shell_,
            [this](const std::string& path, const std::string& note) {
                // Files the import window attaches go through attachWithNote, and after each
                // attach the attachment view is refreshed.
                return attachmentCommands_->attachWithNote(path, note);
            },
            this);
        importWindow_->setAttribute(Qt::WA_DeleteOnClose);
        connect(importWindow_, &QObject::destroyed, this, [this] { importWindow_ = nullptr; });
        importWindow_->attached = [this] { attachmentCommands_->refreshView(); };
        addDockWidget(Qt::RightDockWidgetArea, importWindow_);
    } else {
        importWindow_->reload();
    }
    importWindow_->show();
    importWindow_->raise();
}

void TeamMainWindow::editMapping() {
    MapperDialog dialog(mapper_->table(), settings(), this);
    dialog.exec();
    // Whatever table the dialog holds afterwards becomes the mapper's table. The indicators are
    // then refreshed so they follow the new mapping.
    mapper_->assign(dialog.table());
    attachmentCommands_->refreshIndicators();
}

// ------------------------------------------------------------------ AttachmentView

std::string TeamMainWindow::chooseAttachFile(const std::string& startFolder) {
    // A test hook, when set, answers instead of the dialog. The '&' mnemonic marker is stripped
    // from the title, and cancelling yields an empty string.
    if (answerAttachFile) return answerAttachFile(startFolder);
    return QFileDialog::getOpenFileName(this, q(Msg::strrstrCmdAttach).remove('&'),
                                        QString::fromStdString(startFolder),
                                        nameFilter(Msg::strrstrAttachFileFilter))
        .toStdString();
}

std::string TeamMainWindow::chooseFolder(const std::string& startFolder,
                                         const std::vector<std::string>& recent) {
    if (answerFolder) return answerFolder(startFolder);
    QFileDialog dialog(this);
    // Folders only. The recent folders are appended to the dialog's default sidebar places.
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(QString::fromStdString(startFolder));
    QList<QUrl> places = dialog.sidebarUrls();
    for (const std::string& folder : recent)
        places << QUrl::fromLocalFile(QString::fromStdString(folder));
    dialog.setSidebarUrls(places);
    // Cancelling or selecting nothing returns an empty string, which callers take as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

void TeamMainWindow::attachmentsChanged() {
    attachments_->viewport()->update();
    // recNo counts from 1: recNo 3 selects grid row 2. A recNo of 0 or less only repaints and
    // leaves the selection as it is.
    const int row = dm_.attachmentTable().recNo() - 1;
    if (row >= 0) attachments_->selectRow(row);
}

void TeamMainWindow::setAttachmentsReadOnly(bool readOnly) {
    attachmentGrid_->setReadOnly(readOnly);
}

void TeamMainWindow::setSubstituteFolderLabel(const std::string& text) {
    // tempPath_ is null until buildToolbars has run, and then the text is dropped.
    if (tempPath_) tempPath_->setText(QString::fromStdString(text));
}

} // namespace kivo
