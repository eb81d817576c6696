#pragma once

#include "client/mail/mail_import.h"

#include <QWidget>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QSplitter;
class QTableWidget;
class QTextEdit;

namespace kivo {

class SettingsStore;

// The mail import window (frmMailImport): the folder's mails with five views and a subject filter, the
// shown mail's body and attachments, the detach folder and the import into records.
class MailImportWindow : public QWidget, public MailImportView {
    Q_OBJECT
public:
    MailImportWindow(MailClient& client, SettingsStore& settings, QWidget* parent = nullptr);
    ~MailImportWindow() override;

    MailImport& model() { return *model_; }
    // Shows the window over the incoming folder (or prepared lines); closes itself when the mail system
    // cannot be connected.
    bool open(MailImportTarget& target, const std::vector<std::string>* lines = nullptr);
    // Imports the selected mails (the toolbar's "IMP").
    void importSelected();
    QTableWidget* mailList() const { return list_; }
    QListWidget* attachmentList() const { return attachments_; }
    QTextEdit* preview() const { return preview_; }
    void relabel();

    // ---- MailImportView
    void rowsChanged() override;
    void showBody(const std::string& body) override;
    void attachmentsChanged() override;
    void optionsChanged() override;
    void messageBox(const std::string& text) override;
    MailAnswer askYesNoCancel(const std::string& text) override;
    std::string selectedBody() override;
    void setBusy(bool busy) override;
    void closeWindow() override;

    // Answers questions without a box (tests).
    std::function<MailAnswer(const std::string&)> questionHook;
    std::function<void(const std::string&)> messageHook;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void saveLayout();
    void restoreLayout();
    void chooseFolder();

    SettingsStore& settings_;
    std::unique_ptr<MailImport> model_;
    MailImportTarget* target_ = nullptr;
    QTableWidget* list_;
    QTextEdit* preview_;
    QListWidget* attachments_;
    QSplitter* split_;
    QSplitter* right_;
    QCheckBox* new_;
    QCheckBox* attmOnly_;
    QComboBox* folders_;
    QComboBox* views_;
    QLineEdit* filter_;
    QAction* connect_;
    QAction* import_;
    bool filling_ = false;
};

} // namespace kivo
