#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QTableWidget;

namespace kivo {

class SettingsStore;

// The mapping dialog (frmMapDir): the rules of the path mapper as a table of original folder, replacement
// folder and options. Closing it stores the table; the caller then takes table().
class MapperDialog : public QDialog {
    Q_OBJECT
public:
    MapperDialog(std::vector<std::string> table, SettingsStore& settings, QWidget* parent = nullptr);

    // The table as shown, column after column.
    std::vector<std::string> table() const;
    void setTable(const std::vector<std::string>& table);
    QTableWidget* grid() const { return grid_; }

    void insertRow();
    void deleteRow();
    bool loadFrom(const std::string& path);
    bool saveTo(const std::string& path) const;

protected:
    void done(int result) override;

private:
    QTableWidget* grid_;
    SettingsStore& settings_;
};

} // namespace kivo
