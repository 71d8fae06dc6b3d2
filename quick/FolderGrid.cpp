// SPDX-License-Identifier: GPL-3.0-or-later
#include "quick/FolderGrid.h"

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "platform/Dialogs.h"

namespace pv {

namespace {
// Keeps a set of folder shortcuts in step with an ini file and opens them through the shell. The
// buttons must be built first: until then no selection is valid, and the click, bind and delete
// commands return at once. Pointer entry sets the selected index, and those commands act on it.
// Binding writes the file before the button changes, while deleting changes the button before the
// file.
constexpr const char* kMsgSaveNeedsBoth = "请输入简称和选择文件夹后再进行保存！";
constexpr const char* kMsgNoHashInShortName = "简称中不能包含“#”！";
constexpr const char* kMsgNoLineBreak = "简称和文件夹中不能包含换行符！";

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }
}  // namespace

FolderBinding SplitFolderValue(const std::string& value) {
  auto hash = value.find('#');
  if (hash == std::string::npos) return {"", value};
  return {value.substr(0, hash), value.substr(hash + 1)};
}

// Nothing is escaped, so SplitFolderValue restores the same pair only when the short name holds no
// "#"; the folder may hold some.
std::string JoinFolderValue(const FolderBinding& binding) { return binding.shortName + "#" + binding.folder; }

std::string UnboundCaption(int index) { return "添加按钮" + std::to_string(index + 1); }

// The tests run in order and the first failure gives the message: an empty short name is reported
// before a line break in the folder.
std::optional<std::string> CheckNewBinding(const std::string& shortName, const std::string& folder) {
  if (shortName.empty() || folder.empty()) return kMsgSaveNeedsBoth;
  // The first "#" of a stored value ends the short name, so one inside it would move the rest of
  // the short name into the folder at the next start.
  if (shortName.find('#') != std::string::npos) return kMsgNoHashInShortName;
  // A value is one line of folder.ini.
  if (HasLineBreak(shortName) || HasLineBreak(folder)) return kMsgNoLineBreak;
  return std::nullopt;
}

FolderGrid::FolderGrid(Shell& shell) : shell_(shell) {}

std::string FolderGrid::IniFile() const { return ApplicationFolder() + kFolderIniName; }

void FolderGrid::LoadButtons() {
  buttons_.clear();
  buttons_.reserve(kFolderButtonCount);
  for (int i = 0; i < kFolderButtonCount; ++i) {
    FolderButton b;
    std::string value = ReadIniValue(IniFile(), kFolderSection, std::to_string(i));
    if (!value.empty()) {
      FolderBinding parts = SplitFolderValue(value);
      lastShortName = parts.shortName;
      lastFolder = parts.folder;
      b.caption = parts.shortName;
      b.hint = parts.folder;
      b.folderPicture = true;
    } else {
      b.caption = UnboundCaption(i);
    }
    buttons_.push_back(std::move(b));
  }
}

void FolderGrid::Select(int index) { selected_ = index; }

void FolderGrid::OpenSelected() {
  if (!ValidSelection()) return;
  shell_.open(OpenRequest{"", buttons_[static_cast<std::size_t>(selected_)].hint});
}

bool FolderGrid::BindSelected(const AskBinding& ask) {
  if (!ValidSelection()) return false;
  const int index = selected_;
  if (buttons_[static_cast<std::size_t>(index)].bound()) {
    dialogs().Message(kMsgUnbindFirst);
    return false;
  }
  std::optional<FolderBinding> got = ask ? ask() : std::nullopt;
  if (!got) return false;
  lastShortName = got->shortName;
  lastFolder = got->folder;
  try {
    WriteIniValue(IniFile(), kFolderSectionOnBind, std::to_string(index),
                  JoinFolderValue({lastShortName, lastFolder}));
  } catch (const ConfigError& e) {
    dialogs().Error(e.what());
    return false;
  }
  FolderButton& b = buttons_[static_cast<std::size_t>(index)];
  b.folderPicture = true;
  b.caption = lastShortName;
  b.hint = lastFolder;
  return true;
}

void FolderGrid::UnbindSelected() {
  if (!ValidSelection()) return;
  const int index = selected_;
  FolderButton& b = buttons_[static_cast<std::size_t>(index)];
  // The same caption the build gives an unbound button, so it does not change at the next start.
  b.caption = UnboundCaption(index);
  b.hint.clear();
  b.folderPicture = false;
  try {
    WriteIniValue(IniFile(), kFolderSection, std::to_string(index), "");
  } catch (const ConfigError& e) {
    dialogs().Error(e.what());
  }
}

}  // namespace pv
