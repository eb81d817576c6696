/*
 * End-to-end window tests that use the real Maildir plug-in. The first test fills a Maildir inbox
 * from .eml fixtures and turns every mail into a record through the import window. It then sends
 * one record as mail through a local aiosmtpd server and reads the delivered mail back with a
 * second Maildir client. The second test drops mail files on the record grid, once with Ctrl for
 * an immediate import and once without, which opens the import window. When KIVO_SCREENSHOTS is
 * set, both windows are also saved as images in English and German.
 */
#include "../../../plugins/maildir/maildir_test_support.h"
#include "../../../support/local_smtp_server.h"
#include "../../mainwindow/qt/team_window_fixture.h"
#include "client/mail/mail_client.h"
#include "client/mail/mail_lines.h"
#include "client/mail/qt/mail_export_window.h"
#include "client/mail/qt/mail_import_window.h"
#include "client/memo/memo_codec.h"
#include "client/memo/plain_text.h"
#include "client/plugins/kivo_plugin_manager.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

namespace kivo::testing {
namespace {

namespace fs = std::filesystem;

// The inbox of a Maildir store holding the fixture mails.
void fillInbox(const fs::path& store) {
    // A Maildir needs cur, new and tmp. The fixtures go into cur under unique numbered names
    // ending in ":2,S", the Maildir flag for a seen mail.
    for (const char* folder : {"cur", "new", "tmp"})
        fs::create_directories(store / folder);
    int n = 0;
    for (const char* mail : {"encoded_headers.eml", "hostile_names.eml", "html_only.eml", "pipe_subject.eml"})
        fs::copy_file(mailFixture(mail), store / "cur" / ("17000000" + std::to_string(++n) + ".fixture:2,S"));
}

bool hasRecordTitled(Dataset& records, const std::string& title) {
    return records.locate("TOPIC", {Value(title)});
}

// Does nothing unless KIVO_SCREENSHOTS is set. The short wait lets pending painting finish before
// the window is grabbed.
void shoot(QWidget& window, const QString& name) {
    const QString folder = qEnvironmentVariable("KIVO_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QTest::qWait(50);
    window.grab().save(folder + "/" + name);
}

TEST_F(TeamWindow, MailsOfAMaildirBecomeRecordsAndRecordsLeaveAsMail) {
    const auto python = LocalSmtpServer::python();
    // Without python3 and aiosmtpd there is no SMTP server to send to, so the test is skipped.
    if (!python) GTEST_SKIP() << "python3 with aiosmtpd is not installed";
    TempFolder store, detach, received;
    fillInbox(store.path());
    // aiosmtpd makes the Maildir it delivers to, but only where nothing is yet.
    LocalSmtpServer smtp(*python, received.path() / "box");
    ASSERT_TRUE(smtp.waitUntilListening());

    Session anna(*this, clientDir.path() + "/anna", "anna");
    // Run from the build tree, the window loads the plug-in built beside the tests.
    ASSERT_NE(anna.window->plugins(), nullptr);
    ASSERT_TRUE(anna.window->mailClient().hasPlugin());
    EXPECT_EQ(anna.window->mailClient().name(), "Maildir");
    SettingsStore& settings = *anna.client.settings;
    // The Maildir plug-in's store path, SMTP URL and sender address are written before a list is
    // opened.
    settings.writeText("PlugIns/Maildir", "MaildirPath", store.path().string());
    settings.writeText("PlugIns/Maildir", "SmtpUrl", "smtp://127.0.0.1:" + std::to_string(smtp.port()));
    settings.writeText("PlugIns/Maildir", "FromAddress", "anna@example.org");
    anna.openFromList(3);
    // Refreshes the enabled state of the actions, so the checks below see mail import and export
    // as available.
    anna.window->idleUpdate();
    ASSERT_TRUE(anna.window->action("tubMailImport")->isEnabled());
    ASSERT_TRUE(anna.window->action("tubMailExport")->isEnabled());

    // ---- import: every mail of the inbox as a new record
    anna.window->action("tubMailImport")->trigger();
    MailImportWindow* importer = anna.window->mailImportWindow();
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->isVisible());
    std::vector<std::string> boxes;
    importer->messageHook = [&](const std::string& text) { boxes.push_back(text); };
    QTableWidget* list = importer->mailList();
    ASSERT_EQ(list->rowCount(), 4);
    // The detach folder is set on the model directly, so no folder dialog appears.
    importer->model().chooseDetachFolder(detach.path().string());
    importer->findChild<QCheckBox*>("cbxNew")->setChecked(true);
    EXPECT_TRUE(importer->model().newRecord());
    importer->resize(1100, 600);
    shoot(*importer, "mail-import.png");
    // The language is switched only for the German screenshot and then back, so later message
    // comparisons use English text.
    anna.language.setLanguage(static_cast<int>(Language::German));
    shoot(*importer, "mail-import-de.png");
    anna.language.setLanguage(static_cast<int>(Language::English));

    list->selectAll();
    const int before = anna.records().recordCount();
    // All four selected mails become records and leave the list, and no message box appears.
    importer->importSelected();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(anna.records().recordCount(), before + 4);
    EXPECT_EQ(list->rowCount(), 0);
    for (const char* title : {"Grüße aus Köln", "Hostile names", "Angebot", "Status | weekly | report"})
        EXPECT_TRUE(hasRecordTitled(anna.records(), title)) << title;

    // The hostile names were saved under their base names inside the detach folder, nothing outside it.
    std::vector<std::string> saved;
    // Relative paths from a recursive listing contain no "/", which shows that every attachment
    // landed directly in the detach folder even when its name held a path.
    for (const auto& entry : fs::recursive_directory_iterator(detach.path()))
        saved.push_back(fs::relative(entry.path(), detach.path()).string());
    std::sort(saved.begin(), saved.end());
    for (const char* name : {"evil.sh", "c.txt", "badname.txt", "Übersicht März.pdf", "Präsentation.txt"})
        EXPECT_NE(std::find(saved.begin(), saved.end(), name), saved.end()) << name;
    for (const auto& name : saved)
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_FALSE(fs::exists(detach.path().parent_path() / "evil.sh"));

    // The HTML-only mail's body arrived as rich text.
    ASSERT_TRUE(hasRecordTitled(anna.records(), "Angebot"));
    // A mail that has only an HTML body is stored as a rich-text memo.
    const std::string angebot = memo::decode(anna.records().value("MEMO").toString());
    EXPECT_TRUE(memo::isRichText(angebot));
    importer->close();

    // ---- export: the record with its attachments as a mail to the local SMTP server
    ASSERT_TRUE(hasRecordTitled(anna.records(), "Grüße aus Köln"));
    anna.window->action("tubMailExport")->trigger();
    MailExportWindow* compose = anna.window->mailExportWindow();
    ASSERT_NE(compose, nullptr);
    ASSERT_TRUE(compose->isVisible());
    std::vector<std::string> composeBoxes;
    compose->messageHook = [&](const std::string& text) { composeBoxes.push_back(text); };
    EXPECT_EQ(compose->findChild<QLineEdit*>("edSubject")->text(), "Grüße aus Köln");
    // The compose window starts with the record's topic as subject and its three linked
    // attachments.
    ASSERT_EQ(compose->attachmentList()->count(), 3);
    compose->findChild<QLineEdit*>("edSendTo")->setText("team@example.org");
    compose->findChild<QLineEdit*>("edCCTo")->setText("boss@example.org");
    compose->resize(800, 640);
    shoot(*compose, "mail-export.png");
    anna.language.setLanguage(static_cast<int>(Language::German));
    shoot(*compose, "mail-export-de.png");
    anna.language.setLanguage(static_cast<int>(Language::English));
    // Sending reports exactly one message: that the mail was handed over.
    compose->run("tubSend");
    ASSERT_EQ(composeBoxes.size(), 1u);
    EXPECT_EQ(composeBoxes[0], tr(Msg::strrstrEmailHandedOver));

    // What the server received, read back through a mail client of its own.
    const auto receiver = maildirClientFor(received.path() / "box");
    receiver->connect();
    const std::vector<std::string> lines = receiver->listFolder(plugin::mail_folder::incoming);
    ASSERT_EQ(lines.size(), 1u);
    const auto entry = mail_lines::parseMailEntry(lines[0]);
    ASSERT_TRUE(entry);
    const plugin::MailItemData mail = receiver->getMail(static_cast<std::uint32_t>(entry->id), entry->aux);
    EXPECT_EQ(mail.subject, "Grüße aus Köln");
    EXPECT_NE(mail.recipients.find("team@example.org"), std::string::npos);
    EXPECT_NE(mail.copyRecipients.find("boss@example.org"), std::string::npos);
    std::string body;
    for (const auto& line : mail.body)
        body += line + "\n";
    EXPECT_NE(body.find("Übersicht März.pdf"), std::string::npos) << body;
    ASSERT_EQ(mail.attachments.size(), 3u);
    const fs::path back = detach.path() / "back.pdf";
    // The attachment is saved back by its name, and its bytes must equal the file that was sent.
    ASSERT_TRUE(receiver->saveAttachment(mail.mailNumber, entry->aux, back.string(), "Übersicht März.pdf"));
    EXPECT_EQ(fileBytes(back), fileBytes(detach.path() / "Übersicht März.pdf"));
    // A copy went to the sent folder.
    EXPECT_EQ(anna.window->mailClient().listFolder(plugin::mail_folder::outgoing).size(), 1u);
    compose->close();
}

// A mail file dropped on the record grid, as a mail program or a file manager drops it.
void dropOnGrid(TeamMainWindow& window, const std::vector<fs::path>& files, Qt::KeyboardModifiers modifiers) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const fs::path& file : files)
        urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
    mime.setUrls(urls);
    QWidget* viewport = window.recordGrid()->viewport();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &drop);
    // The mails are taken once the drop has ended.
    QCoreApplication::processEvents();
}

TEST_F(TeamWindow, MailsDroppedOnTheRecordGridAreImported) {
    TempFolder store, detach;
    for (const char* folder : {"cur", "new", "tmp"})
        fs::create_directories(store.path() / folder);
    Session anna(*this, clientDir.path() + "/anna", "anna");
    ASSERT_TRUE(anna.window->mailClient().hasPlugin());
    anna.client.settings->writeText("PlugIns/Maildir", "MaildirPath", store.path().string());
    anna.openFromList(3);
    // Replaces the folder question with the detach path, so a Ctrl drop saves attachments there
    // without a dialog.
    anna.window->answerFolder = [&](const std::string&) { return detach.path().string(); };

    // With Ctrl the mail becomes a new record at once, its attachments saved where the user says.
    const int before = anna.records().recordCount();
    dropOnGrid(*anna.window, {mailFixture("encoded_headers.eml")}, Qt::ControlModifier);
    // On failure, the message shows the last message box or, when there is none, the second status
    // panel.
    ASSERT_EQ(anna.records().recordCount(), before + 1)
        << (feedback.boxes.empty() ? anna.window->statusLine().panelText(1).toStdString()
                                   : feedback.boxes.back());
    ASSERT_TRUE(hasRecordTitled(anna.records(), "Grüße aus Köln"));
    const std::string memo = memo::memoPlainText(anna.records().value("MEMO").toString());
    // A mail dropped with Ctrl gets a "MAIL ..." line without the "***" prefix, which includes the
    // decoded sender name and subject.
    EXPECT_NE(memo.find("\nMAIL 2024-01-02 10:00:00, Jürgen Müller <juergen@example.org>: Grüße aus Köln"),
              std::string::npos)
        << memo;
    EXPECT_EQ(memo.find("*** MAIL"), std::string::npos);
    for (const char* name : {"Übersicht März.pdf", "Präsentation.txt", "Bericht Köln.txt"})
        EXPECT_TRUE(fs::exists(detach.path() / name)) << name;

    // Without Ctrl the import window opens on the dropped mails; listing a folder of the store leaves them.
    dropOnGrid(*anna.window, {mailFixture("html_only.eml"), mailFixture("pipe_subject.eml")}, Qt::NoModifier);
    MailImportWindow* importer = anna.window->mailImportWindow();
    ASSERT_NE(importer, nullptr);
    EXPECT_TRUE(importer->isVisible());
    EXPECT_EQ(importer->mailList()->rowCount(), 2);
    // The window lists the two dropped files, not the store, until a folder is listed.
    EXPECT_TRUE(importer->model().showsDroppedMails());
    std::vector<std::string> boxes;
    importer->messageHook = [&](const std::string& text) { boxes.push_back(text); };
    // Listing the store's inbox replaces the dropped mails. The inbox is empty, so the list
    // empties and a single "folder empty" box is shown.
    importer->findChild<QAction*>("buMailIn")->trigger();
    EXPECT_FALSE(importer->model().showsDroppedMails());
    EXPECT_EQ(importer->mailList()->rowCount(), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{tr(Msg::strrstrMailFolderEmpty)});
    importer->close();
}

} // namespace
} // namespace kivo::testing
