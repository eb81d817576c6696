#pragma once

#include "client/mail/mail_export.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QSplitter;
class QTableWidget;
class QTextEdit;

namespace kivo {

class SettingsStore;

// The address book window (frmMailAddressBook): the mail system's addresses in name order with a lookup;
// a double click or Enter hands the row to the compose window, Escape hides it.
class AddressBookWindow : public QDialog {
    Q_OBJECT
public:
    AddressBookWindow(MailExport& model, SettingsStore& settings, QWidget* parent = nullptr);
    void showRows();
    QTableWidget* grid() const { return grid_; }
    QLineEdit* lookup() const { return lookup_; }
    std::function<void(int row)> picked;
    void relabel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void findNearest(const QString& name);

    MailExport& model_;
    SettingsStore& settings_;
    QTableWidget* grid_;
    QLineEdit* lookup_;
};

// The compose window (frmMailExport): records become a mail body with their attachments; the address
// book fills To and CC; the mail is sent or put into the drafts folder through the mail system.
class MailExportWindow : public QWidget, public MailExportView {
    Q_OBJECT
public:
    MailExportWindow(MailClient& client, SettingsStore& settings, const KivoMapper* mapper,
                     QWidget* parent = nullptr);
    ~MailExportWindow() override;

    MailExport& model() { return *model_; }
    // Shows the window with the records appended; false when the mail system cannot be connected.
    bool start(const std::vector<MailRecord>& records, const std::string& currentTopic = {});
    AddressBookWindow& addressBookWindow() { return *book_; }
    QListWidget* attachmentList() const { return attachments_; }
    QTextEdit* body() const { return body_; }
    // Runs a toolbar command by its object name, as a click does.
    void run(const char* command);
    void relabel();

    // ---- MailExportView
    void contentChanged() override;
    void infoBox(const std::string& text) override;
    void errorBox(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    bool editBody(std::string& richText, const std::string& caption) override;
    void showAddressBook() override;
    void setBusy(bool busy) override;
    void closeWindow() override;

    // Boxes and the memo editor replaced in tests.
    std::function<bool(const std::string&)> questionHook;
    std::function<void(const std::string&)> messageHook;
    std::function<bool(std::string&, const std::string&)> editorHook;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeFields();
    void saveLayout();

    SettingsStore& settings_;
    std::unique_ptr<MailExport> model_;
    std::unique_ptr<AddressBookWindow> book_;
    QLineEdit* to_;
    QLineEdit* cc_;
    QLineEdit* subject_;
    QLineEdit* lookup_;
    QCheckBox* save_;
    QCheckBox* plain_;
    QTextEdit* body_;
    QListWidget* attachments_;
    QSplitter* split_;
    bool filling_ = false;
    QString typed_;
};

} // namespace kivo
