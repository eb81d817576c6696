/*
 * Holds a catalogue's memo stencil text, tracks whether it has changed, and fills its placeholders
 * from a record table's current row.
 */
#include "client/data/memo_stencil.h"

#include "common/dataset.h"

namespace kivo {

namespace {

// Only placeholders 1 to 4 go into the starting text; %KDBNO% is never part of it.
std::string joined(std::string_view separator) {
    const auto& p = MemoStencil::placeholders;
    std::string text = "#";
    text.append(p[1].token).append(separator).append(p[2].token).append(", ");
    text.append(p[3].token).append(", ").append(p[4].token);
    return text;
}

void replaceAll(std::string& text, std::string_view token, const std::string& value) {
    // The search resumes after the inserted value, so a value that contains the token is not
    // replaced again and the loop ends.
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

} // namespace

MemoStencil::MemoStencil() : text_(joined(", ")) {}

void MemoStencil::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    modified_ = true;
}

void MemoStencil::reset() {
    text_ = joined(": ");
}

std::string MemoStencil::apply(Dataset& records) const {
    std::string result = text_;
    // Which placeholders are filled is decided on the stored text, not on the partly filled result.
    for (const auto& p : placeholders) {
        if (text_.find(p.token) == std::string::npos) continue;
        const int column = records.findField(p.column);
        // A placeholder whose column the table lacks is replaced by an empty string.
        const std::string value = column < 0 ? std::string() : records.field(column).asString();
        replaceAll(result, p.token, value);
    }
    return result;
}

void MemoStencil::loadFor(std::int32_t kdb, std::string storedText) {
    text_ = std::move(storedText);
    catalogue_ = kdb;
    modified_ = false;
    // An empty stored text falls back to the reset text and stays unmodified.
    if (text_.empty()) reset();
}

} // namespace kivo
