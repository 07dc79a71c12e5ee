/*
 * Checks through the public functions that tables and item lists return what was stored, and that
 * requests which miss answer -1. The stores are shared by the whole process, so each test starts
 * by emptying the store it uses instead of relying on test order. One status variable is reused
 * from call to call, so an expectation on it concerns only the call just before.
 */
#include "engine/core/blocks/keyed_stores.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qjeng {
namespace {

TEST(KeyedStores, TablesAreFoundByKeyAndKeepWordsBitForBit) {
  dtab_free_all();
  int32_t st = 0;
  // The two tables differ in shape, 3 rows by 2 columns and 2 rows by 1 column, so a lookup that
  // took the wrong table would meet other limits.
  dtab_create(7, 3, 2, st);
  EXPECT_EQ(st, 0);
  dtab_create(9, 2, 1, st);
  EXPECT_EQ(st, 0);
  dtab_set(9, 1, 2, RealWord(-2.5f), st);
  EXPECT_EQ(st, 0);
  dtab_set(7, 1, 2, 0xFFFFFFFFu, st); // a NaN pattern survives unchanged
  dtab_set_header(9, 1, 42u, st);
  uint32_t w = 0;
  dtab_get(9, 1, 2, w, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(WordReal(w), -2.5f);
  dtab_get(7, 1, 2, w, st);
  EXPECT_EQ(w, 0xFFFFFFFFu);
  dtab_get_header(9, 1, w, st);
  EXPECT_EQ(w, 42u);

  // Absent keys, columns and rows answer -1 and change nothing.
  struct Case {
    int32_t key, column, row;
  };
  // Against table 9 these are an absent key, the columns on either side of its only column, and
  // the rows on either side of its two rows.
  for (const Case &c : {Case{8, 1, 1}, Case{9, 0, 1}, Case{9, 2, 1}, Case{9, 1, 0}, Case{9, 1, 3}}) {
    // The marker is set anew each round, so an unwanted write by dtab_get would show.
    w = 123u;
    dtab_get(c.key, c.column, c.row, w, st);
    EXPECT_EQ(st, -1);
    EXPECT_EQ(w, 123u);
    dtab_set(c.key, c.column, c.row, 5u, st);
    EXPECT_EQ(st, -1);
  }
  dtab_get_header(9, 2, w, st);
  EXPECT_EQ(st, -1);
  dtab_create(1, -1, 1, st);
  EXPECT_EQ(st, -1);
}

TEST(KeyedStores, FreeingEmptiesAndANewTableStartsANewChain) {
  dtab_free_all();
  dtab_free_all(); // nothing to free
  EXPECT_EQ(dtab_count(), 0);
  int32_t st = 0;
  dtab_create(3, 1, 1, st);
  EXPECT_EQ(dtab_count(), 1);
  dtab_free_all();
  EXPECT_EQ(dtab_count(), 0);
  uint32_t w = 0;
  dtab_get(3, 1, 1, w, st);
  EXPECT_EQ(st, -1);
  dtab_create(3, 1, 1, st);
  EXPECT_EQ(dtab_count(), 1);
}

TEST(KeyedStores, ItemListsKeepNamesPaddedAndEightByteValues) {
  dlist_free_all();
  int32_t st = 0;
  dlist_add("ab", 1.0, st);
  EXPECT_EQ(st, -1); // no current list
  dlist_begin(4, st);
  dlist_begin(5, st);
  // Items go to the list begun last, key 5, which leaves list 4 present but empty: status 0 with
  // count 0.
  dlist_add("ab", 2.75, st);
  // This value is too small for a float, so it returns intact only if all eight bytes are kept.
  dlist_add("gain", -1e-300, st);
  std::array<ListItem, 4> items{};
  int32_t count = -1;
  dlist_get(4, count, items, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(count, 0);
  dlist_get(5, count, items, st);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(items[0].name.data(), 4), "ab  ");
  EXPECT_EQ(items[0].value(), 2.75);
  EXPECT_EQ(items[1].value(), -1e-300);
  dlist_get(6, count, items, st);
  EXPECT_EQ(st, -1);
  // Fewer out slots than items: the count still tells all.
  std::array<ListItem, 1> one{};
  dlist_get(5, count, one, st);
  EXPECT_EQ(count, 2);
  dlist_free_all();
  EXPECT_EQ(dlist_count(), 0);
}

} // namespace
} // namespace qjeng
