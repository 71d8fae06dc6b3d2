// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/SettingsFiles.h"

#include <algorithm>

#include "platform/Dialogs.h"
#ifndef _WIN32
#include "platform/Autostart.h"
#endif

namespace pv {
namespace {

// Words read failures for the user and routes problem texts either to the gathering in progress or
// to the error box. The first StartupProblems built registers itself in g_gathering, and
// ReportProblem and NoteProblem look at that pointer to decide where a text goes. A second object
// built meanwhile stays unregistered and gathers nothing. The pointer has no lock, so all of this
// belongs to one thread.
StartupProblems* g_gathering = nullptr;

std::string Reason(const ReadResult& r) {
  switch (r.fault) {
    case ReadFault::None:
      break;
    case ReadFault::Missing:
      return "文件不存在";
    case ReadFault::Denied:
      return "没有读取权限";
    case ReadFault::NotRegular:
      return "不是普通文件（是文件夹、管道、设备或套接字）";
    case ReadFault::TooLarge:
      return "文件大于 " + std::to_string(r.limit >> 20) + " MB，不是本程序的设置文件";
    case ReadFault::DanglingLink:
      return "链接指向的文件不存在";
    case ReadFault::LinkLoop:
      return "链接绕成了循环";
    case ReadFault::Failed:
      return r.system.empty() ? std::string("读取失败") : r.system;
  }
  return "读取失败";
}

}  // namespace

const std::vector<std::string>& SettingsFileNames() {
  static const std::vector<std::string> kNames = {"sys.ini", "folder.ini",  "ext.ini",
                                                  "dir.ini", "exclude.ini", "filelist.txt"};
  return kNames;
}

std::string ReadFailureText(const std::string& path, const ReadResult& result) {
  return "无法读取设置文件“" + path + "”：" + Reason(result);
}

StartupProblems::StartupProblems() {
  if (!g_gathering) g_gathering = this;
}

StartupProblems::~StartupProblems() {
  // Only the registered object clears the pointer, so destroying an unregistered one leaves the
  // running gathering in place.
  if (g_gathering == this) g_gathering = nullptr;
}

std::vector<std::string> StartupProblems::Finish() {
  // Unregistering comes before the move, so a later problem goes to the error box, not into a list
  // already handed over.
  if (g_gathering == this) g_gathering = nullptr;
  return std::move(texts_);
}

void StartupProblems::Add(const std::string& text) {
  // Only identical texts count as repeats: the same file failing for two different reasons gives
  // two entries.
  if (std::find(texts_.begin(), texts_.end(), text) == texts_.end()) texts_.push_back(text);
}

void ReportProblem(const std::string& text) {
  if (g_gathering) {
    g_gathering->Add(text);
  } else {
    dialogs().Error(text);
  }
}

void NoteProblem(const std::string& text) {
  if (g_gathering) g_gathering->Add(text);
}

void TellProblems(const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  std::string all;
  for (const auto& t : texts) all += (all.empty() ? "" : "\n") + t;
  dialogs().Error(all);
}

void CleanUpSettingsFolder(const std::string& appPath) {
  for (const auto& name : SettingsFileNames()) RemoveStaleTemporaryFiles(appPath + name);
#ifndef _WIN32
  RemoveStaleTemporaryFiles(autostart::EntryPath());
#endif
}

}  // namespace pv
