#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kivo {

class DmTeam;
class NodeTree;
class TreeChangeCountdown;

// The answers of the window's questions.
enum class Answer { Yes, No, Cancel };
class Questions {
public:
    virtual ~Questions() = default;
    virtual Answer ask(const std::string& text, bool withCancel) = 0;
    // The same question in a box with its own title.
    virtual Answer askTitled(const std::string& title, const std::string& text, bool withCancel) {
        (void)title;
        return ask(text, withCancel);
    }
};

// Opening a catalogue from the catalogue of catalogues and going back to it, with the save question for
// pending changes. The tree view is rebuilt by the caller once the catalogue is open.
class CatalogueSwitch {
public:
    CatalogueSwitch(DmTeam& dm, NodeTree& view, TreeChangeCountdown& treeChange, Questions& questions)
        : dm_(dm), view_(view), treeChange_(treeChange), questions_(questions) {}

    // Opens the catalogue the list's record stands for; false when the rights do not allow it.
    bool openFromList(std::int32_t recordId, bool hasPendingChanges, const std::string& catalogueName);
    // Back to the catalogue of catalogues; false when the user stopped it.
    bool backToList(bool hasPendingChanges, bool treeCurrent, const std::string& catalogueName);
    std::int32_t recordToReturnTo() const { return recordToReturnTo_; }
    void setRecordToReturnTo(std::int32_t id) { recordToReturnTo_ = id; }

    // Opens a catalogue; the data module's openCatalogue when not set (the window also rebuilds its views).
    std::function<bool(int kdb)> open;

private:
    bool save();
    DmTeam& dm_;
    NodeTree& view_;
    TreeChangeCountdown& treeChange_;
    Questions& questions_;
    std::int32_t recordToReturnTo_ = 0;
};

} // namespace kivo
