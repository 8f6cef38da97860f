#pragma once
// Pieces shared by the address book's sources.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvana::contactname {

// Feeds one name into the running pick (score, chosen entry).
void Feed(size_t& score, size_t& chosen, std::string_view name, size_t index);
// The readable name from the pick among names without an at sign and the pick among all.
std::string Finish(std::string pickNoAt, std::string_view pickAll);

}  // namespace corvana::contactname
