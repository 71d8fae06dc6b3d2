// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/SetupRules.h"

#include <cstdlib>
#include <utility>

#include "config/IniFile.h"
#include "config/SettingsFiles.h"
#include "platform/Autostart.h"
#include "platform/Dialogs.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace pv {

namespace {
constexpr const char* kSection = "system";
constexpr const char* kKeyEverything = "everything";
constexpr const char* kKeyHide = "hide";
// Added to a read error when an edit of that list is refused.
constexpr const char* kListLocked = "该列表未能读取，为免覆盖文件中的内容，本次修改未执行。";
}  // namespace

const std::vector<std::string>& SetupRules::DefaultExtensions() {
  static const std::vector<std::string> kList = {
      "PDF", "TXT",  "EML", "XLS",  "XLSX", "XLSM",   "DOC",    "DOCX", "RTF", "HTM",  "HTML",
      "JPG", "JPEG", "GIF", "PSD",  "BW",   "AI",     "CDR",    "COL",  "DWG", "DXB",  "DXF",
      "STP", "STEP", "IGS", "IGES", "PRT",  "SLDPRT", "SLDASM", "ASM",  "DRW", "ZIP",  "RAR",
      "PNG", "JAR",  "7Z",  "ISO",  "TAR",  "GZ",     "CAB",    "RAW",  "BMP", "EXIF", "UFO"};
  return kList;
}

std::string SetupRules::DefaultWatchedFolder() {
#ifdef _WIN32
  return "C:\\";
#else
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // No HOME in the environment: ask the user database.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return found->pw_dir;
  return "/";
#endif
}

std::string SetupRules::DefaultFolderTip(const std::string& folder) {
  return "系统无监听驱动器，已为您自动添加默认驱动器 " + folder + "!";
}

SetupRules::SetupRules(std::string appPath, std::string programFolder)
    : appPath_(std::move(appPath)), programFolder_(std::move(programFolder)) {
  ext_.file = appPath_ + kExtIni;
  drive_.file = appPath_ + kDirIni;
  exclude_.file = appPath_ + kExcludeIni;
}

void SetupRules::ReadSettings() {
  const std::string sys = appPath_ + kSysIni;
  // 1. No notice yet.
  notice_.clear();
  // 2. The Everything folder.
  everythingFolder_ = ReadIniValue(sys, kSection, kKeyEverything);
  // 3. Start hidden: ticking the box runs its click handler, which writes "true" back.
  if (ReadIniValue(sys, kSection, kKeyHide) == "true") SetStartHidden(true);
  // 4.
  if (everythingFolder_.empty()) notice_ = kNoEverythingTip;
  // 5. The extension list, or the default list written on a first start.
  // A first start that cannot write its default files (a folder this user may not write to, a
  // full disk) says so once, naming the folder and the files; the defaults still hold for this run.
  std::vector<std::string> notMade;
  auto makeDefault = [&](ListFile& lf, const char* name) {
    try {
      lf.list.SaveToFile(lf.file);
    } catch (const ConfigError&) {
      notMade.push_back(name);
    }
  };
  if (FileExists(ext_.file)) {
    Load(ext_);
  } else {
    notice_ = kDefaultExtTip;
    ext_.list.items = DefaultExtensions();
    makeDefault(ext_, kExtIni);
  }
  // 6. The watched folders, or the default folder.
  if (FileExists(drive_.file)) {
    Load(drive_);
  } else {
    const std::string folder = DefaultWatchedFolder();
    notice_ = DefaultFolderTip(folder);
    drive_.list.items = {folder};
    makeDefault(drive_, kDirIni);
  }
  if (!notMade.empty()) ReportProblem(DefaultFilesNotMadeText(appPath_, notMade));
  // 7. The exclusion list stays empty without its file.
  if (FileExists(exclude_.file)) Load(exclude_);
  // 8. Autostart: while it is on, each start points the entry at the program that runs.
  autoStart_ = AutostartEnabled();
  if (autoStart_) SetAutoStart(true);
}

std::string SetupRules::DefaultFilesNotMadeText(const std::string& folder,
                                                const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : "、") + name;
  return "未能创建设置文件 " + list + "：文件夹“" + folder +
         "”无法写入。本次运行使用默认设置，但设置不会被保存。";
}

void SetupRules::AddExtension() {
  if (!Editable(ext_)) return;
  auto text = dialogs().Input(kAddExtCaption, kAddExtPrompt, "");
  if (!text || text->empty()) return;
  auto& items = ext_.list.items;
  items.insert(items.begin(), *text);
  Save(ext_);
}

void SetupRules::DeleteExtension(int selected) { DeleteSelected(ext_, selected); }

void SetupRules::AddWatchedFolder() {
  if (!Editable(drive_)) return;
  auto text = dialogs().Input(kAddFolderCaption, kAddFolderPrompt, "");
  if (!text || text->empty()) return;
  drive_.list.items.push_back(*text);
  Save(drive_);
}

void SetupRules::DeleteWatchedFolder(int selected) { DeleteSelected(drive_, selected); }

void SetupRules::DeleteExcludedFolder(int selected) { DeleteSelected(exclude_, selected); }

void SetupRules::ChooseEverythingFolder() {
  auto folder = dialogs().ChooseFolder(kChooseFolderTitle);
  // Cancel leaves the stored folder as it was.
  if (!folder || folder->empty()) return;
  everythingFolder_ = *folder;
  try {
    WriteIniValue(appPath_ + kSysIni, kSection, kKeyEverything, everythingFolder_);
  } catch (const ConfigError& e) {
    ReportProblem(e.what());
  }
}

void SetupRules::SetAutoStart(bool checked) {
  autoStart_ = checked;
  try {
    SetAutostart(checked, programFolder_);
  } catch (const ConfigError& e) {
    ReportProblem(e.what());
  }
}

void SetupRules::SetStartHidden(bool checked) {
  startHidden_ = checked;
  try {
    WriteIniValue(appPath_ + kSysIni, kSection, kKeyHide, checked ? "true" : "false");
  } catch (const ConfigError& e) {
    ReportProblem(e.what());
  }
}

void SetupRules::Load(ListFile& lf) {
  try {
    lf.list.LoadFromFile(lf.file);
    lf.readError.reset();
  } catch (const ConfigError& e) {
    // The main window and the monitor read ext.ini and dir.ini at start-up too: the failure is
    // told once among the start-up problems.
    lf.list.items.clear();
    lf.readError = e.what();
    ReportProblem(e.what());
  }
}

void SetupRules::Save(const ListFile& lf) {
  try {
    lf.list.SaveToFile(lf.file);
  } catch (const ConfigError& e) {
    ReportProblem(e.what());
  }
}

bool SetupRules::Editable(const ListFile& lf) {
  if (!lf.readError) return true;
  dialogs().Error(*lf.readError + "\n" + kListLocked);
  return false;
}

void SetupRules::DeleteSelected(ListFile& lf, int selected) {
  if (!Editable(lf)) return;
  auto& items = lf.list.items;
  // Without a selection nothing is deleted, but the file is still rewritten from the list.
  if (selected >= 0 && static_cast<std::size_t>(selected) < items.size())
    items.erase(items.begin() + selected);
  Save(lf);
}

}  // namespace pv
