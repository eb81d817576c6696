// The team window's private catalogue files: exporting the open catalogue or a branch of it, and importing
// a file into the open catalogue by replacing its content or appending to it.
#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/mainwindow/team_main.h"
#include "client/mainwindow/team_to_private.h"
#include "client/offline/kivo_cache.h"
#include "client/offline/private_file.h"
#include "client/offline/private_tables.h"
#include "client/team/dm_team.h"
#include "client/tree/node_kinds.h"
#include "client/tree/node_tree.h"
#include "common/privilege.h"

#include <filesystem>

namespace kivo {
namespace {

TeamIdentity identityOf(DmTeam& dm) {
    return {[&dm] { return dm.currentCatalogue(); }, [&dm] { return dm.userId(); }};
}

BranchNode branchNodeOf(const NodeTree& nodes, const TreeNode* node) {
    BranchNode b;
    b.index = nodes.absoluteIndex(node);
    b.parentIndex =
        node->parent() && node->parent() != nodes.holder() ? nodes.absoluteIndex(node->parent()) : -1;
    b.level = node->level();
    b.siblingIndex = node->index();
    b.text = node->text();
    b.hasChildren = node->hasChildren();
    b.recordId = isRecordNode(node) ? static_cast<std::int32_t>(recordIdOf(node)) : 0;
    return b;
}

void report(const TeamToPrivate& conversion) {
    for (const auto& warning : conversion.warnings())
        statusWarning(warning);
}

// Reads a private file; false (its error shown) when it cannot be read.
bool loadPrivate(PrivateTables& tables, const std::string& fileName, PasswordPrompt& prompt) {
    try {
        PrivateCatalogueFile file(tables, prompt);
        return file.loadPrivateFile(fileName);
    } catch (const std::exception& e) {
        errorBox(e.what());
        return false;
    }
}

// Moves the private tables into the open catalogue and saves it: the imported rows go to the server as one
// save, as any other change of the catalogue. True when all of it arrived.
bool importAndSave(DmTeam& dm, TeamMainView& view, PrivateTables& tables, bool replace) {
    TeamToPrivate conversion(dm.tables(), tables, identityOf(dm));
    conversion.setProgress([](const std::string& step) { statusInfo(step); });
    view.setBusy(true);
    bool done = false;
    try {
        done = replace ? conversion.importReplace() : conversion.importAppend();
        if (!done) errorBox(conversion.failure());
        if (done) done = dm.applyPendingUpdates(false) == 0 && !dm.hasPendingChanges();
    } catch (const std::exception& e) {
        errorBox(e.what());
        done = false;
    }
    view.setBusy(false);
    report(conversion);
    return done;
}

} // namespace

bool TeamMain::exportToPrivate(const std::string& fileName, PasswordPrompt& prompt) {
    if (combined()) {
        statusWarning(tr(Msg::strrstrNotAllowedWithMultiKdbs));
        return false;
    }
    if (catalogueListOpen()) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return false;
    }
    PrivateTables tables;
    TeamToPrivate conversion(dm_.tables(), tables, identityOf(dm_));
    view_.setBusy(true);
    bool done = false;
    try {
        const TreeNode* selected = nodes_.selected();
        if (!selected || selected == nodes_.first()) {
            done = conversion.exportCatalogue(dm_.currentCatalogueName());
        } else {
            std::vector<BranchNode> descendants;
            for (const TreeNode* n = nodes_.nextInPreOrder(selected); n && selected->isAncestorOf(n);
                 n = nodes_.nextInPreOrder(n))
                descendants.push_back(branchNodeOf(nodes_, n));
            done = conversion.exportBranch(branchNodeOf(nodes_, selected), descendants);
        }
        if (done) {
            PrivateCatalogueFile file(tables, prompt);
            done = file.savePrivateFile(fileName);
        } else {
            errorBox(conversion.failure());
        }
    } catch (const std::exception& e) {
        errorBox(e.what());
        done = false;
    }
    view_.setBusy(false);
    report(conversion);
    return done;
}

bool TeamMain::importFromPrivate(const std::string& fileName, PrivateImport how, PasswordPrompt& prompt) {
    if (combined()) {
        statusWarning(tr(Msg::strrstrNotAllowedWithMultiKdbs));
        return false;
    }
    const int kdb = dm_.currentCatalogue();
    if (catalogueListOpen() || !dm_.session().online || dm_.rightsOf(kdb) < privilege::readWriteStructure) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return false;
    }
    // Nobody else may be working in the catalogue, online or offline, while its content is replaced.
    if (how == PrivateImport::Replace && !dm_.catalogueFreeForReplace(kdb)) {
        errorBox(formatMessage(tr(Msg::strrstrKdbInUseNoReplace), kdb));
        return false;
    }
    if (!beginTreeChange()) {
        statusWarning(tr(Msg::strrstrConcurrentTreeChangeDetected));
        return false;
    }
    // Whatever was changed before goes to the server first: the import starts from the saved catalogue.
    if (pendingChanges() && !save()) return false;
    PrivateTables tables;
    if (!loadPrivate(tables, fileName, prompt)) return false;
    if (how == PrivateImport::Replace && !backUpBeforeReplace(prompt)) return false;
    const bool done = importAndSave(dm_, view_, tables, how == PrivateImport::Replace);
    // The tree went with the import's save: the countdown of the tree change taken above has nothing left.
    countdown_->saved();
    treeCurrent_ = false;
    rebuildTree_ = true;
    openCatalogue(kdb);
    return done;
}

bool TeamMain::createFromPrivate(const std::string& fileName, PasswordPrompt& prompt) {
    if (!catalogueListOpen()) {
        statusWarning(tr(Msg::strrstrFunctionOnlyInCatalogue));
        return false;
    }
    PrivateTables tables;
    if (!loadPrivate(tables, fileName, prompt)) return false;
    statusInfo(formatMessage(tr(Msg::strrstrNewKdbFromPersonal), fileName));
    // Always a new number: an existing catalogue is never deleted to make room.
    int kdb = -1;
    try {
        kdb = dm_.createServerCatalogue({}, -1);
    } catch (const std::exception& e) {
        errorBox(e.what());
        return false;
    }
    treeCurrent_ = false;
    rebuildTree_ = true;
    if (kdb <= 0 || !openCatalogue(kdb)) {
        errorBox(tr(Msg::strrstrErrorLoadingKivoDbFromPrivate));
        openCatalogue(0);
        return false;
    }
    if (!importAndSave(dm_, view_, tables, true)) {
        errorBox(tr(Msg::strrstrErrorLoadingKivoDbFromPrivate));
        openCatalogue(0);
        return false;
    }
    treeCurrent_ = false;
    rebuildTree_ = true;
    openCatalogue(kdb);
    return true;
}

bool TeamMain::backUpBeforeReplace(PasswordPrompt& prompt) {
    // The content replaced is kept in a private file first: a replace that turns out wrong can be undone
    // by importing it again.
    const std::string folder = KivoCache::userDataFolder() + "/backups";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string file = folder + "/KDB " + std::to_string(dm_.currentCatalogue()) + " before import " +
                             std::to_string(datetime::now()) + ".KDB";
    PrivateTables tables;
    TeamToPrivate conversion(dm_.tables(), tables, identityOf(dm_));
    try {
        if (!conversion.exportCatalogue(dm_.currentCatalogueName()))
            throw std::runtime_error(conversion.failure());
        PrivateCatalogueFile backup(tables, prompt);
        if (!backup.savePrivateFile(file)) throw std::runtime_error(file);
    } catch (const std::exception& e) {
        errorBox(e.what());
        return false;
    }
    lastBackup_ = file;
    statusInfo(file);
    return true;
}

} // namespace kivo
