// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names that a read of a folder has just reported, while events about them from before that read
// may still be waiting to be taken: those events are accounted for by the read and are not
// reported again. Each name holds the stream position of the first event after its read; events
// before it are passed over, and once every event before it has been taken the name is let go.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pv {

class RecentEntries {
 public:
  void Mark(std::uint32_t folder, std::string name, std::uint64_t until);
  // Whether an event at `pos` about `name` in `folder` was accounted for by a read.
  bool Suppressed(std::uint32_t folder, std::string_view name, std::uint64_t pos) const;
  // The folder's record is given up (its index may be handed out again).
  void Forget(std::uint32_t folder) { folders_.erase(folder); }
  // Every event before `taken` has been taken: names whose reads lie before it are let go.
  void Sweep(std::uint64_t taken);
  std::size_t Size() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Names = std::unordered_map<std::string, std::uint64_t, Hash, std::equal_to<>>;
  std::unordered_map<std::uint32_t, Names> folders_;
  std::uint64_t nextSweep_ = 0;  // the earliest position at which a name can be let go
};

}  // namespace pv
