// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NameTable.h"

#include <cstring>

namespace pv {

// Maps names to 32-bit values by open addressing with linear probing. Find(), Insert() and Erase()
// all start with Probe(), which compares a slot's text in text_ with the name sought. Erasing only
// marks the slot and counts the dead bytes; Rebuild() later copies the live names into a new text
// and table. The number of slots is zero or a power of two, so a mask can replace the remainder.
std::size_t NameTable::Hash(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h ^ (h >> 29));
}

const NameMatching& NameMatching::Exact() {
  static const NameMatching exact{&NameTable::Hash,
                                  [](std::string_view a, std::string_view b) { return a == b; }};
  return exact;
}

// The length comes from the closing 0 byte, so a stored name must not contain one itself.
std::string_view NameTable::NameAt(std::uint32_t offset) const {
  const char* p = text_.data() + offset;
  return std::string_view(p, std::strlen(p));
}

std::size_t NameTable::Probe(std::string_view name, bool* found, const NameMatching& m) const {
  *found = false;
  if (slots_.empty()) return 0;
  const std::size_t mask = slots_.size() - 1;
  std::size_t erased = slots_.size();
  for (std::size_t i = m.hash(name) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // Only an empty slot proves the name absent. An erased slot passed earlier is remembered but
    // not returned at once, since the name may lie beyond it.
    if (s.offset == kEmpty) return erased != slots_.size() ? erased : i;
    if (s.offset == kErased) {
      if (erased == slots_.size()) erased = i;
    } else if (m.equal(NameAt(s.offset), name)) {
      *found = true;
      return i;
    }
  }
}

std::uint32_t* NameTable::Find(std::string_view name, const NameMatching& m) {
  bool found;
  const std::size_t i = Probe(name, &found, m);
  return found ? &slots_[i].value : nullptr;
}

// The returned pointer leads into slots_ and is valid only until the table is next rebuilt or
// cleared. If the name exists, its value and stored spelling stay as they are.
std::pair<std::uint32_t*, bool> NameTable::Insert(std::string_view name, std::uint32_t value,
                                                  const NameMatching& m) {
  bool found;
  std::size_t i = Probe(name, &found, m);
  if (found) return {&slots_[i].value, false};
  // At most three quarters of the slots in use, so that a search always ends.
  if ((used_ + 1) * 4 > slots_.size() * 3) {
    // Sized by live names, as erased slots vanish in the rebuild: with 3 live names, n goes 2, 4,
    // 8. The slots move, so the place must be searched again.
    std::size_t n = 2;
    while (n < 2 * (live_ + 1)) n *= 2;
    Rebuild(n, m);
    i = Probe(name, &found, m);
  }
  if (text_.empty()) text_.push_back('\0');
  const auto offset = static_cast<std::uint32_t>(text_.size());
  text_.append(name);
  text_.push_back('\0');
  Slot& s = slots_[i];
  if (s.offset == kEmpty) ++used_;
  s = {offset, value};
  ++live_;
  return {&s.value, true};
}

bool NameTable::Erase(std::string_view name, const NameMatching& m) {
  bool found;
  const std::size_t i = Probe(name, &found, m);
  if (!found) return false;
  garbage_ += static_cast<std::uint32_t>(NameAt(slots_[i].offset).size() + 1);
  // Marking it empty would end searches here and hide names that were placed further along.
  slots_[i].offset = kErased;
  --live_;
  if (live_ == 0) {
    Clear();
  } else if (garbage_ > 64 && garbage_ * 2 > text_.size()) {
    Rebuild(slots_.size(), m);
  }
  return true;
}

void NameTable::Clear() {
  std::string().swap(text_);
  std::vector<Slot>().swap(slots_);
  live_ = used_ = garbage_ = 0;
}

// The number of slots must be a power of two above live_, or the search for an empty slot would
// not end. Names are already distinct, so none are compared.
void NameTable::Rebuild(std::size_t slots, const NameMatching& m) {
  std::string text;
  text.reserve(text_.size() - garbage_ + (text_.empty() ? 1 : 0));
  text.push_back('\0');
  std::vector<Slot> table(slots, Slot{kEmpty, 0});
  const std::size_t mask = slots - 1;
  for (const Slot& s : slots_) {
    if (s.offset == kEmpty || s.offset == kErased) continue;
    const std::string_view name = NameAt(s.offset);
    std::size_t i = m.hash(name) & mask;
    while (table[i].offset != kEmpty) i = (i + 1) & mask;
    table[i] = {static_cast<std::uint32_t>(text.size()), s.value};
    text.append(name);
    text.push_back('\0');
  }
  text_.swap(text);
  slots_.swap(table);
  used_ = live_;
  garbage_ = 0;
}

}  // namespace pv
