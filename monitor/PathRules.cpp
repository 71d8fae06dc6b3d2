// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/PathRules.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <string_view>
#include <utility>

#include "monitor/PathParts.h"
#include "platform/CodePage.h"

namespace pv {
namespace {

constexpr char kDelim = kPathDelimiter;

// Path texts that leave a change out, and whether each is searched in the folder part only.
struct FixedText {
  const char* text;
  bool folderOnly;
};
constexpr FixedText kFixedTexts[] = {
    {"RECYCLE", true},      {"QQFILES", true},  {"WeChat", false}, {"AppData", false},
    {"programdata", false}, {"windows", false}, {"~", false},
};

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

#ifndef _WIN32
// A folder component that marks a hidden folder or a trash folder of a mounted volume.
bool HiddenComponent(std::string_view name) { return name.size() > 1 && name[0] == '.' && name != ".."; }

// Whether a path (relative, or the part of one from `from` on) holds a hidden folder component.
bool HasHiddenComponent(std::string_view path, std::size_t from = 0) {
  std::size_t start = from;
  while (start < path.size()) {
    std::size_t end = path.find(kDelim, start);
    if (end == std::string::npos) end = path.size();
    if (HiddenComponent(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}
#endif

}  // namespace

std::string UserHomeFolder() {
#ifdef _WIN32
  return "c:\\";
#else
  std::string home = EnvOrEmpty("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
#endif
}

PathRules::PathRules() {
  std::string dataHome = EnvOrEmpty("XDG_DATA_HOME");
  if (dataHome.empty() || dataHome[0] != kDelim) {
    std::string home = UserHomeFolder();
    dataHome = home + (home.empty() || home.back() != kDelim ? "/" : "") + ".local/share";
  }
  while (dataHome.size() > 1 && dataHome.back() == kDelim) dataHome.pop_back();
  trashPrefix_ = dataHome + "/Trash/";
}

void PathRules::SetExtensions(std::vector<std::string> extensions) {
  extensions_ = std::move(extensions);
  upperCased_.clear();
  for (const auto& e : extensions_) upperCased_.insert(UpperCase(e));
}

bool PathRules::ExtensionListed(const std::string& path) const {
  return upperCased_.count(UpperCase(FileExtension(path))) != 0;
}

bool PathRules::HasUsableExtension() const {
  // An extension is the text after the last "." of a name: it holds no "." and no delimiter, and
  // is more than blanks and control characters.
  for (const auto& e : extensions_) {
    if (e.find_first_of("./\\") != std::string::npos) continue;
    for (unsigned char c : e)
      if (c > ' ') return true;
  }
  return false;
}

bool PathRules::Lists(const std::string& path, const std::string& watchedDir) const {
  return !path.empty() && ExtensionListed(path) && !LeftOut(path, FolderPart(path), watchedDir);
}

bool PathRules::LeftOut(const std::string& path, const std::string& folder,
                        const std::string& watchedDir) const {
  for (const auto& f : kFixedTexts) {
    const std::string& where = f.folderOnly ? folder : path;
    if (where.find(f.text) != std::string::npos) return true;
  }
#ifdef _WIN32
  (void)watchedDir;
  return false;
#else
  // Hidden folders (their names begin with "."), which include the trash folders of mounted
  // volumes (.Trash, .Trash-UID), and the user's own trash wherever XDG_DATA_HOME puts it; only
  // below the watched folder.
  const std::string root = WithDelimiter(watchedDir);
  const std::size_t from = !root.empty() && folder.compare(0, root.size(), root) == 0 ? root.size() : 0;
  if (HasHiddenComponent(folder, from)) return true;
  return trashPrefix_.size() > from && folder.compare(0, trashPrefix_.size(), trashPrefix_) == 0;
#endif
}

FolderFilter PathRules::LeftOutFolders(const std::string& watchedDir) const {
#ifdef _WIN32
  (void)watchedDir;
  return nullptr;
#else
  // Hidden folders and the trash below the watched folder; not the watched folder's own path.
  return [root = WithDelimiter(watchedDir), trash = trashPrefix_](std::string_view rel) {
    if (HasHiddenComponent(rel)) return false;
    const bool isTrash = root.size() + rel.size() + 1 == trash.size() &&
                         trash.compare(0, root.size(), root) == 0 &&
                         trash.compare(root.size(), rel.size(), rel) == 0;
    return !isTrash;
  };
#endif
}

}  // namespace pv
