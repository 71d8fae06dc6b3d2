// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/RecentEntries.h"

namespace pv {

void RecentEntries::Mark(std::uint32_t folder, std::string name, std::uint64_t until) {
  if (until == 0) return;  // nothing can lie before the start of the stream
  std::uint64_t& u = folders_[folder][std::move(name)];
  // A name read again keeps the later position, so an earlier mark cannot shorten it.
  u = std::max(u, until);
  if (nextSweep_ == 0 || until < nextSweep_) nextSweep_ = until;
}

bool RecentEntries::Suppressed(std::uint32_t folder, std::string_view name, std::uint64_t pos) const {
  auto f = folders_.find(folder);
  if (f == folders_.end()) return false;
  auto n = f->second.find(name);
  // A mark at 500 covers an event at 499 but not one at 500, which came after the read.
  return n != f->second.end() && pos < n->second;
}

void RecentEntries::Sweep(std::uint64_t taken) {
  // Cheap exit for most calls. Raising a mark can leave nextSweep_ too early, which costs one
  // fruitless pass that then corrects it.
  if (nextSweep_ == 0 || taken < nextSweep_) return;
  std::uint64_t next = 0;
  for (auto f = folders_.begin(); f != folders_.end();) {
    auto& names = f->second;
    for (auto n = names.begin(); n != names.end();) {
      if (n->second <= taken) {
        n = names.erase(n);
      } else {
        if (next == 0 || n->second < next) next = n->second;
        ++n;
      }
    }
    f = names.empty() ? folders_.erase(f) : std::next(f);
  }
  // Stays 0 when no name is left, so sweeps return at once until the next Mark.
  nextSweep_ = next;
}

std::size_t RecentEntries::Size() const {
  std::size_t n = 0;
  for (const auto& [folder, names] : folders_) n += names.size();
  return n;
}

}  // namespace pv
