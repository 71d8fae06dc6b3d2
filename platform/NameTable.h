// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of one folder with a 32-bit value each, kept compactly: the names follow one another
// in one block of text, and an open-addressing table of 8-byte slots finds them. A watched tree
// keeps one per folder, so its size per name matters more than anything else.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// When two names are the same name. By default their bytes decide; a system whose names ignore
// letter case passes its own rule. One table is used with one rule throughout, and `hash` must
// give equal names equal values.
struct NameMatching {
  std::size_t (*hash)(std::string_view name);
  bool (*equal)(std::string_view a, std::string_view b);
  static const NameMatching& Exact();
};

class NameTable {
 public:
  // The value of the name, or null.
  std::uint32_t* Find(std::string_view name, const NameMatching& m = NameMatching::Exact());
  const std::uint32_t* Find(std::string_view name, const NameMatching& m = NameMatching::Exact()) const {
    return const_cast<NameTable*>(this)->Find(name, m);
  }
  // Adds the name with its value unless it is there; returns its value and whether it was added.
  std::pair<std::uint32_t*, bool> Insert(std::string_view name, std::uint32_t value,
                                         const NameMatching& m = NameMatching::Exact());
  // Sets the value of the name, adding it when missing.
  void Set(std::string_view name, std::uint32_t value, const NameMatching& m = NameMatching::Exact()) {
    *Insert(name, value, m).first = value;
  }
  bool Erase(std::string_view name, const NameMatching& m = NameMatching::Exact());
  std::size_t Size() const { return live_; }
  bool Empty() const { return live_ == 0; }
  void Clear();
  // Heap bytes held.
  std::size_t Bytes() const {
    const std::size_t text = text_.capacity() > 15 ? text_.capacity() + 1 : 0;  // short texts live inline
    return text + slots_.capacity() * sizeof(Slot);
  }

  // Calls f(name, value&) for every name, in no particular order. f must not change the table.
  template <class F>
  void ForEach(F&& f) {
    for (Slot& s : slots_)
      if (s.offset != kEmpty && s.offset != kErased) f(NameAt(s.offset), s.value);
  }
  template <class F>
  void ForEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.offset != kEmpty && s.offset != kErased) f(NameAt(s.offset), s.value);
  }

 private:
  friend struct NameMatching;
  struct Slot {
    std::uint32_t offset;  // where the name starts in text_
    std::uint32_t value;
  };
  static constexpr std::uint32_t kEmpty = 0;
  static constexpr std::uint32_t kErased = 0xFFFFFFFFu;

  static std::size_t Hash(std::string_view name);
  std::string_view NameAt(std::uint32_t offset) const;
  // The slot of the name, or of the place to put it (an erased slot on the way, else the empty
  // one that ended the search).
  std::size_t Probe(std::string_view name, bool* found, const NameMatching& m) const;
  void Rebuild(std::size_t slots, const NameMatching& m);

  // Names, each ending in a 0 byte; the first byte is a filler so that offset 0 means "empty".
  std::string text_;
  std::vector<Slot> slots_;
  std::uint32_t live_ = 0;
  std::uint32_t used_ = 0;     // slots that are not empty (live or erased)
  std::uint32_t garbage_ = 0;  // bytes of erased names in text_
};

}  // namespace pv
