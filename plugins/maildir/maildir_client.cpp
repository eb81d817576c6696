/*
 * Provides the mail client plugin on top of a maildir store. connect() reads the settings and
 * opens the store, and openStore() calls it lazily on first use. selectFolder() can set up a
 * second maildir, which readStore() prefers for listing and reading. Listing writes one line per
 * mail whose aux field holds the mail's name or, for the configured mbox file, "mbox:" followed by
 * its offset; openMail() turns that aux back into a message. send() builds a MIME message, hands
 * it to SMTP and can keep a copy in the sent folder; store() files sent copies and drafts.
 */
#include "maildir_client.h"

#include "address_book.h"
#include "client/memo/rtf_writer.h"
#include "html_reader.h"
#include "list_line.h"
#include "mail_addresses.h"
#include "mbox_file.h"
#include "mime_builder.h"
#include "mime_reader.h"
#include "outgoing_mail.h"
#include "smtp_sender.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::maildir {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view mboxPrefix = "mbox:";

// Splits at '\n' and drops one trailing '\r' per line. A final newline adds no empty line, while
// "a\n\nb" gives "a", "" and "b".
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::time_t modificationTime(const fs::path& file) {
    struct stat info {};
    // 0 when the file cannot be stat'ed.
    return ::stat(file.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// Uses the Date header when it can be read, otherwise the fallback time. The number and aux fields
// are left for the caller to fill in.
ListEntry entryOf(GMimeMessage* message, std::time_t fallbackTime) {
    const MailHeads heads = readHeads(message);
    ListEntry entry;
    entry.time = heads.date.value_or(fallbackTime);
    entry.sender = heads.sender;
    entry.recipients = heads.recipients;
    entry.subject = heads.subject;
    entry.attachments = attachmentNames(message).size();
    return entry;
}

std::string folderOf(int kind) {
    switch (kind) {
    case plugin::mail_folder::incoming:
        return std::string(inboxFolder);
    case plugin::mail_folder::outgoing:
        return std::string(sentFolder);
    case plugin::mail_folder::drafts:
        return std::string(draftsFolder);
    default:
        throw plugin::MailError("The mail folder kind " + std::to_string(kind) + " is not known.");
    }
}

// Replaces the file at once: the bytes go to a new file beside it that is then renamed over it.
bool writeFileAtomically(const fs::path& target, const std::string& bytes) {
    // Tries up to 16 random names with O_EXCL, so an existing file is never overwritten or reused.
    // Any open error other than EEXIST stops at once.
    std::random_device entropy;
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = target;
        temporary += ".part" + std::to_string(entropy() % 1000000);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t written = 0; ok && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried; a write of 0 bytes counts as a failure.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<std::size_t>(n);
    }
    // The data is synced before the rename, and close and rename still run after a failed write so
    // their results count too.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    // On failure the temporary file is removed. The target changes only when the rename succeeded.
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

} // namespace

// The settings and the SMTP password are fetched through these callbacks when they are needed, in
// connect() and send().
MaildirMailClient::MaildirMailClient(SettingsReader settings, SecretReader smtpPassword)
    : readSettings_(std::move(settings)), readPassword_(std::move(smtpPassword)) {}

// Fixed settings and an empty password.
MaildirMailClient::MaildirMailClient(MaildirSettings settings)
    : MaildirMailClient([settings] { return settings; }, [] { return std::string(); }) {}

void* MaildirMailClient::queryInterface(std::string_view id) {
    if (id == plugin::iid::plugin) return static_cast<plugin::IupfPlugin*>(this);
    if (id == plugin::iid::mailClient) return static_cast<plugin::IMailClientPlugIn*>(this);
    return nullptr;
}

std::string MaildirMailClient::name() {
    return "Maildir";
}

// Settings and store are assigned only after open() returns, so an exception from open() leaves
// the previous connection as it was.
void MaildirMailClient::connect() {
    MaildirSettings settings = readSettings_();
    MaildirStore store(expandHome(settings.maildirPath));
    store.open();
    settings_ = std::move(settings);
    store_.emplace(std::move(store));
}

void MaildirMailClient::disconnect() {
    store_.reset();
}

bool MaildirMailClient::isConnected() {
    return store_.has_value();
}

MaildirStore& MaildirMailClient::openStore() {
    // Connects on first use.
    if (!store_) connect();
    return *store_;
}

MaildirStore& MaildirMailClient::readStore() {
    // A folder chosen by selectFolder() takes the place of the main store for listing and reading.
    if (selected_) return *selected_;
    return openStore();
}

std::vector<std::string> MaildirMailClient::listFolder(int kind) {
    const std::string folder = folderOf(kind);
    MaildirStore& store = readStore();
    std::vector<std::string> lines;
    for (const std::string& name : store.mails(folder)) {
        const std::optional<fs::path> file = store.find(name);
        if (!file) continue;
        MessagePtr message = parseMessageFile(*file);
        if (!message) continue;
        ListEntry entry = entryOf(message.get(), modificationTime(*file));
        // Numbers count from 1 among the mails that could be read; files that are gone or do not
        // parse use no number.
        entry.number = static_cast<std::uint32_t>(lines.size() + 1);
        entry.aux = name;
        lines.push_back(listLine(entry));
    }
    // Mbox messages follow the maildir mails and continue their numbering, but only for the inbox
    // of the main store.
    if (kind == plugin::mail_folder::incoming && !selected_) listMbox(lines);
    return lines;
}

void MaildirMailClient::listMbox(std::vector<std::string>& lines) {
    if (settings_.mboxFile.empty()) return;
    const fs::path file = expandHome(settings_.mboxFile);
    const std::time_t fileTime = modificationTime(file);
    // Every mbox message without a readable date gets the mbox file's modification time.
    forEachMboxMessage(file, [&](std::int64_t offset, GMimeMessage* message) {
        ListEntry entry = entryOf(message, fileTime);
        entry.number = static_cast<std::uint32_t>(lines.size() + 1);
        entry.aux = std::string(mboxPrefix) + std::to_string(offset);
        lines.push_back(listLine(entry));
    });
}

MessagePtr MaildirMailClient::openMail(const std::string& aux) {
    // Reading the store first connects if needed, so settings_ is loaded before mboxFile is
    // checked.
    MaildirStore& store = readStore();
    if (aux.starts_with(mboxPrefix)) {
        if (settings_.mboxFile.empty() || selected_) return nullptr;
        const std::string_view digits = std::string_view(aux).substr(mboxPrefix.size());
        std::int64_t offset = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
        // The offset must be decimal digits and nothing else: "mbox:" and "mbox:12x" are both
        // refused.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return nullptr;
        return readMboxMessage(expandHome(settings_.mboxFile), offset);
    }
    const std::optional<fs::path> file = store.find(aux);
    return file ? parseMessageFile(*file) : nullptr;
}

plugin::MailItemData MaildirMailClient::getMail(std::uint32_t number, const std::string& aux) {
    plugin::MailItemData mail;
    MessagePtr message = openMail(aux);
    // A mail that cannot be opened yields an empty MailItemData, with the number not set.
    if (!message) return mail;
    mail.mailNumber = number;
    const MailHeads heads = readHeads(message.get());
    mail.recipients = heads.recipients;
    mail.copyRecipients = heads.copyRecipients;
    mail.subject = heads.subject;
    const MailText text = readText(message.get());
    // Plain text is preferred. An HTML-only body is turned into rich text, written as RTF and
    // split into lines.
    if (text.plain)
        mail.body = splitLines(*text.plain);
    else if (text.html)
        mail.body = splitLines(memo::writeRtf(readHtml(*text.html)));
    mail.attachments = attachmentNames(message.get());
    return mail;
}

bool MaildirMailClient::saveAttachment(std::uint32_t, const std::string& aux, const std::string& targetPath,
                                       const std::string& attachmentName) {
    // Errors are reported as false, since the caller only gets a bool.
    try {
        MessagePtr message = openMail(aux);
        if (!message) return false;
        const std::optional<std::string> content = attachmentContent(message.get(), attachmentName);
        return content && writeFileAtomically(targetPath, *content);
    } catch (const std::exception&) {
        return false;
    }
}

void MaildirMailClient::send(const plugin::MailItemData& mail) {
    std::vector<std::string> recipients = mailAddresses(mail.recipients);
    const std::vector<std::string> copies = mailAddresses(mail.copyRecipients);
    recipients.insert(recipients.end(), copies.begin(), copies.end());
    // Blank lists and lists that cannot be read give different errors. Both checks run before any
    // connection is made.
    if (blankAddressList(mail.recipients) && blankAddressList(mail.copyRecipients))
        throw plugin::MailError("The mail has no recipients.");
    if (recipients.empty()) throw plugin::MailError("The recipients' addresses cannot be read.");
    // Connecting loads settings_, which holds the sender's address and the SMTP account.
    openStore();
    const std::vector<std::string> sender = mailAddresses(settings_.fromAddress);
    if (sender.empty()) throw plugin::MailError("The sender's address (FromAddress) cannot be read.");

    MessagePtr message = buildMessage(outgoingMail(mail, settings_.fromAddress));
    const SmtpAccount account{settings_.smtpUrl, settings_.smtpUser,
                              settings_.smtpUser.empty() || !readPassword_ ? std::string() : readPassword_()};
    // The envelope sender is the first address read from FromAddress; the message is written with
    // CRLF line ends.
    sendMail(account, sender.front(), recipients,
             writeObject(gcast<GMimeObject>(message.get()), LineEnds::CrLf));
    if (!mail.keepCopy) return;
    // The mail is out: a copy that cannot be kept must not read as a mail that was not sent.
    try {
        storeMail(message.get(), plugin::mail_folder::outgoing);
    } catch (const std::exception& error) {
        throw plugin::MailError(
            std::string("The mail was sent, but its copy could not be kept in the sent folder: ") +
            error.what());
    }
}

void MaildirMailClient::store(const plugin::MailItemData& mail, int kind) {
    // Only sent copies and drafts can be stored; any other kind is refused before connecting.
    if (kind != plugin::mail_folder::outgoing && kind != plugin::mail_folder::drafts)
        throw plugin::MailError("Mails can be stored in the sent and the drafts folder only.");
    openStore();
    MessagePtr message = buildMessage(outgoingMail(mail, settings_.fromAddress));
    storeMail(message.get(), kind);
}

// Returns what deliver() returns; drafts go to the drafts folder with "D", everything else to the
// sent folder with "S".
std::string MaildirMailClient::storeMail(GMimeMessage* message, int kind) {
    const bool draft = kind == plugin::mail_folder::drafts;
    return openStore().deliver(draft ? draftsFolder : sentFolder, writeObject(gcast<GMimeObject>(message)),
                               draft ? "D" : "S");
}

std::vector<std::string> MaildirMailClient::addressBook(const std::string& filter) {
    // Only connects to load settings_; a selected folder plays no part here.
    if (!store_) connect();
    return addressBookLines(readAddressBookFolder(expandHome(settings_.addressBookFolder)), filter);
}

void MaildirMailClient::selectFolder(const std::string& entryId, const std::string& storeId) {
    // Any other store id, or an empty entry id, clears the selection and returns to the main
    // store.
    if (storeId != selectedMaildirKind || entryId.empty()) {
        selected_.reset();
        return;
    }
    MaildirStore store{fs::path(entryId)};
    // If open() throws, the previous selection is kept.
    store.open();
    selected_.emplace(std::move(store));
}

} // namespace kivo::maildir
