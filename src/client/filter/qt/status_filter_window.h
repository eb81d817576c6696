#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace kivo {

// The status filter dialog: a check list of the statuses with "filtern" (OK), "Abbruch" (cancel), "alle"
// (check every entry) and "inv" (invert every check). The main window keeps one for its lifetime.
class StatusFilterWindow : public QDialog {
    Q_OBJECT
public:
    explicit StatusFilterWindow(QWidget* parent = nullptr);
    ~StatusFilterWindow() override;

    // Shows the entries unchecked, modally: the checked entries after "filtern", nothing after "Abbruch".
    std::optional<std::vector<std::string>> ask(const std::vector<std::string>& entries);

    // Fills the list, every entry unchecked.
    void setEntries(const std::vector<std::string>& entries);
    std::vector<std::string> checkedEntries() const;
    void checkAll();
    void invertChecks();

    QListWidget* list() const { return list_; }
    QPushButton* filterButton() const { return filter_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* allButton() const { return all_; }
    QPushButton* invertButton() const { return invert_; }

private:
    void retranslate();

    QListWidget* list_ = nullptr;
    QPushButton* filter_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* all_ = nullptr;
    QPushButton* invert_ = nullptr;
};

} // namespace kivo
