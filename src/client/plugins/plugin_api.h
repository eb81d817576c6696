#pragma once

// The interfaces between the program and its plug-ins. A plug-in package is a shared library built with
// the same compiler and standard library as the program; it includes this header only (plugin_sdk.h adds
// the package's entry points) and links nothing of the program. Interfaces are found with
// queryInterface() by their identifiers, the way the program's own objects answer them.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {
class Dataset;
}

namespace kivo::plugin {

// Interface identifiers.
namespace iid {
inline constexpr std::string_view plugin = "{68512B75-5F1F-4550-BC12-F97253AF6069}";
inline constexpr std::string_view applicationServices = "{BA650FD3-8F40-47FF-9E2F-8D560C847036}";
inline constexpr std::string_view applicationServicesAlias = "{C0618086-13C7-424E-8ECA-F093D0A80B52}";
inline constexpr std::string_view dataServices = "{4CEA256E-8D0A-4228-A3ED-423A197B473B}";
inline constexpr std::string_view attachmentServices = "{CFAD15DE-922B-493C-92C8-D5795CBB5AF1}";
inline constexpr std::string_view recordServices = "{7A96E7A4-13CD-4B2A-9795-A24C2D134D55}";
inline constexpr std::string_view treeServices = "{DD8BB0A5-8F9D-4C2F-8CF1-061333B73096}";
inline constexpr std::string_view mainServices = "{F551F644-677D-41FF-8403-AE630817DE61}";
inline constexpr std::string_view moduleRegistry = "{F2F6C4F7-39A5-4621-BEFD-24E66036EB92}";
inline constexpr std::string_view navigator = "{6E1B8C1C-2F19-43C4-9640-B93FE7FEC2D4}";
inline constexpr std::string_view attachmentViewer = "{4C7D58B2-7166-47E2-B709-F68C31662BD1}";
inline constexpr std::string_view mailClient = "{B4CEC16F-AD9E-4180-8838-F8079614BFD0}";
inline constexpr std::string_view recordExtension = "{86B49329-623C-401D-9F01-59C9EE72BD0D}";
inline constexpr std::string_view mainWindow = "{DBA754FB-BE51-4EBE-8EB6-C26FBF5758CA}";
// Ours: settings and secrets for plug-ins (SMTP account, password in the desktop's keyring).
inline constexpr std::string_view settingsServices = "{0B7C51D2-5C55-4E8C-9A43-2F3E7A1C6D90}";
} // namespace iid

// Every interface answers the identifiers it supports; nullptr for the others.
class Interface {
public:
    virtual ~Interface() = default;
    virtual void* queryInterface(std::string_view id) = 0;
};

template <typename T> T* query(Interface* object, std::string_view id) {
    return object ? static_cast<T*>(object->queryInterface(id)) : nullptr;
}

// A plug-in object. Kind interfaces (navigator, mail client, …) are answered by queryInterface.
class IupfPlugin : public Interface {};

// A command a plug-in offers: a menu entry of "PlugIns", and a toolbar button for some kinds.
class IupfCommand : public Interface {
public:
    // The button's picture: PNG or BMP bytes, or empty for none; magenta is transparent in bitmaps.
    virtual std::string bitmap() = 0;
    virtual std::string caption() = 0;
    virtual std::string hint() = 0;
    virtual int shortCut() { return 0; } // not used by the program
    virtual void click(void* sender) = 0;
    // Told of every menu entry and button the program makes for the command (their object names).
    virtual void addItem(const std::string& objectName) = 0;
};

class IupfApplicationServices : public Interface {
public:
    // Throws std::runtime_error("The object you have tried to register is not a plugin.") for an object
    // that does not answer IupfPlugin.
    virtual void registerPlugin(Interface* instance) = 0;
    virtual void reserved() {}
    virtual void registerCommand(IupfPlugin* plugin, IupfCommand* command) = 0;
};

// A field a record extension adds to the record table and may show in the record grid.
struct FieldDefinition {
    enum class Type { Text, Integer, Float, Date, Boolean };
    std::string name;
    Type type = Type::Text;
    int size = 0; // text fields
    std::string caption;
};

class IAttachmentServices : public Interface {
public:
    virtual Dataset* attachmentTable() = 0;
    virtual std::int32_t currentAttachmentId() = 0;
    virtual bool locateAttachment(std::int32_t id) = 0;
};

class IRecordServices : public Interface {
public:
    virtual Dataset* recordTable() = 0;
    virtual std::int32_t currentRecordId() = 0;
    virtual bool locateRecord(std::int32_t id) = 0;
    virtual void addFieldsToCdsRecord(const std::vector<FieldDefinition>& fields) = 0;
    virtual void addColumnsToDbgRecord(const std::vector<FieldDefinition>& fields, int position) = 0;
};

class IDataServices : public Interface {
public:
    virtual Dataset* attachmentTable() = 0;
    virtual std::int32_t currentAttachmentId() = 0;
    virtual bool locateAttachment(std::int32_t id) = 0;
    virtual Dataset* recordTable() = 0;
    virtual std::int32_t currentRecordId() = 0;
    virtual bool locateRecord(std::int32_t id) = 0;
};

class ITreeServices : public Interface {
public:
    // The category tree widget of the main window (a QTreeView*), or nullptr without a window.
    virtual void* itemTree() = 0;
    virtual int selectedNodeIndex() = 0;
    virtual void selectNode(int absoluteIndex) = 0;
};

class IMainServices : public Interface {
public:
    virtual std::string catalogueName() = 0;
    // 0 a status note, 1 a status warning, 2 an error box; other kinds show nothing.
    virtual void reportMessage(const std::string& text, int kind) = 0;
    virtual void reserved1(int, int) = 0;
    virtual void reserved2(int, int) = 0;
};

class IModuleRegistry : public Interface {
public:
    virtual void registerModule(const std::string& name, Interface* object) = 0;
};

// Settings of a plug-in, kept in the program's settings store under "PlugIns\<section>", and secrets
// kept in the desktop's keyring (never in the settings file).
class ISettingsServices : public Interface {
public:
    virtual std::string readSetting(const std::string& section, const std::string& name,
                                    const std::string& fallback) = 0;
    virtual void writeSetting(const std::string& section, const std::string& name,
                              const std::string& value) = 0;
    // Empty when no secret is stored or the keyring cannot be reached.
    virtual std::string readSecret(const std::string& name) = 0;
    virtual void writeSecret(const std::string& name, const std::string& secret) = 0;
};

// ---- plug-in kinds
class INavigatorPlugIn : public Interface {};
class IAttmViewerPlugIn : public Interface {};
class IMainWindowPlugIn : public Interface {};

class IRecordExtensionPlugIn : public Interface {
public:
    // Called once after the main window is made, with the record table.
    virtual void start(Dataset* recordTable) = 0;
};

// One mail as the program and a mail-client plug-in exchange it.
struct MailItemData {
    std::uint32_t mailNumber = 0; // above 0 when the mail was found
    bool keepCopy = false;        // sending: a copy goes to the sent folder
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
    std::string reserved3;
    std::string recipients; // comma separated
    std::string copyRecipients;
    std::string subject;
    std::vector<std::string> body;        // lines of rich text or plain text
    std::vector<std::string> attachments; // names when reading a mail, full file paths when sending
};

// Folder kinds.
namespace mail_folder {
inline constexpr int incoming = 0;
inline constexpr int outgoing = 1;
inline constexpr int drafts = 3;
} // namespace mail_folder

// A mail error the program shows ("Failed to handle EMail: %s").
class MailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IMailClientPlugIn : public Interface {
public:
    virtual std::string name() = 0;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() = 0;
    // Lines "number|date time|sender|recipients|subject|attachment count|auxiliary text".
    virtual std::vector<std::string> listFolder(int kind) = 0;
    virtual MailItemData getMail(std::uint32_t number, const std::string& aux) = 0;
    virtual void send(const MailItemData& mail) = 0;
    virtual void store(const MailItemData& mail, int kind) = 0;
    virtual bool saveAttachment(std::uint32_t number, const std::string& aux, const std::string& targetPath,
                                const std::string& attachmentName) = 0;
    // Lines "first name|name|company|address".
    virtual std::vector<std::string> addressBook(const std::string& filter) = 0;
    virtual void selectFolder(const std::string& entryId, const std::string& storeId) = 0;
};

} // namespace kivo::plugin
