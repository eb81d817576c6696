// kivo-admin: the application server's administration command.
#include "common/catalogue_generator.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "server/storage/catalogue_rows.h"
#include "server/storage/sqlite_store.h"
#include "server/storage/user_store.h"

#include <algorithm>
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
    // Piped input is read as it comes, so scripts can feed the password; only a terminal gets the
    // prompt and hidden echo.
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
        // The saved terminal settings come back before the empty-password check can throw, so an
        // error does not leave echo off.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    // Input with CRLF line endings gives "secret\r", trimmed to "secret".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw std::runtime_error("an empty password is not accepted");
    return line;
}

// Help goes to standard output; the code is 0 for help and 1 for wrong use.
int usage(int code) {
    std::puts("usage: kivo-admin COMMAND DATABASE [options]\n"
              "  init DATABASE                      make the database (or add missing tables)\n"
              "  demo DATABASE [--catalogues N]     add N generated demo catalogues (default 2) and their\n"
              "                                     entries in the catalogue of catalogues\n"
              "  stats DATABASE                     rows per table\n"
              "  add-user DATABASE NAME FULLNAME    add a user; the password is read from standard input\n"
              "  password DATABASE NAME             set a user's password, read from standard input\n"
              "  grant DATABASE NAME KDB RIGHTS     set a user's rights for a catalogue (-1..4)\n"
              "  remove-user DATABASE NAME          remove a user, the password and the rights (the\n"
              "                                     rows the user made stay)\n"
              "  users DATABASE                     the users and their rights\n"
              "  create-catalogue DATABASE KDB NAME make an empty catalogue (entry, settings row and tree\n"
              "                                     root, made by user 1); grant rights with grant\n"
              "  backup DATABASE FILE               a consistent copy, also while the server runs\n"
              "  set DATABASE SETTING VALUE         a server setting: SessionIdleSeconds,\n"
              "                                     FailedLoginDelayMs, MinClientVersion, MaxRowsPerApply,\n"
              "                                     MaxMemoBytes, RecordLogKeep, ConcurrentPasswordChecks,\n"
              "                                     DeletionMemoryDays\n"
              "Passwords are never taken from the command line, where other users could see them.");
    return code;
}

void addDemo(kivo::SqliteStore& store, int catalogues) {
    using namespace kivo;
    GeneratedTables tables;
    // New catalogue numbers follow the CATTABLE row count: with 3 rows and --catalogues 2, kdb 4
    // and 5 are made.
    const int first = static_cast<int>(store.count("CATTABLE")) + 1;
    for (int kdb = first; kdb < first + catalogues; ++kdb) {
        GeneratorOptions o;
        o.kdb = kdb;
        o.name = "Demo " + std::to_string(kdb);
        o.size = CatalogueSize::demo();
        // Each catalogue's link ids start after the existing ATTACH rows plus the links of the
        // catalogues made earlier in this run: with 100 rows, the second starts at 100 +
        // size.links.
        o.linkIdBase = static_cast<std::int32_t>(store.count("ATTACH")) + (kdb - first) * o.size.links;
        generateCatalogue(o, tables.targets());
    }
    // All generated catalogues are stored in one call after the loop.
    storeGeneratedTables(store, tables);
}

} // namespace

int main(int argc, char** argv) {
    // Checked before the argument count so a lone --help works.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return usage(0);
    if (argc < 3) return usage(1);
    const std::string command = argv[1], database = argv[2];
    try {
        // The database is opened for every command before dispatch; a failure to open is reported
        // by the catch below like any other error.
        kivo::SqliteStore store(database);
        if (command == "init") {
            store.createSchema();
            std::printf("database %s is ready\n", database.c_str());
        } else if (command == "demo") {
            int catalogues = 2;
            // The option counts only with exactly five arguments; otherwise the default 2 is used.
            // stoi throws on a non-number, which ends in the error message.
            if (argc == 5 && std::strcmp(argv[3], "--catalogues") == 0) catalogues = std::stoi(argv[4]);
            if (catalogues < 1 || catalogues > 500) throw std::runtime_error("--catalogues takes 1 to 500");
            // Commands that may be the first use of a database make the schema; password, grant,
            // remove-user and users do not.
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
            // Catalogue number and rights are both parsed with stoi, so non-numbers throw and are
            // reported below.
            users.setRights(user->id, std::stoi(argv[4]), std::stoi(argv[5]));
            std::printf("rights of %s for catalogue %s: %s\n", user->userName.c_str(), argv[4], argv[5]);
        } else if (command == "remove-user" && argc == 4) {
            kivo::UserStore users(store);
            const auto user = users.findUser(argv[3]);
            if (!user) throw std::runtime_error(std::string("no user ") + argv[3]);
            users.removeUser(user->id);
            std::printf("user %s removed\n", user->userName.c_str());
        } else if (command == "users") {
            kivo::UserStore users(store);
            // All USERS rows are loaded into a dataset, and each user is printed with "kdb:rights"
            // pairs from rightsOf.
            auto list = kivo::catalogue::createDataset(kivo::catalogue::userTable());
            store.loadRows(kivo::serverTable("USERS"), *list);
            for (int r = 0; r < list->recordCount(); ++r) {
                const auto row = list->rowAt(r);
                const int id = static_cast<int>(row.value("ID").toInt());
                std::string rights;
                for (const auto& [kdb, value] : users.rightsOf(id))
                    rights += " " + std::to_string(kdb) + ":" + std::to_string(value);
                std::printf("%3d %-20s %-30s%s\n", id, row.value("USERNAME").toString().c_str(),
                            row.value("NAME").toString().c_str(), rights.c_str());
            }
        } else if (command == "create-catalogue" && argc == 5) {
            store.createSchema();
            kivo::StorageTransaction transaction(store);
            // The catalogue is recorded as made by user 1 at the current wall-clock time; commit
            // is reached only if this returns.
            kivo::writeNewCatalogue(store, std::stoi(argv[3]), 1, argv[4], kivo::datetime::now());
            transaction.commit();
            std::printf("catalogue %s made\n", argv[3]);
        } else if (command == "backup" && argc == 4) {
            store.backupTo(argv[3]);
            std::printf("backup of %s written to %s\n", database.c_str(), argv[3]);
        } else if (command == "set" && argc == 5) {
            store.createSchema();
            const std::string name = argv[3];
            static const char* known[] = {
                "SessionIdleSeconds", "FailedLoginDelayMs", "MinClientVersion",         "MaxRowsPerApply",
                "MaxMemoBytes",       "RecordLogKeep",      "ConcurrentPasswordChecks", "DeletionMemoryDays"};
            if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return name == k; }))
                throw std::runtime_error("no setting " + name);
            // Parsed only to validate: stoll throws for a value that does not start with a number,
            // and the text is stored as given.
            std::stoll(argv[4]); // every setting is a number
            store.setSetting(name, argv[4]);
            std::printf("%s = %s (the server reads it when it starts)\n", argv[3], argv[4]);
        } else if (command == "stats") {
            // Prints the row count of each server table.
            for (const auto& t : kivo::serverTables())
                std::printf("%-16s %10lld\n", t.name.c_str(), store.count(t.name));
        } else {
            return usage(1);
        }
    } catch (const std::exception& e) {
        // Every failure, from opening the database to a bad number, prints one line prefixed with
        // the command name and exits with 1.
        std::fprintf(stderr, "kivo-admin: %s\n", e.what());
        return 1;
    }
    return 0;
}
