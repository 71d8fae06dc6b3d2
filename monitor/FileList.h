// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The new-file list: entries newest first, each a line "yymmdd hh:nn:ss-新建文件>" + path.
//
// Insertion at the top, the duplicate test (whole entry; letter case counts as it does for the
// system's file names) and removal by value all take constant time: the entries sit in a deque,
// and a hash set beside it holds the compared form of every entry. The list has no size limit. A
// view (the Qt model in ui/) follows it through FileListObserver.
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

namespace pv {

// The marker between an entry's time stamp and its path.
inline constexpr const char* kNewFileMarker = "-新建文件>";

// Told about every change, before and after it, so a view can keep its rows in step.
class FileListObserver {
 public:
  virtual ~FileListObserver() = default;
  virtual void BeforeInsertFront() {}
  virtual void AfterInsertFront() {}
  virtual void BeforeRemove(std::size_t /*row*/) {}
  virtual void AfterRemove() {}
  virtual void BeforeClear() {}
  virtual void AfterClear() {}
};

// Whether two file names that differ only in letter case name the same file.
enum class LetterCase {
  Ignored,  // Windows: "Plan.pdf" and "PLAN.PDF" are one file
  Counted,  // Linux: they are two files
};
#ifdef _WIN32
inline constexpr LetterCase kFileNameCase = LetterCase::Ignored;
#else
inline constexpr LetterCase kFileNameCase = LetterCase::Counted;
#endif

class FileList {
 public:
  // The duplicate test compares letter case as the system's file names do.
  explicit FileList(LetterCase names = kFileNameCase) : case_(names) {}

  std::size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  // Row 0 is the newest entry.
  const std::string& At(std::size_t row) const { return items_[row]; }
  std::vector<std::string> Items() const { return {items_.begin(), items_.end()}; }

  // Whether an entry equal to `entry` is in the list (ignoring letter case where file names do).
  bool Contains(const std::string& entry) const;
  // Inserts `entry` as the first row unless an equal one is there; true when inserted. The
  // current row keeps pointing at the same entry.
  bool InsertFront(const std::string& entry);
  // Removes one row; out-of-range rows are ignored.
  void Remove(std::size_t row);
  void Clear();

  // The current entry: the row that holds the list's focus, or -1 for none. It need not be a
  // selected row. The view sets it; removal and clearing keep it valid.
  int Current() const { return current_; }
  void SetCurrent(int row);
  bool HasCurrent() const { return current_ >= 0 && static_cast<std::size_t>(current_) < items_.size(); }

  // Writes every entry in list order as a line-list file (CR LF after each), replacing `path`
  // atomically, each entry as SavedLine() gives it. Throws ConfigError when it cannot be
  // written; the list is not changed.
  void SaveToFile(const std::string& path) const;

  void SetObserver(FileListObserver* o) { observer_ = o; }

  // The form the duplicate test compares: upper-cased where letter case is ignored, the entry
  // itself where it counts.
  std::string Fold(const std::string& entry) const;

 private:
  LetterCase case_;
  std::deque<std::string> items_;
  std::unordered_set<std::string> folded_;
  int current_ = -1;
  FileListObserver* observer_ = nullptr;
};

// The path of an entry: everything after its first ">", byte for byte; the whole entry when it
// holds no ">".
std::string EntryPath(const std::string& entry);

// An entry as one line of filelist.txt. A path may hold a line break (Linux names can), which
// would split the entry over two lines: such a path is written in double quotes, with a line
// feed as \n, a carriage return as \r, and a backslash and a double quote escaped by a backslash.
// A path that begins with a double quote is written the same way, so that the form is never in
// doubt; every other entry is written as it is.
std::string SavedLine(const std::string& entry);
// The entry a line of filelist.txt stands for: SavedLine() undone.
std::string EntryFromSavedLine(const std::string& line);

}  // namespace pv
