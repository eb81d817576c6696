#pragma once

#include "client/app/qt/shell_window.h"
#include "client/filter/filter_view.h"
#include "client/mainwindow/attachment_commands.h"
#include "client/mainwindow/team_main.h"
#include "client/plugins/plugin_api.h"

#include <QPointer>
#include <memory>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMimeData;
class QMenu;
class QProgressBar;
class QSplitter;
class QTableView;
class QTextEdit;
class QTimer;
class QToolBar;
class QToolButton;

namespace kivo {

class AttachmentGrid;
class KivoPluginManager;
class MailClient;
class MailExportWindow;
class MailImportWindow;
class MailIntoRecord;
class PluginHost;
class SecretStore;
class AttachmentGridModel;
class CatalogueTreeView;
class GoOfflineWindow;
class ReconcilerWindow;
class ImportWindow;
class KivoMapper;
class Shell;
class Dataset;
class DatasetNavigator;
class DatasetTableModel;
class DmTeam;
class FilterCommands;
class FilterManager;
class StatusFilterWindow;
class RecordGridModel;
namespace memo {
class RichTextDocument;
}
class TeamTreeModel;
class TimerFactory;

// The team client's main window (frmMainTeam): the catalogue tree, the record grid, the memo and the
// attachment list over the team data module, with the toolbars, menus and status line of the program.
// It shows what the TeamMain controller decides and forwards the user's actions to it.
class TeamMainWindow : public ShellWindow,
                       public TeamMainView,
                       public Questions,
                       public FilterView,
                       public AttachmentView {
    Q_OBJECT
public:
    TeamMainWindow(LanguageModule& language, SettingsStore& settings, DmTeam& dm, TimerFactory& timers,
                   bool tracing, QWidget* parent = nullptr);
    ~TeamMainWindow() override;

    TeamMain& controller() { return *controller_; }
    // After the login: shows the catalogue of catalogues.
    void start();
    // One idle update (a timer runs it).
    void idleUpdate();

    CatalogueTreeView* treeView() const { return tree_; }
    QTableView* recordGrid() const { return records_; }
    RecordGridModel* recordModel() const { return recordModel_; }
    QTextEdit* memo() const { return memo_; }
    QAction* action(const char* objectName) const;
    QToolButton* onOffButton() const { return onOffButton_; }
    AttachmentGrid* attachmentGrid() const { return attachmentGrid_; }
    AttachmentCommands& attachmentCommands() { return *attachmentCommands_; }
    KivoMapper& mapper() { return *mapper_; }
    ImportWindow* importWindow() const { return importWindow_; }
    // Shows the docked import window (made on first use).
    void showImportWindow();
    void editMapping();

    // ---- plug-ins and mail
    // Loads the plug-ins of the folders; start() loads those of the program's and the user's plug-in
    // folders and of the "PluginFolder" setting when no set-up ran before.
    bool setupPlugIns(const std::vector<std::string>& folders);
    static std::vector<std::string> defaultPluginFolders(const SettingsStore& settings);
    KivoPluginManager* plugins() const { return plugins_.get(); }
    MailClient& mailClient() { return *mailClient_; }
    // The keyring plug-ins keep their secrets in (the SMTP password).
    void setSecretStore(SecretStore* secrets) { secrets_ = secrets; }
    void mailImport();
    void mailExport();
    // Mails dropped on the record grid: with Ctrl one mail becomes a new record at once, otherwise the
    // import window opens on the dropped mails.
    void dropMails(const std::vector<std::string>& mails, bool direct);
    MailImportWindow* mailImportWindow() const { return mailImport_; }
    MailExportWindow* mailExportWindow() const { return mailExport_; }
    // A plug-in that was not loaded: a message box captioned "Error"; tests take the message instead.
    std::function<void(const std::string&)> answerPluginError;

    // The questions go to message boxes; tests answer them instead.
    std::function<Answer(const std::string& title, const std::string& text, bool withCancel)> answerQuestion;
    std::function<std::string(const std::string& proposal)> answerCatalogueName;
    // The file and folder dialogs of the attachment commands; tests answer them instead.
    std::function<std::string(const std::string& startFolder)> answerAttachFile;
    std::function<std::string(const std::string& startFolder)> answerFolder;
    // The go-offline dialog is shown modally; tests use it instead.
    std::function<void(GoOfflineWindow&)> answerGoOffline;
    std::function<void(ReconcilerWindow&)> answerReconciler;

    // ---- TeamMainView
    void setCaption(const std::string& caption) override;
    void setCataloguePanel(const std::string& text) override;
    void setAttachmentCount(const std::string& text) override;
    void showCommands(const command_rules::Commands& commands) override;
    void showProgress(bool visible, int maximum, int position) override;
    void setBusy(bool busy) override;
    void showMessage(const std::string& title, const std::string& text) override;
    std::string askCatalogueName(const std::string& proposal) override;
    std::vector<std::int32_t> selectedRecords() override;
    void clearRecordSelection() override;
    void setDeleteAllowed(bool allowed) override;
    void showMemo() override;
    void startRename(TreeNode* node) override;
    void showGoOffline(GoOffline& model) override;
    void showReconciler(Reconciler& model) override;

    // ---- AttachmentView (setAttachmentCount and setBusy serve both views)
    std::string chooseAttachFile(const std::string& startFolder) override;
    std::string chooseFolder(const std::string& startFolder, const std::vector<std::string>& recent) override;
    void attachmentsChanged() override;
    void setAttachmentsReadOnly(bool readOnly) override;
    void setSubstituteFolderLabel(const std::string& text) override;

    // ---- Questions
    Answer ask(const std::string& text, bool withCancel) override;
    Answer askTitled(const std::string& title, const std::string& text, bool withCancel) override;

    // Re-labels the window in the active language.
    void relabel() override;

    // ---- FilterView
    std::string filterPanelText() const override;
    void setFilterPanel(const std::string& text, bool raised) override;
    void setButtonDown(FilterKind button, bool down) override;
    void setAndActionChecked(bool checked) override;
    std::int64_t dueDateField() const override;
    bool fromChecked() const override;
    void setFromCheckEnabled(bool enabled) override;
    std::string searchFieldText() const override;
    void setSearchFieldText(const std::string& text) override;
    void setRecordControlsEnabled(bool enabled) override;
    void setWaitCursor(bool on) override;
    std::optional<std::vector<std::string>> askStatusFilter(const std::vector<std::string>& entries) override;
    std::int32_t currentRecordId() override;
    void positionOnRecord(std::int32_t recordId) override;
    void removeSearchHitMarks() override;
    void markSearchHits(const std::string& text, const std::vector<std::int32_t>& attachmentHits) override;

    FilterManager& filterManager() { return *filterManager_; }
    FilterCommands& filterCommands() { return *filterCommands_; }
    // Answers the status filter dialog in tests.
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&)>
        answerStatusFilter;

    void saveLayout();
    void restoreLayout(bool defaults = false);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* makeAction(const char* name, Msg text, std::function<void()> run);
    void notAvailable();
    void exportPrivateFile();
    void importPrivateFile();
    void labelActions();
    void buildActions();
    void buildMenus();
    void buildToolbars();
    void buildViews();
    void gridActivated();
    void gridCurrentChanged(int row);
    void recordInserted();
    void recordDeleted();
    void editCurrentCell();
    void memoLeft();
    void editMemo();
    void guarded(const std::function<void()>& step);
    void buildFilterControls();
    void buildAttachmentActions();
    void fillSubstituteMenu();
    void editAttachmentMemo();
    bool attachmentDrop(const QMimeData& mime, QObject* source, bool drop);
    QAction* actionOf(FilterKind kind) const;
    // Drags of tree nodes over the filter panel; true when the event was taken.
    bool filterPanelDragEvent(QEvent* event);
    class PluginHostAdapter;
    void addPluginCommand(plugin::IupfCommand& command, bool mainToolbar, bool treeToolbar);
    void labelMailActions();

    DmTeam& dm_;
    TimerFactory& timers_;
    QtSystemClipboard systemClipboard_; // copying a branch clears links from it
    std::unique_ptr<TeamMain> controller_;
    std::unique_ptr<memo::RichTextDocument> converter_;
    TeamTreeModel* treeModel_ = nullptr;
    RecordGridModel* recordModel_ = nullptr;
    AttachmentGridModel* attachmentModel_ = nullptr;
    std::unique_ptr<KivoMapper> mapper_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<AttachmentCommands> attachmentCommands_;
    AttachmentGrid* attachmentGrid_ = nullptr;
    ImportWindow* importWindow_ = nullptr;
    std::unique_ptr<MailClient> mailClient_;
    std::unique_ptr<PluginHost> pluginHost_;
    std::unique_ptr<KivoPluginManager> plugins_;
    std::unique_ptr<MailIntoRecord> mailTarget_;
    MailImportWindow* mailImport_ = nullptr;
    MailExportWindow* mailExport_ = nullptr;
    bool pluginsSetUp_ = false;
    SecretStore* secrets_ = nullptr;
    int pluginCommands_ = 0;
    QMenu* substituteMenu_ = nullptr;
    bool fitColumns_ = false; // no stored widths: the record grid's columns fit their content at start
    QString columnTitle(const Dataset& table, const std::string& field);
    void fitRecordColumns();
    void fitColumnsOnFirstCatalogue();
    CatalogueTreeView* tree_ = nullptr;
    QTableView* records_ = nullptr;
    QTableView* attachments_ = nullptr;
    QTextEdit* memo_ = nullptr;
    DatasetNavigator* navigator_ = nullptr;
    QSplitter* vertical_ = nullptr;
    QSplitter* editSplit_ = nullptr;
    QSplitter* listSplit_ = nullptr;
    QToolBar* mainBar_ = nullptr;
    QToolBar* secondBar_ = nullptr;
    QToolBar* treeBar_ = nullptr;
    QToolBar* recordBar_ = nullptr;
    QToolBar* filterBar_ = nullptr;
    QLabel* catalogueLabel_ = nullptr;
    QLabel* attachmentCount_ = nullptr;
    QLabel* tempPath_ = nullptr;
    QToolButton* onOffButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* idle_ = nullptr;
    std::unique_ptr<FilterManager> filterManager_;
    std::unique_ptr<FilterCommands> filterCommands_;
    StatusFilterWindow* statusFilter_ = nullptr;
    QDateEdit* dueDate_ = nullptr;
    QCheckBox* newer_ = nullptr;
    QCheckBox* invert_ = nullptr;
    QCheckBox* autoFilter_ = nullptr;
    QLineEdit* searchWord_ = nullptr;
    std::map<std::string, QAction*> actions_;
    std::vector<std::pair<QAction*, Msg>> labels_;
    std::vector<std::pair<QMenu*, Msg>> menuLabels_;
    bool memoRich_ = false;
    bool showingMemo_ = false;
    int busy_ = 0;
};

} // namespace kivo
