#pragma once

#include <cstdint>
#include <string>

namespace kivo {

class Dataset;
class DmBaseKivo;

// The rules of the status-definition window over a catalogue's status table: the rows with a number of 0
// or more, ordered by number; a new status takes the next number and the name "status <n>"; deleting a
// status sets every record that used it back to status 0. Made when the window opens, gone when it closes.
class StatusDefinitions {
public:
    explicit StatusDefinitions(DmBaseKivo& module);
    ~StatusDefinitions();
    StatusDefinitions(const StatusDefinitions&) = delete;
    StatusDefinitions& operator=(const StatusDefinitions&) = delete;

    // The team layout names them ID_NR and NAME, the private layout ID_Nr and StatusName.
    const std::string& numberColumn() const { return numberColumn_; }
    const std::string& nameColumn() const { return nameColumn_; }
    bool privateLayout() const { return privateLayout_; }
    int highestNumber() const { return highestNumber_; }

    // Inserts the next status and leaves it in insert state for its name to be edited; returns its number.
    int insert();
    // Deletes the current status; the records that used it get status 0. Returns how many records changed.
    int deleteCurrent();

private:
    DmBaseKivo& module_;
    Dataset& statuses_;
    std::string numberColumn_, nameColumn_;
    bool privateLayout_ = false;
    int highestNumber_ = 0;
};

} // namespace kivo
