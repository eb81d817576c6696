#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

class Dataset;

// A catalogue's memo stencil: the head of the memo of records made from imported data, with placeholders
// that are filled from the current record. The text follows the open catalogue; a changed text counts as a
// pending change of that catalogue until it is written to the catalogue table.
class MemoStencil {
public:
    struct Placeholder {
        std::string_view token;
        std::string_view column;
    };
    static constexpr Placeholder placeholders[] = {{"%KDBNO%", "KDB_ID"},
                                                   {"%RECNO%", "ID_NR"},
                                                   {"%TITLE%", "Topic"},
                                                   {"%AUTHOR%", "Originator"},
                                                   {"%DATE%", "CREATIONDATE"}};

    // "#%RECNO%, %TITLE%, %AUTHOR%, %DATE%", the text a module starts with.
    MemoStencil();

    const std::string& text() const { return text_; }
    // Marks the stencil modified only when the text differs.
    void setText(std::string text);
    // "#%RECNO%: %TITLE%, %AUTHOR%, %DATE%"; leaves the modified flag alone.
    void reset();
    // The text filled from the table's current row.
    std::string apply(Dataset& records) const;

    bool modified() const { return modified_; }
    void clearModified() { modified_ = false; }
    std::int32_t catalogue() const { return catalogue_; }
    void setCatalogue(std::int32_t catalogue) { catalogue_ = catalogue; }

    // Takes catalogue kdb's stored text after loading it: unmodified, the reset text when none is stored.
    void loadFor(std::int32_t kdb, std::string storedText);

private:
    std::string text_;
    bool modified_ = false;
    std::int32_t catalogue_ = 0;
};

} // namespace kivo
