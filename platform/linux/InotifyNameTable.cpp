/*
 * Maps names to 32-bit values in an open-addressed hash table with linear probing, keeping the
 * names back to back in one text buffer. Find, Insert and Erase all locate their slot through
 * Probe. Erased slots and their text stay behind until Rebuild copies the live names into fresh
 * storage. Insert and Erase can both trigger that, so a pointer to a value holds only until the
 * next change.
 */
#include "platform/linux/InotifyNameTable.h"

#include <cstring>

namespace pv {

std::size_t InotifyNameTable::Hash(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// The length comes from the terminating NUL, so a stored name must not contain one itself.
std::string_view InotifyNameTable::NameAt(std::uint32_t offset) const {
  const char* p = text_.data() + offset;
  return std::string_view(p, std::strlen(p));
}

std::size_t InotifyNameTable::Probe(std::string_view name, bool* found) const {
  *found = false;
  if (slots_.empty()) return 0;
  // The slot count is a power of two, so the mask wraps the search around.
  const std::size_t mask = slots_.size() - 1;
  std::size_t erased = slots_.size();
  for (std::size_t i = Hash(name) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // Only an empty slot proves the name absent, as it may lie beyond erased ones; the first
    // erased slot passed is then offered for reuse.
    if (s.offset == kEmpty) return erased != slots_.size() ? erased : i;
    if (s.offset == kErased) {
      if (erased == slots_.size()) erased = i;
    } else if (NameAt(s.offset) == name) {
      *found = true;
      return i;
    }
  }
}

std::uint32_t* InotifyNameTable::Find(std::string_view name) {
  bool found;
  const std::size_t i = Probe(name, &found);
  return found ? &slots_[i].value : nullptr;
}

std::pair<std::uint32_t*, bool> InotifyNameTable::Insert(std::string_view name, std::uint32_t value) {
  bool found;
  std::size_t i = Probe(name, &found);
  if (found) return {&slots_[i].value, false};
  // At most three quarters of the slots in use, so that a search always ends.
  if ((used_ + 1) * 4 > slots_.size() * 3) {
    // Sized by live names, not used slots: 3 live names give 2 * (3 + 1) = 8 slots, so a table
    // full of erased slots need not grow.
    std::size_t n = 2;
    while (n < 2 * (live_ + 1)) n *= 2;
    Rebuild(n);
    i = Probe(name, &found);
  }
  // Keeps offset 0 from being given to a name.
  if (text_.empty()) text_.push_back('\0');
  const auto offset = static_cast<std::uint32_t>(text_.size());
  text_.append(name);
  text_.push_back('\0');
  Slot& s = slots_[i];
  // A reused erased slot is already counted in used_.
  if (s.offset == kEmpty) ++used_;
  s = {offset, value};
  ++live_;
  return {&s.value, true};
}

bool InotifyNameTable::Erase(std::string_view name) {
  bool found;
  const std::size_t i = Probe(name, &found);
  if (!found) return false;
  slots_[i].offset = kErased;
  --live_;
  garbage_ += static_cast<std::uint32_t>(name.size() + 1);
  if (live_ == 0) {
    Clear();
  } else if (garbage_ > 64 && garbage_ * 2 > text_.size()) {
    // With 100 bytes of garbage, 180 bytes of text are compacted but 220 are not.
    Rebuild(slots_.size());
  }
  return true;
}

void InotifyNameTable::Clear() {
  std::string().swap(text_);
  std::vector<Slot>().swap(slots_);
  live_ = used_ = garbage_ = 0;
}

void InotifyNameTable::Rebuild(std::size_t slots) {
  std::string text;
  text.reserve(text_.size() - garbage_ + (text_.empty() ? 1 : 0));
  text.push_back('\0');
  std::vector<Slot> table(slots, Slot{kEmpty, 0});
  const std::size_t mask = slots - 1;
  for (const Slot& s : slots_) {
    if (s.offset == kEmpty || s.offset == kErased) continue;
    const std::string_view name = NameAt(s.offset);
    std::size_t i = Hash(name) & mask;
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
