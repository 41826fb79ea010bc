// The paper accounts stored in a program folder, listed without a market or a
// terminal: what a restart will continue from.
#pragma once

#include <filesystem>
#include <ostream>

namespace velmora {

// One block per stored account: balance, open positions and deal history,
// every field as stored. Changes nothing. Throws std::runtime_error with one
// line when the database cannot be read.
void print_paper_accounts(const std::filesystem::path& folder, std::ostream& out);

}  // namespace velmora
