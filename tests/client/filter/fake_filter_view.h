/*
 * Test doubles for the filter commands. FakeFilterView implements FilterView by keeping what the
 * commands set in public fields and returning preset fields when they ask. A test can therefore
 * arrange the inputs and then check the panel text, the raised flag, the pressed buttons, the
 * enabled states and the search marks. Record position is the only thing passed on to real code:
 * currentRecordId and positionOnRecord go through the DmBaseKivo module, so moving the grid moves
 * the module's record table. FakeSearch implements FullTextSearch the same way. confirm plays the
 * dialog through typed, run adds the preset finds to the result, and counters record how many
 * resets, confirmations and runs happened.
 */
#pragma once

#include "client/data/dm_base_kivo.h"
#include "client/filter/filter_view.h"
#include "client/filter/full_text_search.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivo::testing {

// The main window as the filter commands see it: panel, buttons and fields are plain values; the grid
// moves the module's record table.
struct FakeFilterView : FilterView {
    explicit FakeFilterView(DmBaseKivo& records) : module(records) {}

    std::string filterPanelText() const override { return panel; }
    void setFilterPanel(const std::string& text, bool isRaised) override {
        panel = text;
        raised = isRaised;
    }
    // Remembers the last state the commands set for each button; the tests also write here to show
    // a click.
    void setButtonDown(FilterKind button, bool isDown) override { down[button] = isDown; }
    void setAndActionChecked(bool checked) override { andChecked = checked; }
    std::int64_t dueDateField() const override { return date; }
    bool fromChecked() const override { return from; }
    void setFromCheckEnabled(bool enabled) override { fromEnabled = enabled; }
    std::string searchFieldText() const override { return searchField; }
    void setSearchFieldText(const std::string& text) override { searchField = text; }
    void setRecordControlsEnabled(bool enabled) override { controlsEnabled = enabled; }
    void setWaitCursor(bool on) override {
        waitCursor = on;
        // Counts every switch-on, so a test can prove a wait cursor was shown even after it went
        // off again.
        if (on) ++waitCursors;
    }
    std::optional<std::vector<std::string>>
    askStatusFilter(const std::vector<std::string>& entries) override {
        askedEntries = entries;
        // An unset statusAnswer acts as a cancelled dialog.
        return statusAnswer;
    }
    std::vector<std::int32_t> selectedRecords() override { return selection; }
    void clearRecordSelection() override { selection.clear(); }
    std::int32_t currentRecordId() override { return module.currentRecordId(); }
    // Moves the module's record table to the record, as selecting a grid row would.
    void positionOnRecord(std::int32_t recordId) override { module.locateRecord(recordId); }
    void removeSearchHitMarks() override {
        ++marksRemoved;
        markedText.reset();
    }
    void markSearchHits(const std::string& text, const std::vector<std::int32_t>& attachmentHits) override {
        markedText = text;
        markedAttachments = attachmentHits;
    }

    bool isDown(FilterKind button) const {
        // A button the commands never touched counts as up.
        auto it = down.find(button);
        return it != down.end() && it->second;
    }
    std::vector<FilterKind> buttonsDown() const {
        std::vector<FilterKind> out;
        // std::map walks its keys in FilterKind order, so the result follows the enum order, not
        // the order of the clicks.
        for (const auto& [button, isDown] : down)
            if (isDown) out.push_back(button);
        return out;
    }

    DmBaseKivo& module;
    // The empty-filter panel text, which expectCleared compares against.
    std::string panel = "Filter:";
    bool raised = false;
    std::map<FilterKind, bool> down;
    bool andChecked = false;
    std::int64_t date = 0;
    bool from = false;
    bool fromEnabled = true;
    std::string searchField;
    bool controlsEnabled = true;
    bool waitCursor = false;
    int waitCursors = 0;
    std::optional<std::vector<std::string>> statusAnswer;
    std::vector<std::string> askedEntries;
    std::vector<std::int32_t> selection;
    int marksRemoved = 0;
    std::optional<std::string> markedText;
    std::vector<std::int32_t> markedAttachments;
};

// A search that finds the records it is told to find.
struct FakeSearch : FullTextSearch {
    void resetSearch() override {
        ++resets;
        text.clear();
    }
    void setSearchText(const std::string& t) override { text = t; }
    std::string searchText() const override { return text; }
    bool confirm() override {
        ++confirmations;
        // Without a typed answer the search text is kept and the dialog counts as cancelled.
        if (typed) text = *typed;
        return typed.has_value();
    }
    void showHits(bool visible) override { hitsShown = visible; }
    // Only the key field is kept; the datasets are ignored.
    void setSources(Dataset&, const std::string& keyField, Dataset&, Dataset&) override { key = keyField; }
    void run(RecordIdSet& result) override {
        ++runs;
        // Adds to the set it is given without clearing it first.
        for (std::int32_t id : finds)
            result.insert(id);
    }
    bool hasHitsToShow() const override { return !finds.empty(); }
    std::vector<std::int32_t> attachmentHits() const override { return attachments; }

    std::optional<std::string> typed; // what the user confirms in the dialog; nothing: cancelled
    std::vector<std::int32_t> finds;
    std::vector<std::int32_t> attachments;
    std::string text;
    std::string key;
    bool hitsShown = false;
    int resets = 0;
    int confirmations = 0;
    int runs = 0;
};

} // namespace kivo::testing
