// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which paths the monitor lists when a file arrives there: those whose extension is on the
// extension list and that lie in none of the places it leaves out.
//
// The extension is the text after the last "." of the name, compared whole and without regard
// to letter case (an entry written with its dot matches nothing; an empty entry matches names
// without one). Left out are paths holding one of seven fixed texts, compared with letter case
// ("RECYCLE" and "QQFILES" in the folder part only, "WeChat", "AppData", "programdata",
// "windows" and "~" anywhere), and on Linux hidden folders (a name beginning with ".", the trash
// folders of mounted volumes among them) and the desktop's trash below the watched folder.
//
// This is the one place where extensions and paths are judged: the watchers report every name.
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/DirectoryEvents.h"

namespace pv {

class PathRules {
 public:
  // Finds the desktop's trash (XDG_DATA_HOME, or the home folder's .local/share).
  PathRules();

  // The extension list: extensions without their dot, as loaded from ext.ini.
  void SetExtensions(std::vector<std::string> extensions);
  const std::vector<std::string>& Extensions() const { return extensions_; }
  // Whether the extension of `path` is on the list.
  bool ExtensionListed(const std::string& path) const;
  // Whether the list holds one entry that a file name could end with.
  bool HasUsableExtension() const;

  // Whether a file arriving at `path`, reported by the watcher of `watchedDir` (empty: not
  // known, the whole path counts), is one to list: a listed extension, not left out.
  bool Lists(const std::string& path, const std::string& watchedDir) const;
  // Whether `path` (whose folder part is `folder`) lies in a place left out. The fixed texts are
  // looked for in the whole path; hidden folders and the trash only below the watched folder (a
  // user may choose to watch a folder inside a hidden one).
  bool LeftOut(const std::string& path, const std::string& folder, const std::string& watchedDir) const;
  // The folders below watchedDir that are left out as a whole (on Linux hidden folders and the
  // trash), handed to its watcher so that they are not watched at all; null where there are none.
  FolderFilter LeftOutFolders(const std::string& watchedDir) const;

 private:
  std::vector<std::string> extensions_;
  std::unordered_set<std::string> upperCased_;
  std::string trashPrefix_;  // the desktop's trash folder with a trailing "/"
};

// The user's home folder ("c:\" on Windows, where it stands for a missing folder list).
std::string UserHomeFolder();

}  // namespace pv
