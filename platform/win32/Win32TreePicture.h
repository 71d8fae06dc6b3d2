// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of a watched tree on Windows, folder by folder: what a re-read of the tree is
// compared with when the system lost changes.
//
// Every folder of the tree has a compact table of its entries (platform/NameTable.h); an entry
// is a file, a folder with its own table, or a folder that is not described (a reparse point,
// which is not followed, or any folder when the sub-tree is not watched). Names are matched
// without regard to letter case, as the file system does, and kept as the file system spells
// them. Only the kinds the watch reports are kept: files only when file names are asked for.
//
// The picture is read when the watch opens, follows every batch of records and is replaced by
// a fresh reading after a loss. Used by the worker only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/NameTable.h"

namespace pv {

// A change record as the system writes it: its FILE_ACTION_* code (a rename comes as two records,
// the old name then the new one) and the name relative to the watched folder, in UTF-8. The watch
// turns these into DirectoryRecords only once the picture and its own filters are done with them.
struct Win32Record {
  std::uint32_t action;
  std::string name;
};

class Win32TreePicture {
 public:
  // `root`: the watched folder with its trailing backslash. `files` / `folders`: which kinds of
  // entry the watch reports.
  Win32TreePicture(const std::string& root, bool subTree, bool files, bool folders);

  // Reads the tree; nothing is reported. Entries made at or after `bornAfter` (a FILETIME count,
  // 0: none) are also remembered as possibly new: made while the tree was being read, their
  // records may still be lost, and a re-scan then reports them. Returns false, leaving no
  // picture, when `stop` says so part way.
  bool Build(const std::function<bool()>& stop = nullptr, std::uint64_t bornAfter = 0);

  // Follows one batch of records and removes from it what the caller must not see: records of
  // folders when only file names were asked for, and records that repeat what the last re-scan
  // reported (changes made while it read the tree). A rename that the re-scan reported on one
  // side only becomes the record of its other side.
  void Apply(std::vector<Win32Record>& records);

  // Reads the tree again and appends what differs from the picture: Added for every entry that
  // appeared (a new folder with everything in it), Removed for every entry that went (a gone
  // folder's contents first); then the fresh reading becomes the picture.
  void Rescan(std::vector<Win32Record>& out);

  // From now on records no longer need to be matched against the last re-scan.
  void ForgetRescan() { std::unordered_map<std::wstring, bool>().swap(recent_); }
  // Every change made while the tree was first read has come as a record.
  void ForgetBorn() { std::unordered_map<std::wstring, std::string>().swap(born_); }

  // Heap bytes held for the picture (not counting what a re-scan keeps for a short while).
  std::size_t Bytes() const;
  std::size_t FolderCount() const { return tree_.folders.size() - tree_.free.size(); }

  // Names as the system matches them: letter case ignored.
  static const NameMatching& Matching();

 private:
  static constexpr std::uint32_t kFile = 0xFFFFFFFFu;
  static constexpr std::uint32_t kOpaqueFolder = 0xFFFFFFFEu;  // a folder without a table
  static bool IsFolder(std::uint32_t v) { return v != kFile; }

  struct Tree {
    std::vector<NameTable> folders;  // [0] is the watched folder
    std::vector<std::uint32_t> free;
    std::uint32_t NewFolder();
    void Drop(std::uint32_t folder);  // the folder and everything below it
  };
  // Where a relative name lives: its folder's table and its last component.
  struct Place {
    std::uint32_t folder;
    std::string_view leaf;
  };

  // Fills folder `folder` of `tree` (at `path`, with its trailing backslash) and everything below.
  // With `stop`, false when it said so part way; with `born`, collects the entries made at or
  // after `bornAfter` (folded name → name).
  bool Walk(Tree& tree, std::uint32_t folder, const std::wstring& path,
            const std::function<bool()>* stop = nullptr, std::uint64_t bornAfter = 0,
            std::unordered_map<std::wstring, std::string>* born = nullptr) const;
  bool Resolve(std::string_view rel, Place* place) const;
  // Resolves the name of a record into `rel` and `place`: as it is, or, when that finds nothing
  // and it has short (8.3) components, through the long form of its path. False when its
  // folder is not in the picture.
  bool Locate(const std::string& name, std::string& rel, Place& place) const;
  bool LongName(const std::string& name, std::string* longRel) const;
  const std::uint32_t* Find(const Place& p) const { return tree_.folders[p.folder].Find(p.leaf, Matching()); }
  // Records an entry that appeared (a folder with an empty table).
  void Enter(const Place& p, bool isFolder, bool reparse);
  void Leave(const Place& p);
  bool Wanted(bool isFolder) const { return isFolder ? folders_ : files_; }
  // Whether the last re-scan reported `rel` as added (true) or removed (false).
  bool Recent(const std::string& rel, bool added);

  // Reports an entry of `tree` and, for a folder, everything below it (the folder first when
  // added, last when removed), and remembers the names as reported.
  void ReportTree(const Tree& tree, std::uint32_t value, const std::string& rel, std::uint32_t action,
                  std::vector<Win32Record>& out);

  std::wstring root_;
  std::wstring longRoot_;  // the root with long components, for names given in short form
  bool subTree_;
  bool files_;
  bool folders_;
  Tree tree_;
  // Names the last re-scan reported (letter case folded) → reported as added.
  std::unordered_map<std::wstring, bool> recent_;
  // Entries made while the tree was first read and not reported by a record yet (folded → name).
  std::unordered_map<std::wstring, std::string> born_;
};

}  // namespace pv
