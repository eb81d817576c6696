#pragma once

#include <QDockWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QListWidget;

namespace kivo {

class SettingsStore;
class Shell;

// The docked import window (frmBbrfImport): files other programs put into the basket ("Preselection")
// and the desktop's recently used documents, checked and attached to the current record in one go.
class ImportWindow : public QDockWidget {
    Q_OBJECT
public:
    // Attaches one file to the current record; false when that failed.
    using AttachFn = std::function<bool(const std::string& path, const std::string& note)>;

    ImportWindow(SettingsStore& settings, Shell& shell, AttachFn attach, QWidget* parent = nullptr);

    // Reads the basket and the recent documents anew.
    void reload();
    void attachChecked();
    void deleteChecked();
    void showInfo();

    QListWidget* basketList() const { return basket_; }
    QListWidget* recentList() const { return recent_; }
    // The basket: pairs of path and note, as stored ("IMPORTWindow", value "Basket").
    static std::vector<std::pair<std::string, std::string>> readBasket(const SettingsStore& settings);
    static void writeBasket(SettingsStore& settings,
                            const std::vector<std::pair<std::string, std::string>>& basket);
    // The files of the desktop's recently-used list (an XBEL file), newest first, existing files only.
    static std::vector<std::string> recentDocuments(const std::string& xbelFile);

    std::function<void()> attached;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void open(QListWidget* list, int row);

    SettingsStore& settings_;
    Shell& shell_;
    AttachFn attach_;
    QListWidget* basket_;
    QListWidget* recent_;
    std::vector<std::pair<std::string, std::string>> basketEntries_;
};

} // namespace kivo
