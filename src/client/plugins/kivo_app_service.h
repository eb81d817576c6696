/*
 * Declares the services object that plug-ins receive: one class that derives from the standard
 * services and from each plug-in service interface. It answers interface queries for all of them
 * and holds only a reference to its manager.
 */
#pragma once

#include "client/plugins/plugin_manager.h"

namespace kivo {

class KivoPluginManager;

// The one object through which plug-ins reach the program: tables, tree, catalogue name, status line,
// registration of specialised modules, and their settings and secrets.
class KivoAppService : public StandardApplicationServices,
                       public plugin::IDataServices,
                       public plugin::IAttachmentServices,
                       public plugin::IRecordServices,
                       public plugin::ITreeServices,
                       public plugin::IMainServices,
                       public plugin::IModuleRegistry,
                       public plugin::ISettingsServices {
public:
    // The manager is held by reference, so it must outlive this object; the factory the manager
    // registers creates it.
    explicit KivoAppService(KivoPluginManager& owner);
    // Answers each plug-in interface id with the matching base pointer and passes any other id to
    // the standard services.
    void* queryInterface(std::string_view id) override;

    // The table accessors give null, or an ID of zero, when the host has no data module.
    Dataset* attachmentTable() override;
    std::int32_t currentAttachmentId() override;
    bool locateAttachment(std::int32_t id) override;
    Dataset* recordTable() override;
    std::int32_t currentRecordId() override;
    bool locateRecord(std::int32_t id) override;
    void addFieldsToCdsRecord(const std::vector<plugin::FieldDefinition>& fields) override;
    void addColumnsToDbgRecord(const std::vector<plugin::FieldDefinition>& fields, int position) override;

    void* itemTree() override;
    int selectedNodeIndex() override;
    void selectNode(int absoluteIndex) override;

    std::string catalogueName() override;
    // kind 0 is information, 1 a warning, 2 an error box; other values are ignored.
    void reportMessage(const std::string& text, int kind) override;
    void reserved1(int, int) override;
    void reserved2(int, int) override;

    void registerModule(const std::string& name, plugin::Interface* object) override;

    std::string readSetting(const std::string& section, const std::string& name,
                            const std::string& fallback) override;
    void writeSetting(const std::string& section, const std::string& name, const std::string& value) override;
    std::string readSecret(const std::string& name) override;
    void writeSecret(const std::string& name, const std::string& secret) override;

private:
    // Source of the host, settings and secrets on each call; the settings and secrets pointers may
    // be null.
    KivoPluginManager& kivo_;
};

} // namespace kivo
