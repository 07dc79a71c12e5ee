// The keyed stores of a load: tables of 32-bit columns (KeyedDataTable) that the interpolation
// fills and the N-port data element reads, and item lists (KeyedItemList) of the DATA block.
// Words are kept bit for bit; every operation answers status 0, or -1 with nothing changed for
// an absent key, column or row.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

// --- KeyedDataTable
void dtab_create(int32_t key, int32_t length, int32_t columns, int32_t &status);
void dtab_set_header(int32_t key, int32_t column, uint32_t word, int32_t &status);
void dtab_set(int32_t key, int32_t column, int32_t row, uint32_t word, int32_t &status);
void dtab_get_header(int32_t key, int32_t column, uint32_t &word, int32_t &status);
void dtab_get(int32_t key, int32_t column, int32_t row, uint32_t &word, int32_t &status);
void dtab_free_all();
// The number of tables in the chain (for the tools).
int32_t dtab_count();

// The words of a single real and back.
uint32_t RealWord(float value);
float WordReal(uint32_t word);

// --- KeyedItemList
// An item: its 4-character name, blank-padded, and an 8-byte value (two 32-bit words).
struct ListItem {
  std::array<char, 4> name{' ', ' ', ' ', ' '};
  std::array<uint32_t, 2> words{};
  double value() const; // the 8 bytes as a double
};
void dlist_begin(int32_t key, int32_t &status);
void dlist_add(std::string_view name, double value, int32_t &status);
// Copies at most out.size() items; count is the list's item count.
void dlist_get(int32_t key, int32_t &count, std::span<ListItem> out, int32_t &status);
void dlist_free_all();
int32_t dlist_count();

} // namespace qjeng
