// The keyed table and item-list stores of a DATA block, held in vectors for one load.
#include "engine/core/blocks/keyed_stores.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace qjeng {

namespace {

// length records the row count asked for; accesses are checked against the real column sizes
// instead, because a table whose allocation stopped early has fewer columns than headers.
struct Table {
  int32_t key = 0;
  int32_t length = 0;
  std::vector<uint32_t> headers;
  std::vector<std::vector<uint32_t>> columns;
};

struct ItemList {
  int32_t key = 0;
  std::vector<ListItem> items;
};

struct Stores {
  std::vector<Table> tables;
  std::vector<ItemList> lists;
  int32_t current = -1; // index of the list dlist_add appends to
};
Stores gStores;

// The first match wins. dtab_create accepts a key that already exists, so a later table with the
// same key is not reached while the earlier one is stored. The pointer refers into the vector and
// must not be kept across a dtab_create or dtab_free_all.
Table *FindTable(int32_t key) {
  for (Table &t : gStores.tables)
    if (t.key == key)
      return &t;
  return nullptr;
}

// The column's storage, or null when the key or column is absent or the column was never had.
std::vector<uint32_t> *Column(int32_t key, int32_t column, Table *&table) {
  table = FindTable(key);
  // Both sizes are tested because headers gets its full size before the columns are allocated one
  // by one. If 5 columns were asked for and 3 obtained, column 4 passes the header test and fails
  // the second.
  if (table == nullptr || column < 1 || column > static_cast<int32_t>(table->headers.size()) ||
      column > static_cast<int32_t>(table->columns.size()))
    return nullptr;
  return &table->columns[static_cast<size_t>(column - 1)];
}

bool RowIn(const std::vector<uint32_t> &col, int32_t row) {
  return row >= 1 && row <= static_cast<int32_t>(col.size());
}

} // namespace

// The bits are reinterpreted, not converted: 1.0f gives 0x3F800000, not 1.
uint32_t RealWord(float value) { return std::bit_cast<uint32_t>(value); }
float WordReal(uint32_t word) { return std::bit_cast<float>(word); }

double ListItem::value() const {
  double v = 0.0;
  static_assert(sizeof(v) == sizeof(words));
  // Copying the bytes reverses the memcpy in dlist_add and avoids reading the uint32_t array
  // through a double pointer, which the aliasing rules forbid.
  std::memcpy(&v, words.data(), sizeof(v));
  return v;
}

void dtab_create(int32_t key, int32_t length, int32_t columns, int32_t &status) {
  // Failure is assumed first, so every early return below reports -1 without setting it again.
  status = -1;
  if (length < 0 || columns < 0)
    return;
  try {
    gStores.tables.push_back(Table{key, length, {}, {}});
  } catch (const std::bad_alloc &) {
    return;
  }
  // A table whose columns could not all be had keeps those it got; dtab_free_all frees them.
  Table &t = gStores.tables.back();
  try {
    t.headers.assign(static_cast<size_t>(columns), 0u);
    // Reserving once means that adding columns never reallocates the outer vector; a later
    // bad_alloc can then come only from a column's own storage.
    t.columns.reserve(static_cast<size_t>(columns));
    for (int32_t j = 0; j < columns; ++j)
      t.columns.emplace_back(static_cast<size_t>(length), 0u);
  } catch (const std::bad_alloc &) {
    return;
  }
  status = 0;
}

void dtab_set_header(int32_t key, int32_t column, uint32_t word, int32_t &status) {
  Table *t = nullptr;
  status = -1;
  // The lookup also fills t, which is why the header can be written through it afterwards. A
  // column without storage is refused here too, although its header slot exists.
  if (Column(key, column, t) == nullptr)
    return;
  t->headers[static_cast<size_t>(column - 1)] = word;
  status = 0;
}

void dtab_set(int32_t key, int32_t column, int32_t row, uint32_t word, int32_t &status) {
  Table *t = nullptr;
  status = -1;
  std::vector<uint32_t> *col = Column(key, column, t);
  if (col == nullptr || !RowIn(*col, row))
    return;
  (*col)[static_cast<size_t>(row - 1)] = word;
  status = 0;
}

void dtab_get_header(int32_t key, int32_t column, uint32_t &word, int32_t &status) {
  Table *t = nullptr;
  status = -1;
  if (Column(key, column, t) == nullptr)
    return;
  word = t->headers[static_cast<size_t>(column - 1)];
  status = 0;
}

void dtab_get(int32_t key, int32_t column, int32_t row, uint32_t &word, int32_t &status) {
  Table *t = nullptr;
  status = -1;
  const std::vector<uint32_t> *col = Column(key, column, t);
  if (col == nullptr || !RowIn(*col, row))
    return;
  // word is assigned only after both checks, so a caller's value survives a failed read.
  word = (*col)[static_cast<size_t>(row - 1)];
  status = 0;
}

// Swapping with an empty temporary releases the memory; clear() would keep the vector's capacity.
void dtab_free_all() { std::vector<Table>().swap(gStores.tables); }

int32_t dtab_count() { return static_cast<int32_t>(gStores.tables.size()); }

void dlist_begin(int32_t key, int32_t &status) {
  status = -1;
  try {
    gStores.lists.push_back(ItemList{key, {}});
  } catch (const std::bad_alloc &) {
    return;
  }
  // An index is kept rather than a pointer because a later push_back may move the lists. It
  // changes only once the new list is stored.
  gStores.current = static_cast<int32_t>(gStores.lists.size()) - 1;
  status = 0;
}

void dlist_add(std::string_view name, double value, int32_t &status) {
  status = -1;
  if (gStores.current < 0 || gStores.current >= static_cast<int32_t>(gStores.lists.size()))
    return;
  ListItem item;
  // A longer name is cut to four characters, and a shorter one leaves the default blanks in place,
  // so "ab" is stored as "ab" and two blanks.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), item.name.size()), item.name.begin());
  std::memcpy(item.words.data(), &value, sizeof(value));
  try {
    gStores.lists[static_cast<size_t>(gStores.current)].items.push_back(item);
  } catch (const std::bad_alloc &) {
    return;
  }
  status = 0;
}

void dlist_get(int32_t key, int32_t &count, std::span<ListItem> out, int32_t &status) {
  status = -1;
  for (const ItemList &l : gStores.lists) {
    // With duplicate keys the earliest list answers. When no key matches, count and out are left
    // as they were.
    if (l.key != key)
      continue;
    count = static_cast<int32_t>(l.items.size());
    std::copy_n(l.items.begin(), std::min(l.items.size(), out.size()), out.begin());
    status = 0;
    return;
  }
}

void dlist_free_all() {
  std::vector<ItemList>().swap(gStores.lists);
  // No list is open after this, so dlist_add answers -1 until dlist_begin is called again.
  gStores.current = -1;
}

int32_t dlist_count() { return static_cast<int32_t>(gStores.lists.size()); }

} // namespace qjeng
