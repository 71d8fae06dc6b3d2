// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture of a watched tree: a record per watched folder (its watch, its place in the tree)
// with every entry of the folder. Events are turned into names with it, moved folders keep their
// records, and after lost events the tree is compared with it (a re-scan) to find what appeared
// and what went.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/NameTable.h"

namespace pv {

class FolderPicture {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Entry values: a record index for a watched folder, else one of these two.
  static constexpr std::uint32_t kFile = 0xFFFFFFFFu;             // not a folder
  static constexpr std::uint32_t kFolderUnwatched = 0xFFFFFFFEu;  // a folder without a watch

  struct Folder {
    int wd = -1;
    std::uint32_t parent = kNone;
    std::string name;  // in its parent; empty for the root
    NameTable entries;
    bool used = false;
  };

  // A new record (the root is the first one made).
  std::uint32_t New(std::uint32_t parent, const std::string& name);
  // Gives the record back; its index may be handed out again.
  void Free(std::uint32_t i);

  Folder& operator[](std::uint32_t i) { return chunks_[ChunkOf(i)][OffsetIn(i)]; }
  const Folder& operator[](std::uint32_t i) const { return chunks_[ChunkOf(i)][OffsetIn(i)]; }
  // Whether record i still stands for the folder that had watch wd.
  bool Current(std::uint32_t i, int wd) const { return i < count_ && (*this)[i].used && (*this)[i].wd == wd; }
  // "" for the root, else "a/b/".
  std::string Relative(std::uint32_t folder) const;
  bool IsWithin(std::uint32_t folder, std::uint32_t ancestor) const;
  // Moves record `moved` to name `name` in `parent`; the entry at its old place is left as a
  // folder without a watch (the caller removes it when the old name went).
  void Reparent(std::uint32_t moved, std::uint32_t parent, const std::string& name);

  // Records in use, and an estimate of the heap the picture holds.
  std::size_t Folders() const { return count_ - free_.size(); }
  std::size_t Bytes() const;

 private:
  // Records live in chunks, so that they never move and no room is wasted on growth. The first
  // chunks are small (8, 8, 16, ... 512 records), so a small tree costs little; the others hold
  // 1,024 each.
  static constexpr std::uint32_t kChunk = 1024;
  static constexpr std::uint32_t kFirst = 8;
  static constexpr std::uint32_t kSmallChunks = 8;  // together they hold kChunk records
  static std::uint32_t ChunkOf(std::uint32_t i) {
    if (i < kFirst) return 0;
    if (i < kChunk) return static_cast<std::uint32_t>(31 - __builtin_clz(i)) - 2;
    return kSmallChunks + (i - kChunk) / kChunk;
  }
  static std::uint32_t OffsetIn(std::uint32_t i) {
    if (i < kFirst) return i;
    if (i < kChunk) return i - (1u << (31 - __builtin_clz(i)));
    return (i - kChunk) % kChunk;
  }
  static std::uint32_t ChunkSize(std::size_t chunk) {
    return chunk == 0 ? kFirst : chunk < kSmallChunks ? kFirst << (chunk - 1) : kChunk;
  }
  std::uint32_t capacity_ = 0;  // records the chunks hold
  std::vector<std::unique_ptr<Folder[]>> chunks_;
  std::uint32_t count_ = 0;
  std::vector<std::uint32_t> free_;
};

}  // namespace pv
