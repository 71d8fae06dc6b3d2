// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings dialog without its widgets: the extension, watched-folder and exclusion lists, the
// Everything folder, autostart and start-hidden, and what each user action writes.
//
// The Qt dialog (config/ui/SettingsDialog.h) shows this state and forwards its clicks here. Every
// change is written at once, the whole list at a time; boxes (input, folder chooser, errors) go
// through pv::dialogs(). A write that fails is reported (ReportProblem: at once, or with the
// start-up problems while the program starts) and the shown state keeps the change, so nothing
// the user typed is lost from view.
#include <optional>
#include <string>
#include <vector>

#include "config/AppFolder.h"
#include "config/LineList.h"

namespace pv {

class SetupRules {
 public:
  // Texts of the dialog.
  static constexpr const char* kNoEverythingTip = "请选择EVERYTHING软件所在目录！";
  static constexpr const char* kDefaultExtTip = "系统无扩展名筛选列表，已为您自动添加默认列表!";
  static constexpr const char* kAddExtCaption = "添加扩展名";
  static constexpr const char* kAddExtPrompt = "输入正确的扩展名！";
  static constexpr const char* kAddFolderCaption = "添加磁盘分区";
  static constexpr const char* kAddFolderPrompt = "输入正确磁盘分区，如“D:\\” .";
  static constexpr const char* kChooseFolderTitle = "Select a directory";

  // File names inside the application folder.
  static constexpr const char* kSysIni = "sys.ini";
  static constexpr const char* kExtIni = "ext.ini";
  static constexpr const char* kDirIni = "dir.ini";
  static constexpr const char* kExcludeIni = "exclude.ini";

  // The 44 extensions a first start writes to ext.ini, in this order.
  static const std::vector<std::string>& DefaultExtensions();
  // The folder a first start writes to dir.ini: the user's home folder (C:\ on Windows).
  static std::string DefaultWatchedFolder();
  // The notice shown when dir.ini was missing and `folder` was written in its place.
  static std::string DefaultFolderTip(const std::string& folder);
  // The start-up problem told when a first start could not write its default files `names`
  // (ext.ini, dir.ini) into the settings folder `folder`.
  static std::string DefaultFilesNotMadeText(const std::string& folder,
                                             const std::vector<std::string>& names);

  // appPath: the application folder with its trailing delimiter (ApplicationFolder()), where the
  // files are. programFolder: the folder of the executable that autostart starts (with its
  // trailing delimiter); the settings may live elsewhere (SettingsFolder()).
  explicit SetupRules(std::string appPath, std::string programFolder = ExecutableFolder());

  // The creation steps: fills every list from its file, writes the default ext.ini and dir.ini
  // when they are missing, and re-points autostart at the program folder while it is on. A step
  // whose write fails is reported and the later steps still run. A list file that is there but
  // cannot be read is reported (ReportProblem: once, among the start-up problems) and left as it
  // is: its list stays empty and refuses edits.
  void ReadSettings();

  // "新增" under the extensions: input box; a non-empty answer goes to the top of the list.
  void AddExtension();
  // "删除" under the extensions: deletes entry `selected` (-1: none), then writes the list.
  void DeleteExtension(int selected);
  // "新增" under the watched folders: input box; a non-empty answer goes to the bottom.
  void AddWatchedFolder();
  void DeleteWatchedFolder(int selected);
  void DeleteExcludedFolder(int selected);
  // "...": folder chooser; a chosen folder is shown and stored, Cancel keeps the stored one.
  void ChooseEverythingFolder();
  // The two check boxes, clicked by the user or ticked from code.
  void SetAutoStart(bool checked);
  void SetStartHidden(bool checked);

  const std::vector<std::string>& Extensions() const { return ext_.list.items; }
  const std::vector<std::string>& WatchedFolders() const { return drive_.list.items; }
  const std::vector<std::string>& ExcludedFolders() const { return exclude_.list.items; }
  const std::string& EverythingFolder() const { return everythingFolder_; }
  const std::string& Notice() const { return notice_; }
  bool AutoStart() const { return autoStart_; }
  bool StartHidden() const { return startHidden_; }
  const std::string& appPath() const { return appPath_; }
  const std::string& programFolder() const { return programFolder_; }

 private:
  // One list box with the file that mirrors it.
  struct ListFile {
    std::string file;  // full path
    LineList list;
    // Set when the file exists but could not be read: the list then refuses edits, so that a
    // later save cannot overwrite entries the user never saw.
    std::optional<std::string> readError;
  };

  void Load(ListFile& lf);
  void Save(const ListFile& lf);
  bool Editable(const ListFile& lf);
  void DeleteSelected(ListFile& lf, int selected);

  std::string appPath_;
  std::string programFolder_;
  ListFile ext_, drive_, exclude_;
  std::string everythingFolder_;
  std::string notice_;
  bool autoStart_ = false;
  bool startHidden_ = false;
};

}  // namespace pv
