#pragma once

#include "client/filter/filter_kind.h"

#include <string>

namespace kivo {

// The filter panel lists the branches of a branch filter after "Filter:": while they are gathered they are
// joined by " . ", under AND by " & " and under OR by " | ".
namespace filter_panel {

// The panel text with the branch added: directly after "Filter:" when the panel shows only that, else
// after " . ".
std::string withBranch(const std::string& panel, const std::string& branch);
// Whether the panel lists the branch already (as one of its names, not as part of a longer one).
bool listsBranch(const std::string& panel, const std::string& branch);
// Whether the text joins names by " . ", " & " or " | ".
bool joinsNames(const std::string& panel);
// The names joined the way the kind joins them: " & " for AND, " | " for OR; other kinds keep the text.
std::string joinedFor(const std::string& panel, FilterKind kind);

} // namespace filter_panel
} // namespace kivo
