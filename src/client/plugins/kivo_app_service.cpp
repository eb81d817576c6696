/*
 * Implements the services object that plug-ins call into. Each interface method forwards to the
 * plug-in manager's host window, data module, settings store or secret store, and falls back to a
 * null, zero, empty or fallback answer when that part is absent. Tables are fetched from the
 * host's data module on every call, so they follow whatever data module the host holds at that
 * moment. Plug-in settings live under the manager's settings section and secrets under a "plugin/"
 * prefix, apart from the program's own.
 */
#include "client/plugins/kivo_app_service.h"

#include "client/app/exception_monitor.h"
#include "client/app/secret_store.h"
#include "client/app/settings_store.h"
#include "client/data/dm_base_kivo.h"
#include "client/plugins/kivo_plugin_manager.h"
#include "common/dataset.h"

#include <stdexcept>

namespace kivo {
namespace {

FieldDef toFieldDef(const plugin::FieldDefinition& field) {
    using Type = plugin::FieldDefinition::Type;
    // Text, and any type value outside the listed cases, ends at a string field; a size of 0 or
    // less becomes 255, while a size of 40 stays 40.
    FieldDef typed = [&] {
        switch (field.type) {
        case Type::Integer:
            return FieldDef::integer(field.name);
        case Type::Float:
            return FieldDef::floating(field.name);
        case Type::Date:
            return FieldDef::dateTime(field.name);
        case Type::Boolean:
            return FieldDef::boolean(field.name);
        case Type::Text:
            break;
        }
        return FieldDef::string(field.name, field.size > 0 ? field.size : 255);
    }();
    // The server knows nothing of a plug-in's fields: they never travel with the record.
    FieldDef def = std::move(typed).clientOnly();
    if (field.caption.empty()) return def;
    // An empty caption leaves the definition unlabelled; otherwise the caption fills both label
    // arguments.
    return std::move(def).label(field.caption, field.caption);
}

bool locateById(Dataset& table, std::int32_t id) {
    // False when locate finds no row whose ID field equals the value.
    return table.locate("ID", {Value(id)});
}

std::int32_t currentId(Dataset& table) {
    // 0 stands for no current record: an empty table and a null ID both give it.
    if (table.isEmpty()) return 0;
    const Value id = table.value("ID");
    return id.isNull() ? 0 : static_cast<std::int32_t>(id.toInt());
}

} // namespace

KivoAppService::KivoAppService(KivoPluginManager& owner) : StandardApplicationServices(owner), kivo_(owner) {}

void* KivoAppService::queryInterface(std::string_view id) {
    // Each id returns this cast to its own base, because with several bases the interface
    // sub-objects sit at different addresses and a plain this turned into void* would not point at
    // the right one; unknown ids go to the standard services.
    if (id == plugin::iid::dataServices) return static_cast<plugin::IDataServices*>(this);
    if (id == plugin::iid::attachmentServices) return static_cast<plugin::IAttachmentServices*>(this);
    if (id == plugin::iid::recordServices) return static_cast<plugin::IRecordServices*>(this);
    if (id == plugin::iid::treeServices) return static_cast<plugin::ITreeServices*>(this);
    if (id == plugin::iid::mainServices) return static_cast<plugin::IMainServices*>(this);
    if (id == plugin::iid::moduleRegistry) return static_cast<plugin::IModuleRegistry*>(this);
    if (id == plugin::iid::settingsServices) return static_cast<plugin::ISettingsServices*>(this);
    return StandardApplicationServices::queryInterface(id);
}

Dataset* KivoAppService::attachmentTable() {
    DmBaseKivo* dm = kivo_.host().data();
    // Null when the host has no data module, which is why every caller below checks before use.
    return dm ? &dm->attachmentTable() : nullptr;
}

std::int32_t KivoAppService::currentAttachmentId() {
    Dataset* table = attachmentTable();
    return table ? currentId(*table) : 0;
}

bool KivoAppService::locateAttachment(std::int32_t id) {
    Dataset* table = attachmentTable();
    return table && locateById(*table, id);
}

Dataset* KivoAppService::recordTable() {
    DmBaseKivo* dm = kivo_.host().data();
    return dm ? &dm->recordTable() : nullptr;
}

std::int32_t KivoAppService::currentRecordId() {
    Dataset* table = recordTable();
    return table ? currentId(*table) : 0;
}

bool KivoAppService::locateRecord(std::int32_t id) {
    Dataset* table = recordTable();
    return table && locateById(*table, id);
}

void KivoAppService::addFieldsToCdsRecord(const std::vector<plugin::FieldDefinition>& fields) {
    Dataset* table = recordTable();
    // Without a data module nothing is added. A name already in the table, including one added
    // earlier in the same list, is skipped, so repeating the call adds nothing.
    if (!table) return;
    // The table keeps its rows: a new field is empty in every one of them.
    for (const plugin::FieldDefinition& field : fields)
        if (table->findField(field.name) < 0) table->addField(toFieldDef(field));
}

void KivoAppService::addColumnsToDbgRecord(const std::vector<plugin::FieldDefinition>& fields, int position) {
    // Only the host's grid changes here; the record table gains no field.
    kivo_.host().addRecordGridColumns(fields, position);
}

void* KivoAppService::itemTree() {
    return kivo_.host().itemTree();
}
int KivoAppService::selectedNodeIndex() {
    return kivo_.host().selectedNodeIndex();
}
void KivoAppService::selectNode(int absoluteIndex) {
    kivo_.host().selectNode(absoluteIndex);
}

std::string KivoAppService::catalogueName() {
    return kivo_.host().catalogueName();
}

void KivoAppService::reportMessage(const std::string& text, int kind) {
    // Kind 0 goes to the status line as information, 1 as a warning, 2 to an error box; any other
    // kind is dropped without notice.
    switch (kind) {
    case 0:
        statusInfo(text);
        break;
    case 1:
        statusWarning(text);
        break;
    case 2:
        errorBox(text);
        break;
    default:
        break;
    }
}

void KivoAppService::reserved1(int, int) {
    // The reserved entries reject every call with a runtime_error.
    throw std::runtime_error("not implemented");
}
void KivoAppService::reserved2(int, int) {
    throw std::runtime_error("not implemented");
}

void KivoAppService::registerModule(const std::string& name, plugin::Interface* object) {
    // Null objects stop here, because the manager asks the object for interfaces without checking
    // it first.
    if (object) kivo_.registerModule(name, object);
}

namespace {
std::string pluginSection(const std::string& section) {
    // For example, section "Mail" becomes "PlugIns/Mail", which keeps plug-in keys apart from the
    // program's own sections.
    return std::string(KivoPluginManager::settingsSection) + "/" + section;
}
} // namespace

std::string KivoAppService::readSetting(const std::string& section, const std::string& name,
                                        const std::string& fallback) {
    SettingsStore* settings = kivo_.settings();
    // Without a settings store the fallback comes back unchanged.
    return settings ? settings->readText(pluginSection(section), name, fallback) : fallback;
}

void KivoAppService::writeSetting(const std::string& section, const std::string& name,
                                  const std::string& value) {
    if (SettingsStore* settings = kivo_.settings()) settings->writeText(pluginSection(section), name, value);
}

std::string KivoAppService::readSecret(const std::string& name) {
    SecretStore* secrets = kivo_.secrets();
    if (!secrets) return {};
    try {
        // A missing secret and a store error both give an empty string, so a caller cannot tell
        // either from a stored empty secret.
        return secrets->load("plugin/" + name).value_or("");
    } catch (const SecretStoreError&) {
        return {};
    }
}

void KivoAppService::writeSecret(const std::string& name, const std::string& secret) {
    // Without a secret store the secret is dropped; unlike readSecret, store errors are not caught
    // here.
    if (SecretStore* secrets = kivo_.secrets()) secrets->store("plugin/" + name, secret);
}

} // namespace kivo
