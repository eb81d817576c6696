// kivo-admin: the application server's administration command.
#include "common/catalogue_generator.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "server/storage/sqlite_store.h"
#include "server/storage/user_store.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// One line from standard input; typed without echo when it comes from a terminal.
std::string readPassword() {
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs("Password: ", stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw std::runtime_error("an empty password is not accepted");
    return line;
}

int usage(int code) {
    std::puts("usage: kivo-admin COMMAND DATABASE [options]\n"
              "  init DATABASE                      make the database (or add missing tables)\n"
              "  demo DATABASE [--catalogues N]     add N generated demo catalogues (default 2) and their\n"
              "                                     entries in the catalogue of catalogues\n"
              "  stats DATABASE                     rows per table\n"
              "  add-user DATABASE NAME FULLNAME    add a user; the password is read from standard input\n"
              "  password DATABASE NAME             set a user's password, read from standard input\n"
              "  grant DATABASE NAME KDB RIGHTS     set a user's rights for a catalogue (-1..4)\n"
              "Passwords are never taken from the command line, where other users could see them.");
    return code;
}

void addDemo(kivo::SqliteStore& store, int catalogues) {
    using namespace kivo;
    auto records = catalogue::createDataset(catalogue::recordTable());
    auto tree = catalogue::createDataset(catalogue::treeTable());
    auto attachments = catalogue::createDataset(catalogue::attachmentTable());
    auto links = catalogue::createDataset(catalogue::linkTable());
    auto statuses = catalogue::createDataset(catalogue::statusTable());
    auto cat = catalogue::createDataset(catalogue::catTable());
    const int first = static_cast<int>(store.count("CATTABLE")) + 1;
    for (int kdb = first; kdb < first + catalogues; ++kdb) {
        GeneratorOptions o;
        o.kdb = kdb;
        o.name = "Demo " + std::to_string(kdb);
        o.size = CatalogueSize::demo();
        o.linkIdBase = static_cast<std::int32_t>(store.count("ATTACH")) + (kdb - first) * o.size.links;
        generateCatalogue(o, {*records, *tree, *attachments, *links, *statuses, cat.get(), nullptr});
        // The catalogue's entry in the catalogue of catalogues is a record of catalogue 0.
        records->setLogChanges(false);
        records->append();
        records->setValue("ID", composeId(0, 1, kdb));
        records->setValue("KDB_ID", 0);
        records->setValue("ORIG_ID", 1);
        records->setValue("ID_NR", kdb);
        records->setValue("TOPIC", o.name);
        records->setValue("STATUS", 0);
        records->post();
    }
    for (const auto& t : serverTables()) {
        Dataset* source = t.name == "RECORDS"          ? records.get()
                          : t.name == "TREE"           ? tree.get()
                          : t.name == "ATTACHMENT_DIC" ? attachments.get()
                          : t.name == "ATTACH"         ? links.get()
                          : t.name == "STATUS"         ? statuses.get()
                          : t.name == "CATTABLE"       ? cat.get()
                                                       : nullptr;
        if (source) store.insertRows(t, *source);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return usage(0);
    if (argc < 3) return usage(1);
    const std::string command = argv[1], database = argv[2];
    try {
        kivo::SqliteStore store(database);
        if (command == "init") {
            store.createSchema();
            std::printf("database %s is ready\n", database.c_str());
        } else if (command == "demo") {
            int catalogues = 2;
            if (argc == 5 && std::strcmp(argv[3], "--catalogues") == 0) catalogues = std::stoi(argv[4]);
            if (catalogues < 1 || catalogues > 500) throw std::runtime_error("--catalogues takes 1 to 500");
            store.createSchema();
            addDemo(store, catalogues);
            std::printf("%d demo catalogues added to %s\n", catalogues, database.c_str());
        } else if (command == "add-user" && argc == 5) {
            store.createSchema();
            kivo::UserStore users(store);
            const auto user = users.addUser(argv[3], argv[4], readPassword());
            std::printf("user %s has number %d\n", user.userName.c_str(), user.id);
        } else if (command == "password" && argc == 4) {
            kivo::UserStore users(store);
            const auto user = users.findUser(argv[3]);
            if (!user) throw std::runtime_error(std::string("no user ") + argv[3]);
            users.setPassword(user->id, readPassword());
            std::printf("password of %s changed\n", user->userName.c_str());
        } else if (command == "grant" && argc == 6) {
            kivo::UserStore users(store);
            const auto user = users.findUser(argv[3]);
            if (!user) throw std::runtime_error(std::string("no user ") + argv[3]);
            users.setRights(user->id, std::stoi(argv[4]), std::stoi(argv[5]));
            std::printf("rights of %s for catalogue %s: %s\n", user->userName.c_str(), argv[4], argv[5]);
        } else if (command == "stats") {
            for (const auto& t : kivo::serverTables())
                std::printf("%-16s %10lld\n", t.name.c_str(), store.count(t.name));
        } else {
            return usage(1);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivo-admin: %s\n", e.what());
        return 1;
    }
    return 0;
}
