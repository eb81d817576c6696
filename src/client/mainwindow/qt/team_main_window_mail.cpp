// The main window's plug-ins and mail: the plug-in manager with its host, the "PlugIns" menu and the
// commands' buttons, the mail import window and the compose window.
#include "client/app/language.h"
#include "client/app/qt/desktop_look.h"
#include "client/app/settings_store.h"
#include "client/attachments/path_mapper.h"
#include "client/mail/mail_client.h"
#include "client/mail/mail_drop.h"
#include "client/mail/qt/mail_export_window.h"
#include "client/mail/qt/mail_import_window.h"
#include "client/mainwindow/mail_into_record.h"
#include "client/mainwindow/qt/main_window_models.h"
#include "client/mainwindow/qt/team_main_window.h"
#include "client/memo/memo_codec.h"
#include "client/offline/kivo_cache.h"
#include "client/plugins/kivo_plugin_manager.h"
#include "client/team/dm_team.h"
#include "client/tree/qt/tree_view.h"
#include "common/dataset.h"
#include "common/scope_exit.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

namespace kivo {
namespace {} // namespace

// Gives plug-ins access to the window's data, record grid, tree and command buttons. It holds a
// reference to the window, so it must not outlive it.
class TeamMainWindow::PluginHostAdapter : public PluginHost {
public:
    explicit PluginHostAdapter(TeamMainWindow& window) : window_(window) {}
    DmBaseKivo* data() override { return &window_.dm_; }
    std::string catalogueName() override { return window_.controller_->catalogueName(); }
    // A field with an empty caption gets its name as the column header; for example, field "PRIO"
    // with no caption shows "PRIO".
    void addRecordGridColumns(const std::vector<plugin::FieldDefinition>& fields, int position) override {
        std::vector<DatasetTableModel::Column> columns;
        for (const auto& f : fields)
            columns.push_back({f.name, QString::fromStdString(f.caption.empty() ? f.name : f.caption), true});
        window_.recordModel_->addFieldColumns(position, std::move(columns));
    }
    // The tree widget is passed out untyped, as void*.
    void* itemTree() override { return window_.tree_; }
    int selectedNodeIndex() override {
        NodeTree& nodes = window_.controller_->nodes();
        // The result is -1 when no node is selected.
        return nodes.selected() ? nodes.absoluteIndex(nodes.selected()) : -1;
    }
    void selectNode(int absoluteIndex) override {
        NodeTree& nodes = window_.controller_->nodes();
        // An index with no node is ignored, leaving the selection unchanged.
        if (TreeNode* node = nodes.nodeAt(absoluteIndex)) nodes.select(node);
    }
    // Only MainToolbar and TreeToolbar add a button; any other value gives the menu entry only.
    void addPluginCommand(plugin::IupfCommand& command, CommandButton button) override {
        window_.addPluginCommand(command, button == CommandButton::MainToolbar,
                                 button == CommandButton::TreeToolbar);
    }

private:
    TeamMainWindow& window_;
};

std::vector<std::string> TeamMainWindow::defaultPluginFolders(const SettingsStore& settings) {
    // Run from the build tree, the program takes the plug-ins built beside it; installed, those of its
    // package.
    const std::string program = QCoreApplication::applicationDirPath().toStdString();
    std::string programFolder =
        QDir::cleanPath(QString::fromStdString(program + "/../" KIVO_PLUGIN_INSTALL_RELDIR)).toStdString();
    // rfind at position 0 tests for a prefix. A program whose folder starts with the build
    // directory followed by "/" uses the build-tree plug-in folder instead of the installed one.
    if (program.rfind(KIVO_BUILD_DIR "/", 0) == 0) programFolder = KIVO_PLUGIN_BUILD_DIR;
    std::string userFolder;
    // If the user data folder cannot be determined, userFolder stays empty and only the program
    // folder and settings count.
    try {
        userFolder = KivoCache::userDataFolder();
    } catch (const std::exception&) {
    }
    return KivoPluginManager::defaultFolders(programFolder, userFolder, &settings);
}

bool TeamMainWindow::setupPlugIns(const std::vector<std::string>& folders) {
    // The flag is set even if the setup then fails.
    pluginsSetUp_ = true;
    // The host is made once and reused; the manager is rebuilt on each call.
    if (!pluginHost_) pluginHost_ = std::make_unique<PluginHostAdapter>(*this);
    plugins_ = std::make_unique<KivoPluginManager>(*mailClient_, *pluginHost_, &settings(), secrets_);
    // Load errors go to the answerPluginError callback if set, otherwise to a warning box.
    plugins_->onLoadError = [this](const std::string& message) {
        if (answerPluginError)
            answerPluginError(message);
        else
            QMessageBox::warning(this, uiText(Msg::strrstrError), QString::fromStdString(message));
    };
    const bool done = plugins_->setupPlugIns(folders);
    controller_->setMailClient(mailClient_->hasPlugin());
    // The record extension starts on the record dataset; if it throws, only a status warning
    // results and setup still returns done.
    if (auto* extension = plugins_->recordExtension()) {
        try {
            extension->start(dm_.tables().cdsRecord.get());
        } catch (const std::exception& error) {
            statusWarning(error.what());
        }
    }
    // The menu stays enabled only if some plug-in added an entry.
    if (auto* menu = menuBar()->findChild<QMenu*>("mnuPlugIns")) menu->setEnabled(!menu->actions().isEmpty());
    // Set up again on a running window (tests), the mail commands follow at once.
    if (idle_->isActive()) idleUpdate();
    return done;
}

void TeamMainWindow::addPluginCommand(plugin::IupfCommand& command, bool mainToolbar, bool treeToolbar) {
    auto* menu = menuBar()->findChild<QMenu*>("mnuPlugIns");
    // Without the "mnuPlugIns" menu, no entry or button is added.
    if (!menu) return;
    const QString caption = QString::fromStdString(command.caption());
    const QString hint = QString::fromStdString(command.hint());
    // The menu entry and toolbar button keep a raw pointer to the command, so the command must
    // outlive both.
    plugin::IupfCommand* target = &command;
    auto run = [this, target](QObject* sender) { guarded([target, sender] { target->click(sender); }); };
    // One counter numbers each command's menu entry and button together; the third command gets
    // "mniPlugIn3" and, if on the main toolbar, "tubPlugIn3".
    const std::string number = std::to_string(++pluginCommands_);
    auto* entry = menu->addAction(caption);
    entry->setObjectName(QString::fromStdString("mniPlugIn" + number));
    entry->setToolTip(hint);
    connect(entry, &QAction::triggered, this, [run, entry] { run(entry); });
    // The command is told the object name of each item made for it.
    command.addItem(entry->objectName().toStdString());
    menu->setEnabled(true);
    if (!mainToolbar && !treeToolbar) return;
    QPixmap picture;
    const std::string bytes = command.bitmap();
    // An empty or unreadable bitmap leaves the pixmap null, and the themed add-on icon is used
    // instead.
    if (!bytes.empty() &&
        picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()))) {
        // Bitmaps use magenta for what is transparent.
        picture.setMask(picture.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
    }
    // When both flags are set, the main toolbar wins.
    QToolBar* bar = mainToolbar ? mainBar_ : treeBar_;
    auto* button =
        bar->addAction(picture.isNull() ? themeIcon("application-x-addon") : QIcon(picture), caption);
    button->setObjectName(
        QString::fromStdString(std::string(mainToolbar ? "tubPlugIn" : "tubTreePlugIn") + number));
    button->setToolTip(hint);
    connect(button, &QAction::triggered, this, [run, button] { run(button); });
    command.addItem(button->objectName().toStdString());
}

void TeamMainWindow::labelMailActions() {
    if (QAction* a = action("tubMailImport")) a->setToolTip(uiText(Msg::strrstrHintMailImport));
    if (QAction* a = action("tubMailExport")) a->setToolTip(uiText(Msg::strrstrHintMailExport));
    // Import and export windows exist only after first use, so each is relabelled only if created.
    if (mailImport_) mailImport_->relabel();
    if (mailExport_) mailExport_->relabel();
}

// ------------------------------------------------------------------ mail

void TeamMainWindow::mailImport() {
    if (!mailClient_->hasPlugin()) return;
    // Unless the tree has focus, the tree first moves to the current record.
    if (!tree_->hasFocus() && controller_->currentRecordId() > 0)
        controller_->findInTree({controller_->currentRecordId()});
    std::vector<std::string> folders;
    // The detach folder comes first if set, followed by the recent substitute folders.
    if (!attachmentCommands_->detachFolder().empty()) folders.push_back(attachmentCommands_->detachFolder());
    for (const std::string& folder : attachmentCommands_->recentSubstituteFolders())
        folders.push_back(folder);
    mailClient_->detachFolders = folders;
    // New records may be made only while no catalogue list is open.
    mailClient_->allowNew = !controller_->catalogueListOpen();
    // The import target and window are created on first use and kept for later imports and drops.
    if (!mailTarget_)
        mailTarget_ = std::make_unique<MailIntoRecord>(*controller_, dm_, attachmentCommands_.get());
    if (!mailImport_) mailImport_ = new MailImportWindow(*mailClient_, settings(), this);
    mailImport_->model().setAllowNew(mailClient_->allowNew);
    mailImport_->open(*mailTarget_);
}

void TeamMainWindow::mailExport() {
    if (!mailClient_->hasPlugin()) return;
    Dataset& records = *dm_.tables().cdsRecord;
    if (records.isEmpty()) return;
    const std::int32_t current = controller_->currentRecordId();
    const std::string subject = records.value("TOPIC").toString();
    std::vector<std::int32_t> ids = selectedRecords();
    // With fewer than two selected records, only the current record is exported.
    if (ids.size() < 2) ids = {current};
    std::vector<MailRecord> mails;
    for (std::int32_t id : ids) {
        // locate moves the cursor, so the values that follow are read from that record; IDs not
        // found are skipped.
        if (!records.locate("ID", {Value(id)})) continue;
        MailRecord mail;
        mail.topic = records.value("TOPIC").toString();
        mail.memo = memo::decode(records.value("MEMO").toString());
        // The record's own attachments, whatever the attachment view shows.
        for (const auto& a : dm_.linkedAttachments(id))
            mail.attachments.push_back({a.fileName, a.note, a.folder});
        mails.push_back(std::move(mail));
    }
    // Puts the cursor back on the record that was current before the loop.
    records.locate("ID", {Value(current)});
    if (!mailExport_) mailExport_ = new MailExportWindow(*mailClient_, settings(), mapper_.get(), this);
    mailExport_->start(mails, subject);
}

void TeamMainWindow::dropMails(const std::vector<std::string>& mails, bool direct) {
    // Three checks run in order: no open catalogue list, a mail plug-in, and the mailImport right;
    // each failure ends with its own status warning.
    if (controller_->catalogueListOpen()) {
        statusWarning(kivo::tr(Msg::strrstrFunctionNotAllowedInContext));
        return;
    }
    if (!mailClient_->hasPlugin()) {
        statusWarning(kivo::tr(Msg::strrstrNoOutlookInterface));
        return;
    }
    if (!controller_->commands().mailImport) {
        statusWarning(kivo::tr(Msg::strrstrUnsufficentRightsForAction));
        return;
    }
    if (!mailTarget_)
        mailTarget_ = std::make_unique<MailIntoRecord>(*controller_, dm_, attachmentCommands_.get());
    if (!mailImport_) mailImport_ = new MailImportWindow(*mailClient_, settings(), this);
    MailImport& model = mailImport_->model();
    // An earlier drop still shown ends first; copies a crash left behind go too.
    model.endDrop();
    const std::string base = KivoCache::userDataFolder() + "/mail-drops";
    // Removes every earlier staging folder under the base before the new mails are staged.
    mail_drop::removeAll(base);
    if (!mailClient_->isConnected()) mailClient_->connect();
    const std::string folder = mail_drop::stage(mails, base);
    model.setDroppedFolder(folder, base);
    // Until released, this ends the drop on every return below.
    auto undo = ScopeExit([&model] { model.endDrop(); });
    mailClient_->selectFolder(folder, mail_drop::maildirKind);
    const std::vector<std::string> lines = mailClient_->listFolder(plugin::mail_folder::incoming);
    // A plug-in that cannot read a folder of dropped mails lists its inbox, or nothing.
    if (lines.size() != mails.size()) {
        // The mail count must match the number of dropped files; otherwise the drop stops and undo
        // ends it.
        statusWarning(kivo::tr(Msg::strrstrNoOutlookInterface));
        return;
    }
    mailClient_->allowNew = true;
    // Clears the filter, so every staged mail is shown.
    model.setFilter({});
    // Without the direct flag, or with more than one mail, the import window takes over. If open
    // succeeds, the window ends the drop itself.
    if (!direct || mails.size() != 1) {
        if (mailImport_->open(*mailTarget_, &lines)) undo.release(); // the window ends the drop
        return;
    }
    // Ctrl: the one mail becomes a new record at once; its attachments go to a folder the user picks.
    model.loadSettings(settings());
    // Nothing to import returns here, and undo ends the drop.
    if (!model.start(&lines) || model.rows().empty()) return;
    if (!model.attachments().empty()) {
        const std::string start =
            model.detachFolder().empty() ? mapper_->substituteFolder() : model.detachFolder();
        const std::string chosen = chooseFolder(start, model.detachFolders());
        // Cancelling the folder choice aborts the import.
        if (chosen.empty()) return;
        model.chooseDetachFolder(chosen);
        // Every attachment is checked, so all are detached.
        for (int i = 0; i < static_cast<int>(model.attachments().size()); ++i)
            model.setChecked(i, true);
    }
    const bool wasNew = model.newRecord(), wasAttachmentsOnly = model.attachmentsOnly();
    // Declared after undo, so it runs first on return: the model's header format and modes are
    // restored before the drop ends.
    auto restore = ScopeExit([&] {
        model.headerFormat = MailImport::importHeaderFormat;
        model.setNewRecord(wasNew);
        model.setAttachmentsOnly(wasAttachmentsOnly);
    });
    model.setNewRecord(true);
    model.headerFormat = MailImport::dropHeaderFormat;
    // Imports row 0, the single dropped mail, as a new record.
    model.import({0}, *mailTarget_);
}

} // namespace kivo
