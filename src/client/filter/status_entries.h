#pragma once

#include <string>
#include <vector>

namespace kivo {

class Dataset;

// The entries of the status filter dialog: "without status" first, then the name of every status
// definition with a number above 0 and a name, in the table's order; a name that several catalogues
// of a combined view define is listed once.
std::vector<std::string> statusFilterEntries(const Dataset& statuses);

} // namespace kivo
