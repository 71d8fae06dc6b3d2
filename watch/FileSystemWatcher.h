#pragma once
// The directory watcher component: holds the settings of one watched tree, runs one change
// thread while it is active and has a handler, and reports changes on the main thread.
//
// Contract used by the new-file monitor (the implementation may add to it, not change it):
//   auto w = std::make_unique<TFileSystemWatcher>(mainThread);
//   w->SetWatchedDir(dir); w->SetIncludePath(true); w->SetWatchSubTree(true);
//   w->AddFileMask("*.PDF"); ...                     // the list starts as the single mask "*.*"
//   w->SetNotifyFilters(TNotifyFilters{nfFileNameChange});
//   w->SetOnNotice(...);                              // optional: "the tree is not watched whole"
//   w->SetOnChange(handler); w->SetActive(true);
//   w.reset();                                        // stops; never waits for the worker
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MainThread.h"

namespace pv {

enum TFileOperation { foAdded = 0, foRemoved = 1, foModified = 2, foRenamed = 3 };

class TFileSystemWatcher;

// Sender, FileOperation, FileName1 (the name, or the old name of a rename), FileName2 (the new
// name of a rename, else empty). With IncludePath the names are full paths.
using TFileDealMethod = std::function<void(TFileSystemWatcher* Sender, TFileOperation FileOperation,
                                           const std::string& FileName1, const std::string& FileName2)>;

enum TNotifyFilter {
  nfFileNameChange = 0,
  nfDirNameChange = 1,
  nfAttributeChange = 2,
  nfSizeChange = 3,
  nfWriteChange = 4,
  nfAccessChange = 5,
  nfCreationDateChange = 6,
  nfSecurityChange = 7,
};

// A set of TNotifyFilter values, one bit per ordinal.
class TNotifyFilters {
 public:
  TNotifyFilters() = default;
  TNotifyFilters(std::initializer_list<TNotifyFilter> l) {
    for (auto f : l) bits_ |= static_cast<std::uint8_t>(1u << f);
  }
  bool has(TNotifyFilter f) const { return bits_ & (1u << f); }
  std::uint8_t bits() const { return bits_; }
  bool operator==(const TNotifyFilters&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

}  // namespace pv
