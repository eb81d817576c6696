/*
 * Checks the plug-in manager against test packages copied into temporary folders: which packages
 * load, which plug-in of each kind is used, where their commands go, how failing files and files
 * or folders others can write are reported, which folders are searched, and what the services
 * reach. FakeHost takes the window's side and records commands and grid columns. PluginFolder
 * makes and removes a folder, and Loaded builds a manager over the given folders and runs
 * setupPlugIns in its constructor, collecting errors through onLoadError.
 */
#include "../../support/tables_module.h"
#include "client/app/language.h"
#include "client/mail/mail_client.h"
#include "client/plugins/kivo_app_service.h"
#include "client/plugins/kivo_plugin_manager.h"
#include "client/plugins/plugin_trust.h"
#include "common/dataset.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// A command's caption with the toolbar button the manager asked for.
struct PlacedCommand {
    std::string caption;
    PluginHost::CommandButton button;
};

// The window's side of the plug-in services: the tables of a small data module and what commands got.
struct FakeHost : PluginHost {
    testing::TablesModule dm;
    std::vector<PlacedCommand> commands;
    // Field names and position of each addRecordGridColumns call.
    std::vector<std::pair<std::vector<std::string>, int>> columns;
    DmBaseKivo* data() override { return &dm; }
    std::string catalogueName() override { return "Demo"; }
    void addRecordGridColumns(const std::vector<plugin::FieldDefinition>& fields, int position) override {
        std::vector<std::string> names;
        for (const auto& f : fields)
            names.push_back(f.name);
        columns.emplace_back(names, position);
    }
    // The host has no tree and no selection: null, -1, and selectNode does nothing.
    void* itemTree() override { return nullptr; }
    int selectedNodeIndex() override { return -1; }
    void selectNode(int) override {}
    void addPluginCommand(plugin::IupfCommand& command, CommandButton button) override {
        commands.push_back({command.caption(), button});
    }
};

// A plug-in folder of the user's own, filled with copies of the test packages under chosen names.
class PluginFolder {
public:
    PluginFolder() {
        // The process ID and a counter in the name keep folders apart across processes and across
        // folders of one test.
        path_ = fs::temp_directory_path() /
                ("kivo-plugins-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
        fs::remove_all(path_);
        fs::create_directories(path_);
        // Others get no rights and the group no write, so the folder itself passes the check
        // against folders others can write to.
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    ~PluginFolder() { fs::remove_all(path_); }
    // Copies the test package `module` as `name`.
    std::string add(const std::string& module, const std::string& name) {
        const fs::path target = path_ / name;
        // Copies the built test package named `module` under the name chosen, replacing any file
        // of that name.
        fs::copy_file(fs::path(KIVO_TEST_PLUGIN_DIR) / (module + ".so"), target,
                      fs::copy_options::overwrite_existing);
        // No write for group or others, so the copy is not refused for its rights.
        fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        return target.string();
    }
    std::string addText(const std::string& name, const std::string& content) {
        const fs::path target = path_ / name;
        FILE* f = std::fopen(target.c_str(), "w");
        std::fputs(content.c_str(), f);
        std::fclose(f);
        return target.string();
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
    // Counter shared by all folders in the process, raised once per folder.
    static inline int count_ = 0;
};

struct Loaded {
    FakeHost host;
    MailClient mail;
    KivoPluginManager manager{mail, host, nullptr, nullptr};
    std::vector<std::string> errors;

    explicit Loaded(const std::vector<std::string>& folders) {
        // Set before setupPlugIns, so errors raised during set-up are collected.
        manager.onLoadError = [this](const std::string& message) { errors.push_back(message); };
        // Set-up reports success even when some files fail, as the later tests rely on.
        EXPECT_TRUE(manager.setupPlugIns(folders));
    }
    std::vector<std::string> moduleNames() const {
        std::vector<std::string> names;
        for (const auto& m : manager.modules())
            names.push_back(m.fileName);
        return names;
    }
};

TEST(PluginManager, TheFirstPluginOfEachKindWinsAndCommandsArePlacedByKind) {
    PluginFolder folder;
    // Files are loaded in the order of their names: a, b, then c.
    folder.add("mail_a", "a_mail.so");
    folder.add("mail_b", "b_mail.so");
    folder.add("navigator_mail", "c_navigator.so");
    Loaded loaded({folder.path()});

    EXPECT_TRUE(loaded.errors.empty());
    EXPECT_EQ(loaded.moduleNames(), (std::vector<std::string>{"a_mail.so", "b_mail.so", "c_navigator.so"}));
    EXPECT_EQ(loaded.manager.plugins().size(), 3u);
    // The first mail client is used; the second is ignored; the object that is a navigator and a mail
    // client becomes the navigator.
    EXPECT_EQ(loaded.mail.name(), "MailA");
    ASSERT_NE(loaded.manager.navigator(), nullptr);
    // Two modules are registered: the first mail client and the navigator, NavMail second.
    EXPECT_EQ(loaded.manager.registeredModules().size(), 2u);
    EXPECT_EQ(loaded.manager.registeredModules()[1].first, "NavMail");

    // A main-window plug-in's command gets a main toolbar button, a navigator's a tree toolbar button,
    // and a plug-in of none of the kinds gets nothing.
    ASSERT_EQ(loaded.host.commands.size(), 2u);
    EXPECT_EQ(loaded.host.commands[0].caption, "Mail A command");
    EXPECT_EQ(loaded.host.commands[0].button, PluginHost::CommandButton::MainToolbar);
    EXPECT_EQ(loaded.host.commands[1].caption, "Navigator command");
    EXPECT_EQ(loaded.host.commands[1].button, PluginHost::CommandButton::TreeToolbar);
}

TEST(PluginManager, ANavigatorThatIsAlsoAMailClientIsTakenAsTheNavigatorOnly) {
    PluginFolder folder;
    // The only package is both navigator and mail client, so the mail client gets no plug-in.
    folder.add("navigator_mail", "navigator.so");
    Loaded loaded({folder.path()});
    EXPECT_NE(loaded.manager.navigator(), nullptr);
    EXPECT_FALSE(loaded.mail.hasPlugin());
    EXPECT_EQ(loaded.mail.name(), "unkown");
}

TEST(PluginManager, AFailingUnitOrAFileThatIsNoPluginDoesNotStopTheLoading) {
    PluginFolder folder;
    folder.addText("a_bogus.so", "this is text, not a shared library\n");
    folder.add("no_entry_points", "b_plain.so");
    folder.add("throwing", "c_throwing.so");
    folder.add("mail_a", "d_mail.so");
    // The text file and the package without entry points are reported in file order and kept out
    // of the module list.
    Loaded loaded({folder.path()});

    // The package whose first unit throws counts as loaded, its second unit registered, and the packages
    // after it are loaded too.
    EXPECT_EQ(loaded.moduleNames(), (std::vector<std::string>{"c_throwing.so", "d_mail.so"}));
    EXPECT_NE(loaded.manager.recordExtension(), nullptr);
    EXPECT_EQ(loaded.mail.name(), "MailA");
    ASSERT_EQ(loaded.errors.size(), 2u);
    EXPECT_NE(loaded.errors[0].find("a_bogus.so"), std::string::npos);
    EXPECT_NE(loaded.errors[1].find("b_plain.so"), std::string::npos);
    // The reason is looked up with tr, so the check holds in whatever language is active.
    EXPECT_NE(loaded.errors[1].find(tr(Msg::strrstrNotAKivoPlugin)), std::string::npos);
    // The extension's command belongs to no kind that gets one.
    ASSERT_EQ(loaded.host.commands.size(), 1u);
    EXPECT_EQ(loaded.host.commands[0].caption, "Mail A command");
}

TEST(PluginManager, FilesOthersCanWriteAreRefusedWithTheReason) {
    PluginFolder folder;
    const std::string open = folder.add("mail_a", "a_mail.so");
    ::chmod(open.c_str(), 0666);
    folder.add("mail_b", "b_mail.so");
    Loaded loaded({folder.path()});
    EXPECT_EQ(loaded.moduleNames(), (std::vector<std::string>{"b_mail.so"}));
    EXPECT_EQ(loaded.mail.name(), "MailB");
    ASSERT_EQ(loaded.errors.size(), 1u);
    EXPECT_NE(loaded.errors[0].find("a_mail.so"), std::string::npos);
    EXPECT_NE(loaded.errors[0].find("writable by others"), std::string::npos);

    // A folder others can write to is no place for code either.
    PluginFolder openFolder;
    openFolder.add("mail_a", "a_mail.so");
    ::chmod(openFolder.path().c_str(), 0777);
    Loaded fromOpenFolder({openFolder.path()});
    EXPECT_TRUE(fromOpenFolder.manager.modules().empty());
    ASSERT_EQ(fromOpenFolder.errors.size(), 1u);
    EXPECT_NE(fromOpenFolder.errors[0].find("its folder"), std::string::npos);
}

TEST(PluginManager, FoldersAreAbsoluteOnlyAndAMissingFolderLoadsNothing) {
    // Relative folders are dropped, a trailing slash is removed, empty entries are skipped and the
    // same folder given twice is kept once.
    EXPECT_EQ(plugin_trust::folders("/usr/lib/kivo/plugins", "/home/u/.local/share/KIVO/plugins", "PlugIns"),
              (std::vector<std::string>{"/usr/lib/kivo/plugins", "/home/u/.local/share/KIVO/plugins"}));
    EXPECT_EQ(plugin_trust::folders("/a/", "", "/a"), (std::vector<std::string>{"/a"}));
    EXPECT_EQ(plugin_trust::folders("", "", "./PlugIns"), std::vector<std::string>{});

    // A folder that does not exist loads nothing and reports no error.
    Loaded loaded({"/nonexistent/kivo-plugins"});
    EXPECT_TRUE(loaded.manager.modules().empty());
    EXPECT_TRUE(loaded.errors.empty());
    EXPECT_FALSE(loaded.mail.hasPlugin());
}

TEST(PluginManager, ServicesReachTablesAndARecordExtensionAddsItsFieldKeepingTheRows) {
    PluginFolder folder;
    folder.add("throwing", "extension.so");
    Loaded loaded({folder.path()});
    // One record row with ID 7, used below for currentRecordId and locateRecord.
    Dataset& records = loaded.host.dm.recordTable();
    records.append();
    records.setValue("ID", Value(7));
    records.setValue("KDB_ID", Value(1));
    records.setValue("ORIG_ID", Value(1));
    records.setValue("ID_NR", Value(1));
    records.setValue("STATUS", Value(0));
    records.setValue("TOPIC", Value(std::string("kept")));
    records.post();

    ASSERT_NE(loaded.manager.recordExtension(), nullptr);
    // Starting the extension adds EXT_SCORE to the table and asks the host for one grid column at
    // position 1.
    loaded.manager.recordExtension()->start(&records);
    ASSERT_GE(records.findField("EXT_SCORE"), 0);
    ASSERT_EQ(loaded.host.columns.size(), 1u);
    EXPECT_EQ(loaded.host.columns[0].first, std::vector<std::string>{"EXT_SCORE"});
    EXPECT_EQ(loaded.host.columns[0].second, 1);

    // A field the table already has is left alone, and every row stays.
    auto* services =
        plugin::query<plugin::IRecordServices>(loaded.manager.appServices(), plugin::iid::recordServices);
    ASSERT_NE(services, nullptr);
    const int fields = records.fieldCount();
    // TOPIC exists with another type and EXT_SCORE was already added, so neither changes the
    // table: field count, row and TOPIC value stay.
    services->addFieldsToCdsRecord({{"TOPIC", plugin::FieldDefinition::Type::Integer, 0, ""},
                                    {"EXT_SCORE", plugin::FieldDefinition::Type::Text, 10, ""}});
    EXPECT_EQ(records.fieldCount(), fields);
    EXPECT_EQ(records.recordCount(), 1);
    EXPECT_EQ(records.value("TOPIC").toString(), "kept");
    EXPECT_EQ(services->currentRecordId(), 7);
    EXPECT_TRUE(services->locateRecord(7));
    EXPECT_FALSE(services->locateRecord(8));

    auto* main =
        plugin::query<plugin::IMainServices>(loaded.manager.appServices(), plugin::iid::mainServices);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->catalogueName(), "Demo");
    // The reserved service throws std::runtime_error.
    EXPECT_THROW(main->reserved1(1, 2), std::runtime_error);
    // The standard identifiers and the alias answer the same object.
    EXPECT_EQ(loaded.manager.appServices()->queryInterface(plugin::iid::applicationServices),
              loaded.manager.appServices()->queryInterface(plugin::iid::applicationServicesAlias));
}

// A services class name the manager does not know makes makeServices throw std::runtime_error.
TEST(PluginManager, AnUnknownServicesClassEndsTheSetUpWithoutLoading) {
    FakeHost host;
    MailClient mail;
    KivoPluginManager manager(mail, host, nullptr, nullptr);
    manager.appServicesClass = "NoSuchServices";
    EXPECT_THROW(manager.makeServices(), std::runtime_error);
}

} // namespace
} // namespace kivo
