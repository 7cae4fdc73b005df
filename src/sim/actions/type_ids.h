#pragma once
// Photoshop's type IDs: four-character codes packed big-endian ('Lyr ' = 0x4C797220), and string
// IDs, which share the number of their char ID where they have one and otherwise get a number
// assigned on first use, below every char ID (as Photoshop assigns them at run time).

#include <cstdint>
#include <string>
#include <string_view>

namespace vireola::sim::actions {

using TypeId = std::uint32_t;

// The char ID of exactly four characters; compile-time for literals: char_id("Lyr ").
constexpr TypeId char_id(std::string_view four) {
  TypeId id = 0;
  for (char c : four) id = (id << 8) | TypeId(static_cast<unsigned char>(c));
  return id;
}
template <std::size_t N>
constexpr TypeId char_id(const char (&four)[N]) {
  static_assert(N == 5, "a char ID has four characters");
  return char_id(std::string_view(four, 4));
}

// True when `id` was made from four characters (every byte printable ASCII).
bool is_char_id(TypeId id);

// The ID of a string ID; thread-safe, and the same number for the same text while the process
// runs.
TypeId string_id(std::string_view name);
// The canonical string ID of an ID ("grain" for 'Grn '), "" when the ID has none.
std::string to_string_id(TypeId id);
// The four characters of a char ID, "" for IDs made from string IDs only.
std::string to_char_id(TypeId id);
// A name for messages: the string ID, else the char ID in quotes, else the number.
std::string describe(TypeId id);

}  // namespace vireola::sim::actions
