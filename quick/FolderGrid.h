// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The quick-access folder grid without its widgets: 18 buttons, each bound to a folder under a
// short name or unbound, kept in folder.ini of the application folder.
//
// folder.ini holds section "folder" with keys "0" to "17"; a value is short name + "#" + folder
// ("文档#/home/me/docs"). An empty or missing value means unbound. The widgets (quick/ui) show
// what this model holds and forward pointer, click and menu events to it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace pv {

inline constexpr int kFolderButtonCount = 18;
inline constexpr const char* kFolderIniName = "folder.ini";
// Section name used when reading and when unbinding; binding writes it as "Folder". Profile
// section names are compared without regard to case, so both name the same section.
inline constexpr const char* kFolderSection = "folder";
inline constexpr const char* kFolderSectionOnBind = "Folder";

inline constexpr const char* kMsgUnbindFirst = "请先删除此按钮的关联！";

struct FolderBinding {
  std::string shortName;
  std::string folder;
  bool operator==(const FolderBinding&) const = default;
};

// Splits a folder.ini value at its first "#": the short name before it, the folder after it
// (later "#" belong to the folder). A value without "#" is all folder, with an empty short name.
FolderBinding SplitFolderValue(const std::string& value);
std::string JoinFolderValue(const FolderBinding& binding);

// "添加按钮" followed by index + 1: the caption of an unbound button.
std::string UnboundCaption(int index);

// Why a binding typed into the add dialog cannot be saved, or nullopt when it can.
std::optional<std::string> CheckNewBinding(const std::string& shortName, const std::string& folder);

struct FolderButton {
  std::string caption;
  // The folder. A button is bound exactly when this is non-empty; it is also its tooltip.
  std::string hint;
  // Shows the picture of a bound button (set for every non-empty value, even "name#").
  bool folderPicture = false;
  bool bound() const { return !hint.empty(); }
};

class FolderGrid {
 public:
  // Asked by "增加" for the new binding; nullopt when the user cancels.
  using AskBinding = std::function<std::optional<FolderBinding>()>;

  explicit FolderGrid(Shell& shell = platformShell());

  // Builds the 18 buttons from folder.ini, one read per button. Called once.
  void LoadButtons();

  int Count() const { return static_cast<int>(buttons_.size()); }
  const FolderButton& Button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
  // The button the pointer entered last (the one the menu and a click act on); 0 at start.
  int SelectedButton() const { return selected_; }

  // The pointer entered button `index` (or the button was clicked): it becomes the selected one.
  void Select(int index);
  // Opens the selected button's folder (the folder-as-directory form of shell open). An unbound
  // button makes the same call with an empty folder; the result is not examined.
  void OpenSelected();
  // "增加": refused on a bound button; otherwise asks for a binding, writes it to folder.ini, then
  // shows it on the button. Returns true when the button was bound.
  bool BindSelected(const AskBinding& ask);
  // "删除": resets the button first, then writes an empty value to folder.ini.
  void UnbindSelected();

  // The pair the add dialog hands over and the bind command reads; the build leaves the parts of
  // the last bound button here.
  std::string lastShortName;
  std::string lastFolder;

 private:
  std::string IniFile() const;
  bool ValidSelection() const { return selected_ >= 0 && selected_ < Count(); }

  Shell& shell_;
  std::vector<FolderButton> buttons_;
  int selected_ = 0;
};

}  // namespace pv
