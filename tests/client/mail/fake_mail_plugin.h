/*
 * An in-memory mail system that implements the plugin and mail-client interfaces for tests. Mails
 * are kept per folder kind. listFolder renders their listing lines, while getMail and
 * saveAttachment look a mail up by number across all folders. Sending records the mail unless
 * sendError is set, in which case send throws; storing records the mail with its folder kind.
 * Tests set connectable, sendError and addresses beforehand and read sent and stored afterwards.
 */
#pragma once

#include "client/plugins/plugin_api.h"

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kivo::testing {

// A mail system in memory: mails by number with their attachments' bytes; what is sent or stored is kept.
struct FakeMailPlugin : plugin::IupfPlugin, plugin::IMailClientPlugIn {
    // One stored mail: the listing line the folder returns, the data getMail hands out, and its
    // attachment bytes by name.
    struct Mail {
        std::string line; // the folder listing's line
        plugin::MailItemData data;
        std::map<std::string, std::string> files; // attachment name -> bytes
    };
    // Keyed by the folder kind that listFolder and store receive.
    std::map<int, std::vector<Mail>> folders;
    std::vector<plugin::MailItemData> sent;
    // Each stored mail with the folder kind it was stored under, in call order.
    std::vector<std::pair<plugin::MailItemData, int>> stored;
    std::vector<std::string> addresses;
    // connect copies this into connected, so setting it false makes every connect attempt fail.
    bool connectable = true;
    bool connected = false;
    // When not empty, send throws a MailError with this text and records nothing.
    std::string sendError;

    // The casts pick the matching base subobject; under multiple inheritance its address can
    // differ from this.
    void* queryInterface(std::string_view id) override {
        if (id == plugin::iid::plugin) return static_cast<plugin::IupfPlugin*>(this);
        if (id == plugin::iid::mailClient) return static_cast<plugin::IMailClientPlugIn*>(this);
        return nullptr;
    }
    std::string name() override { return "Fake"; }
    void connect() override { connected = connectable; }
    void disconnect() override { connected = false; }
    bool isConnected() override { return connected; }
    // Indexing the map creates an empty folder for an unknown kind, so the answer is an empty
    // list, not an error.
    std::vector<std::string> listFolder(int kind) override {
        std::vector<std::string> lines;
        for (const Mail& m : folders[kind])
            lines.push_back(m.line);
        return lines;
    }
    // Searches folders in key order and returns the first mail with the number, so among
    // duplicates the earliest wins.
    const Mail* find(std::uint32_t number) {
        for (auto& [kind, mails] : folders)
            for (const Mail& m : mails)
                if (m.data.mailNumber == number) return &m;
        return nullptr;
    }
    plugin::MailItemData getMail(std::uint32_t number, const std::string&) override {
        const Mail* m = find(number);
        // An unknown number gives default-built mail data.
        return m ? m->data : plugin::MailItemData{};
    }
    void send(const plugin::MailItemData& mail) override {
        if (!sendError.empty()) throw plugin::MailError(sendError);
        sent.push_back(mail);
    }
    void store(const plugin::MailItemData& mail, int kind) override { stored.emplace_back(mail, kind); }
    // Fails when the mail or the named attachment is missing. Otherwise it writes the bytes to
    // target and reports whether the stream is still good after writing.
    bool saveAttachment(std::uint32_t number, const std::string&, const std::string& target,
                        const std::string& name) override {
        const Mail* m = find(number);
        if (!m || !m->files.count(name)) return false;
        std::ofstream out(target, std::ios::binary);
        out << m->files.at(name);
        return static_cast<bool>(out);
    }
    std::vector<std::string> addressBook(const std::string&) override { return addresses; }
    void selectFolder(const std::string&, const std::string&) override {}

    // Adds a mail to the incoming folder.
    void addMail(int number, const std::string& date, const std::string& from, const std::string& subject,
                 std::vector<std::string> body, std::map<std::string, std::string> files = {}) {
        Mail m;
        // The recipients are fixed and the attachment names come out in the map's sorted order,
        // not in the order the caller wrote them.
        m.data.mailNumber = static_cast<std::uint32_t>(number);
        m.data.subject = subject;
        m.data.recipients = "team@example.org";
        m.data.body = std::move(body);
        for (const auto& [name, bytes] : files)
            m.data.attachments.push_back(name);
        m.files = std::move(files);
        // The fields are joined by '|': number, date, sender, recipients, subject, attachment
        // count and "aux" followed by the number. For number 4 with two files the line ends in
        // "|2|aux4".
        m.line = std::to_string(number) + "|" + date + "|" + from + "|team@example.org|" + subject + "|" +
                 std::to_string(m.files.size()) + "|aux" + std::to_string(number);
        folders[plugin::mail_folder::incoming].push_back(std::move(m));
    }
};

} // namespace kivo::testing
