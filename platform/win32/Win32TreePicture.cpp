// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/Win32TreePicture.h"

#include <windows.h>

#include <utility>

#include "platform/win32/WinText.h"

namespace pv {
namespace {

// Keeps a picture of the names below a watched folder, so that changes the system lost can be
// found by comparison. Build reads the tree from disk and puts the root at index 0, where every
// lookup starts. Apply then passes each batch of records through the picture, updating it and
// dropping records that repeat what a re-scan reported. Rescan reads the disk again, reports the
// differences and replaces the picture. The two share recent_, the names the last re-scan
// reported, and born_, names that may have appeared while the tree was first read.
bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// A name with its letter case folded: every UTF-16 unit upper-cased by the system, the ASCII
// ones by the plain rule (whatever the user's language), so that hash and comparison agree.
std::wstring Fold(std::string_view name) {
  std::wstring w = win32::Widen(name);
  if (IsAscii(name)) {
    for (wchar_t& c : w) c = AsciiUpper(c);
    return w;
  }
  std::wstring up = w;
  if (!up.empty()) CharUpperBuffW(up.data(), static_cast<DWORD>(up.size()));
  // The ASCII units are folded again from w, which still has the original letters, because up
  // already carries the system's result for them.
  for (std::size_t i = 0; i < w.size(); ++i)
    if (w[i] < 0x80) up[i] = AsciiUpper(w[i]);
  return up;
}

// Names that FoldEqual calls equal must hash alike, or a lookup would miss them; both therefore
// work on the same folded units.
std::size_t FoldHash(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the folded UTF-16 units
  auto mix = [&](std::uint32_t unit) {
    h ^= unit;
    h *= 1099511628211ull;
  };
  if (IsAscii(name)) {
    // ASCII bytes equal their UTF-16 units, so this gives the hash Fold would give without
    // building a string: "a.txt" and "A.TXT" both mix A.TXT.
    for (unsigned char c : name) mix(AsciiUpper(static_cast<wchar_t>(c)));
  } else {
    for (wchar_t c : Fold(name)) mix(static_cast<std::uint16_t>(c));
  }
  // Mixes high bits into the low ones, which matters where size_t is 32 bits and the cast drops
  // the upper half.
  return static_cast<std::size_t>(h ^ (h >> 29));
}

bool FoldEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Lengths are compared for ASCII alone: in other names the two letter cases can take a different
  // number of UTF-8 bytes.
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (AsciiUpper(static_cast<unsigned char>(a[i])) != AsciiUpper(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
  return Fold(a) == Fold(b);
}

bool LongPath(const std::wstring& path, std::wstring* out) {
  std::wstring buf(MAX_PATH, L'\0');
  // When the buffer is too small, the call returns the size needed including the null. A path of
  // 299 units gives 300 on the first try and 299 on the second; a path that grows in between ends
  // in false.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetLongPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return false;
    if (n < buf.size()) {
      out->assign(buf.data(), n);
      return true;
    }
    buf.assign(n, L'\0');
  }
  return false;
}

}  // namespace

const NameMatching& Win32TreePicture::Matching() {
  static const NameMatching matching{&FoldHash, &FoldEqual};
  return matching;
}

// Hands out a folder index, reusing a dropped one first; Drop has cleared its table. Growing the
// vector may move the tables, so a reference to one must not be held across this call.
std::uint32_t Win32TreePicture::Tree::NewFolder() {
  if (!free.empty()) {
    const std::uint32_t i = free.back();
    free.pop_back();
    return i;
  }
  folders.emplace_back();
  return static_cast<std::uint32_t>(folders.size() - 1);
}

// Frees a folder and all folders below it, with a stack instead of recursion. Values below
// kOpaqueFolder are indexes into folders. The entry in the parent stays, so the caller has to
// erase it.
void Win32TreePicture::Tree::Drop(std::uint32_t folder) {
  std::vector<std::uint32_t> stack{folder};
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    // The child indexes must be collected before Clear, which would lose them.
    folders[i].ForEach([&](std::string_view, std::uint32_t v) {
      if (v < kOpaqueFolder) stack.push_back(v);
    });
    folders[i].Clear();
    free.push_back(i);
  }
}

Win32TreePicture::Win32TreePicture(const std::string& root, bool subTree, bool files, bool folders)
    : root_(win32::Widen(root)), subTree_(subTree), files_(files), folders_(folders) {
  // Full paths are made by plain appending and relative names by cutting off the root's length, so
  // both roots must end in a backslash.
  if (root_.empty() || root_.back() != L'\\') root_ += L'\\';
  if (!LongPath(root_, &longRoot_)) longRoot_ = root_;
  if (longRoot_.back() != L'\\') longRoot_ += L'\\';
}

// A bornAfter of 0 turns off the collecting of new entries. When stop ends the walk, the half-read
// tree is replaced by an empty root, so lookups still work and a later call starts afresh.
bool Win32TreePicture::Build(const std::function<bool()>& stop, std::uint64_t bornAfter) {
  tree_ = Tree{};
  born_.clear();
  tree_.NewFolder();
  if (!Walk(tree_, 0, root_, stop ? &stop : nullptr, bornAfter, bornAfter ? &born_ : nullptr)) {
    tree_ = Tree{};
    tree_.NewFolder();
    born_.clear();
    return false;
  }
  tree_.folders.shrink_to_fit();
  return true;
}

// Reads the folders with an explicit stack, so deep trees do not use up the call stack. stop is
// asked once per folder, before it is listed.
bool Win32TreePicture::Walk(Tree& tree, std::uint32_t folder, const std::wstring& path,
                            const std::function<bool()>* stop, std::uint64_t bornAfter,
                            std::unordered_map<std::wstring, std::string>* born) const {
  std::vector<std::pair<std::uint32_t, std::wstring>> stack;
  stack.emplace_back(folder, path);
  WIN32_FIND_DATAW fd;
  while (!stack.empty()) {
    if (stop && (*stop)()) return false;
    // Moved out by value before the pop, as the pushes below can reallocate the stack.
    const auto [idx, dir] = std::move(stack.back());
    stack.pop_back();
    const std::wstring pattern = dir + L"*";
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    // A system or volume that rejects the large-fetch flag is asked again without it.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
      h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) continue;  // gone or unreadable: an empty folder
    do {
      const wchar_t* n = fd.cFileName;
      // "." and ".." must be skipped, or the walk would enter the same folders without end.
      if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
      const bool isFolder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (!isFolder && !files_) continue;
      std::uint32_t value = kFile;
      // A reparse point (junction, link) leads elsewhere: it is an entry but is not entered.
      if (isFolder)
        value = subTree_ && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? tree.NewFolder()
                                                                                  : kOpaqueFolder;
      // The index was allocated before the insert, so a refused name has to give it back through
      // Drop.
      if (!tree.folders[idx].Insert(win32::Narrow(n), value, Matching()).second) {
        if (value < kOpaqueFolder) tree.Drop(value);  // the same name in another letter case
        continue;
      }
      if (born && Wanted(isFolder) &&
          (std::uint64_t{fd.ftCreationTime.dwHighDateTime} << 32 | fd.ftCreationTime.dwLowDateTime) >=
              bornAfter) {
        const std::string rel = win32::Narrow(dir.substr(root_.size()) + n);
        born->emplace(Fold(rel), rel);
      }
      if (value < kOpaqueFolder) stack.emplace_back(value, dir + n + L"\\");
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  return true;
}

// Follows the folders of rel and leaves its last part as the leaf: a\b\c.txt gives the folder b
// and the leaf c.txt. True means that the folder is known, not that the leaf exists. An unknown,
// unentered or non-folder part on the way gives false, as does an empty leaf.
bool Win32TreePicture::Resolve(std::string_view rel, Place* place) const {
  std::uint32_t folder = 0;
  std::size_t start = 0;
  for (std::size_t sep; (sep = rel.find('\\', start)) != std::string_view::npos; start = sep + 1) {
    const std::uint32_t* v = tree_.folders[folder].Find(rel.substr(start, sep - start), Matching());
    if (!v || *v >= kOpaqueFolder) return false;
    folder = *v;
  }
  place->folder = folder;
  place->leaf = rel.substr(start);
  return !place->leaf.empty();
}

bool Win32TreePicture::LongName(const std::string& name, std::string* longRel) const {
  // Strips the long root from a full path, ignoring letter case; false when the path lies
  // elsewhere.
  auto under = [&](const std::wstring& path, std::wstring* rest) {
    if (path.size() < longRoot_.size() ||
        !FoldEqual(win32::Narrow(path.substr(0, longRoot_.size())), win32::Narrow(longRoot_)))
      return false;
    *rest = path.substr(longRoot_.size());
    return true;
  };
  std::wstring full, rest;
  if (LongPath(root_ + win32::Widen(name), &full) && under(full, &rest)) {
    *longRel = win32::Narrow(rest);
    return true;
  }
  // Gone already: its folders may still be found; its own name stays as given.
  const std::size_t sep = name.rfind('\\');
  if (sep == std::string::npos) return false;
  if (!LongPath(root_ + win32::Widen(name.substr(0, sep)), &full)) return false;
  full += L'\\';
  if (!under(full, &rest)) return false;
  *longRel = win32::Narrow(rest) + name.substr(sep);
  return true;
}

// Finds the place of a record's name, which may use short 8.3 parts. rel receives the spelling
// that fits the picture, for use with recent_ too. As with Resolve, true does not promise that the
// entry exists.
bool Win32TreePicture::Locate(const std::string& name, std::string& rel, Place& place) const {
  rel = name;
  const bool placed = Resolve(rel, &place);
  if (placed && Find(place)) return true;
  std::string longRel;
  // The disk is asked only when the name is not in the picture and has a "~", which spares
  // ordinary new names the call.
  if (name.find('~') == std::string::npos || !LongName(name, &longRel) || longRel == rel) return placed;
  Place other;
  if (!Resolve(longRel, &other)) return placed;
  rel = std::move(longRel);
  // Resolved again from rel, which the caller owns, so that the place does not depend on the local
  // string.
  return Resolve(rel, &place);
}

void Win32TreePicture::Enter(const Place& p, bool isFolder, bool reparse) {
  if (!isFolder) {
    if (files_) tree_.folders[p.folder].Insert(p.leaf, kFile, Matching());
    return;
  }
  if (!subTree_ || reparse) {
    tree_.folders[p.folder].Insert(p.leaf, kOpaqueFolder, Matching());
    return;
  }
  // Its entries come with their own records. The picture holds only what was reported: a
  // folder moved in from elsewhere brings contents without records, and a re-scan reports them.
  const std::uint32_t idx = tree_.NewFolder();
  // The table is looked up after NewFolder, which may have moved it.
  tree_.folders[p.folder].Insert(p.leaf, idx, Matching());
}

void Win32TreePicture::Leave(const Place& p) {
  const std::uint32_t* v = Find(p);
  if (!v) return;
  // Copied first, because Erase can invalidate the pointer.
  const std::uint32_t value = *v;
  tree_.folders[p.folder].Erase(p.leaf, Matching());
  if (value < kOpaqueFolder) tree_.Drop(value);
}

// Whether the last re-scan already reported this name with the same direction. A match uses up the
// mark, so one record is held back per report.
bool Win32TreePicture::Recent(const std::string& rel, bool added) {
  if (recent_.empty()) return false;
  auto it = recent_.find(Fold(rel));
  if (it == recent_.end() || it->second != added) return false;
  recent_.erase(it);  // a later record about the name is news again
  return true;
}

void Win32TreePicture::Apply(std::vector<Win32Record>& records) {
  std::vector<Win32Record> kept;
  kept.reserve(records.size());
  auto keep = [&](std::uint32_t action, const std::string& name, bool isFolder) {
    if (Wanted(isFolder)) kept.push_back({action, name});
  };
  auto kindOnDisk = [&](const std::string& rel, bool* reparse) {
    const DWORD a = GetFileAttributesW((root_ + win32::Widen(rel)).c_str());
    *reparse = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  };
  // An entry that appeared: true when it is news (not reported by the last re-scan).
  auto appeared = [&](const std::string& name, bool* isFolder) {
    std::string rel;
    Place p;
    const bool placed = Locate(name, rel, p);
    const std::uint32_t* v = placed ? Find(p) : nullptr;
    bool reparse = false;
    *isFolder = v ? IsFolder(*v) : kindOnDisk(rel, &reparse);
    if (v) return !Recent(rel, true);
    if (placed) Enter(p, *isFolder, reparse);
    return true;
  };
  auto went = [&](const std::string& name, bool* isFolder) {
    std::string rel;
    Place p;
    const bool placed = Locate(name, rel, p);
    const std::uint32_t* v = placed ? Find(p) : nullptr;
    *isFolder = v && IsFolder(*v);
    if (!v) return !Recent(rel, false);
    Leave(p);
    return true;
  };

  const Win32Record* oldName = nullptr;  // an old-name record waiting for its new name
  auto flushOld = [&] {
    if (!oldName) return;
    bool isFolder;
    if (went(oldName->name, &isFolder)) keep(oldName->action, oldName->name, isFolder);
    oldName = nullptr;
  };
  for (const Win32Record& r : records) {
    if (r.action != FILE_ACTION_RENAMED_NEW_NAME) flushOld();
    bool isFolder = false;
    switch (r.action) {
      case FILE_ACTION_ADDED:
        if (appeared(r.name, &isFolder)) keep(r.action, r.name, isFolder);
        break;
      case FILE_ACTION_REMOVED:
        if (went(r.name, &isFolder)) keep(r.action, r.name, isFolder);
        break;
      case FILE_ACTION_RENAMED_OLD_NAME:
        oldName = &r;
        break;
      case FILE_ACTION_RENAMED_NEW_NAME: {
        if (!oldName) {
          if (appeared(r.name, &isFolder)) keep(r.action, r.name, isFolder);
          break;
        }
        const Win32Record& from = *oldName;
        oldName = nullptr;
        std::string oldRel, newRel;
        Place op, np;
        const bool oldPlaced = Locate(from.name, oldRel, op);
        const std::uint32_t* ov = oldPlaced ? Find(op) : nullptr;
        const bool oldKnown = !ov && Recent(oldRel, false);
        const bool newPlaced = Locate(r.name, newRel, np);
        const std::uint32_t* nv = newPlaced ? Find(np) : nullptr;
        const bool newKnown = nv && Recent(newRel, true);
        if (oldKnown && newKnown) break;  // the re-scan reported both sides
        if (oldKnown) {
          if (appeared(r.name, &isFolder)) keep(FILE_ACTION_ADDED, r.name, isFolder);
          break;
        }
        if (newKnown) {
          if (went(from.name, &isFolder)) keep(FILE_ACTION_REMOVED, from.name, isFolder);
          break;
        }
        if (ov) {
          // The entry moves with everything below it.
          const std::uint32_t value = *ov;
          isFolder = IsFolder(value);
          tree_.folders[op.folder].Erase(op.leaf, Matching());
          if (newPlaced) {
            NameTable& to = tree_.folders[np.folder];
            if (const std::uint32_t* there = to.Find(np.leaf, Matching())) {
              // The rename replaces an entry of that name: it went, and is reported so first
              // (where the system has not reported it already).
              keep(FILE_ACTION_REMOVED, r.name, IsFolder(*there));
              if (*there < kOpaqueFolder) tree_.Drop(*there);
            }
            to.Erase(np.leaf, Matching());  // spelled as the new record has it
            to.Insert(np.leaf, value, Matching());
          } else if (value < kOpaqueFolder) {
            tree_.Drop(value);
          }
        } else {
          bool reparse = false;
          isFolder = nv ? IsFolder(*nv) : kindOnDisk(newRel, &reparse);
          if (nv) keep(FILE_ACTION_REMOVED, r.name, IsFolder(*nv));  // replaced, as above
          if (newPlaced && !nv) Enter(np, isFolder, reparse);
        }
        keep(from.action, from.name, isFolder);
        keep(r.action, r.name, isFolder);
        break;
      }
      default:
        kept.push_back(r);
        break;
    }
  }
  flushOld();
  // What a record reported, or saw go, is no longer waiting to be made up for.
  if (!born_.empty()) {
    for (const Win32Record& r : kept) born_.erase(Fold(r.name));
  }
  records.swap(kept);
}

void Win32TreePicture::ReportTree(const Tree& tree, std::uint32_t value, const std::string& rel,
                                  std::uint32_t action, std::vector<Win32Record>& out) {
  const bool added = action == FILE_ACTION_ADDED;
  recent_[Fold(rel)] = added;
  if (added && Wanted(IsFolder(value))) out.push_back({action, rel});
  if (value < kOpaqueFolder) {
    tree.folders[value].ForEach([&](std::string_view name, std::uint32_t child) {
      ReportTree(tree, child, rel + "\\" + std::string(name), action, out);
    });
  }
  if (!added && Wanted(IsFolder(value))) out.push_back({action, rel});
}

void Win32TreePicture::Rescan(std::vector<Win32Record>& out) {
  Tree fresh;
  fresh.NewFolder();
  Walk(fresh, 0, root_);
  recent_.clear();
  struct Pair {
    std::uint32_t was;
    std::uint32_t now;
    std::string prefix;
  };
  std::vector<Pair> stack{{0, 0, std::string()}};
  while (!stack.empty()) {
    const Pair pair = std::move(stack.back());
    stack.pop_back();
    const NameTable& was = tree_.folders[pair.was];
    const NameTable& now = fresh.folders[pair.now];
    was.ForEach([&](std::string_view name, std::uint32_t v) {
      const std::uint32_t* n = now.Find(name, Matching());
      if (!n || IsFolder(*n) != IsFolder(v))
        ReportTree(tree_, v, pair.prefix + std::string(name), FILE_ACTION_REMOVED, out);
    });
    now.ForEach([&](std::string_view name, std::uint32_t v) {
      const std::uint32_t* w = was.Find(name, Matching());
      std::string rel = pair.prefix + std::string(name);
      if (!w || IsFolder(*w) != IsFolder(v)) {
        ReportTree(fresh, v, rel, FILE_ACTION_ADDED, out);
      } else if (*w < kOpaqueFolder && v < kOpaqueFolder) {
        stack.push_back({*w, v, rel + "\\"});
      }
    });
  }
  fresh.folders.shrink_to_fit();
  tree_ = std::move(fresh);
  // Entries made while the tree was first read are in both readings; whatever of them no record
  // reported is reported now, if it is still there.
  for (const auto& [folded, rel] : born_) {
    Place p;
    if (recent_.count(folded) || !Resolve(rel, &p) || !Find(p)) continue;
    recent_[folded] = true;
    out.push_back({FILE_ACTION_ADDED, rel});
  }
  ForgetBorn();
}

// Uses capacities rather than sizes, to count reserved memory as well; recent_ and born_ are not
// included.
std::size_t Win32TreePicture::Bytes() const {
  std::size_t bytes =
      tree_.folders.capacity() * sizeof(NameTable) + tree_.free.capacity() * sizeof(std::uint32_t);
  for (const NameTable& t : tree_.folders) bytes += t.Bytes();
  return bytes;
}

}  // namespace pv
