#pragma once

#include <cstdint>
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

private:
    bool save();
    DmTeam& dm_;
    NodeTree& view_;
    TreeChangeCountdown& treeChange_;
    Questions& questions_;
    std::int32_t recordToReturnTo_ = 0;
};

} // namespace kivo
