// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/FolderPicture.h"

namespace pv {

// Hands out folder records by index, taking the last freed index before adding a chunk. Paths and
// ancestry come from following parent indices up to kNone, so a parent's record must outlive those
// of its children.
std::uint32_t FolderPicture::New(std::uint32_t parent, const std::string& name) {
  std::uint32_t i;
  if (!free_.empty()) {
    i = free_.back();
    free_.pop_back();
  } else {
    if (count_ == capacity_) {
      const std::uint32_t size = ChunkSize(chunks_.size());
      chunks_.push_back(std::make_unique<Folder[]>(size));
      capacity_ += size;
    }
    i = count_++;
  }
  Folder& f = (*this)[i];
  f.wd = -1;
  f.parent = parent;
  f.name = name;
  f.used = true;
  return i;
}

void FolderPicture::Free(std::uint32_t i) {
  (*this)[i] = Folder{};
  free_.push_back(i);
}

std::string FolderPicture::Relative(std::uint32_t folder) const {
  std::vector<const std::string*> names;
  // Names are gathered upwards and joined in reverse, leaving out the root: b inside a gives
  // "a/b/".
  for (std::uint32_t i = folder; i != kNone && (*this)[i].parent != kNone; i = (*this)[i].parent)
    names.push_back(&(*this)[i].name);
  std::string rel;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    rel += **it;
    rel += '/';
  }
  return rel;
}

// A folder counts as within itself.
bool FolderPicture::IsWithin(std::uint32_t folder, std::uint32_t ancestor) const {
  for (std::uint32_t i = folder; i != kNone; i = (*this)[i].parent)
    if (i == ancestor) return true;
  return false;
}

void FolderPicture::Reparent(std::uint32_t moved, std::uint32_t parent, const std::string& name) {
  Folder& f = (*this)[moved];
  // Done before parent and name are overwritten, and only if the old entry still leads to this
  // record, as another folder may have taken the name. The root cannot be moved: its parent is no
  // valid index.
  if (std::uint32_t* old = (*this)[f.parent].entries.Find(f.name); old && *old == moved)
    *old = kFolderUnwatched;
  f.parent = parent;
  f.name = name;
  (*this)[parent].entries.Set(name, moved);
}

std::size_t FolderPicture::Bytes() const {
  std::size_t bytes = capacity_ * sizeof(Folder) + free_.capacity() * sizeof(std::uint32_t);
  for (std::uint32_t i = 0; i < count_; ++i) {
    const Folder& f = (*this)[i];
    bytes += f.entries.Bytes();
    // Up to 15 characters fit inside a libstdc++ string without heap memory.
    if (f.name.capacity() > 15) bytes += f.name.capacity() + 1;
  }
  return bytes;
}

}  // namespace pv
