// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The quick tools: one-click commands on the current text (the last text taken from the
// clipboard) and the help and download pages. Each builds a target and hands it to shell open;
// only the Everything search looks at the result.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Shell.h"

namespace pv {

// Every address the program opens, in one place. The current text is appended percent-encoded.
namespace web {
inline constexpr std::string_view kBaiduSearch = "https://www.baidu.com/s?wd=";
inline constexpr std::string_view kGoogleSearch = "https://www.google.com/search?q=";
inline constexpr std::string_view kTranslation = "https://fanyi.baidu.com/#en/zh/";
// The maker's site: its help page and its download page.
inline constexpr std::string_view kMakerSite = "https://parvanel.example.org";
inline constexpr std::string_view kHelpPage = "/parvanel.html";
inline constexpr std::string_view kDownloadPage = "/download.html";
}  // namespace web

// Desktop calculators of Linux, the first one found on the PATH is started.
inline const std::vector<std::string>& CalculatorPrograms() {
  static const std::vector<std::string> names = {"gnome-calculator", "kcalc",         "galculator",
                                                 "mate-calc",        "qalculate-gtk", "xcalc"};
  return names;
}

// The file name of the search program inside the folder chosen in the settings, on Linux
// ("everything.exe" on Windows).
inline constexpr const char* kEverythingProgram = "everything";

inline constexpr const char* kMsgEverythingNoFolder = "EVERYTHING软件路径不存在，请在设置界面设置路径！";
inline constexpr const char* kMsgEverythingNoFile =
    "无效文件：\r\n无法打开EVERYTHING软， 请确认EVERYTHING软件的位置是否正确！";
inline constexpr const char* kMsgEverythingNoPath =
    "无效路径：无法找到EVERYTHING软件的所在路径， 请确认EVERYTHING软件的位置是否正确！";

// Percent-encodes every byte of `text` except the unreserved characters A-Z a-z 0-9 - . _ ~, so
// the text stays one query value or one fragment ("C#" -> "C%23", "a b" -> "a%20b"); UTF-8 text
// gives the UTF-8 percent form ("中" -> "%E4%B8%AD").
std::string PercentEncode(std::string_view text);

std::string BaiduSearchUrl(std::string_view text);
std::string GoogleSearchUrl(std::string_view text);
std::string TranslationUrl(std::string_view text);
std::string HelpUrl();
std::string DownloadUrl();

// The request that starts the search program of `folder` with {"-s", text}: the text is one
// argument, whatever it holds. The program is the folder's "everything" on Linux, its
// "everything.exe" on Windows (quick/<system>/Programs.cpp).
StartRequest EverythingRequest(const std::string& folder, const std::string& text);

// Linux: the full path of the first calculator of CalculatorPrograms() present as an executable
// file in one of the folders of `pathList` (a PATH value); empty entries (the current folder) are
// not searched.
std::optional<std::string> FindCalculator(const std::string& pathList);

// How the calculator is started: on Linux the one FindCalculator finds on the PATH (nullopt when
// there is none), on Windows "calc.exe", which the shell finds.
std::optional<StartRequest> CalculatorRequest();

class QuickTools {
 public:
  using TextSource = std::function<std::string()>;

  explicit QuickTools(TextSource currentText, Shell& shell = platformShell());

  void SearchWeb();
  void SearchGoogle();
  void Translate();
  // Reads [system] everything of sys.ini at each click. No folder: a message and nothing started.
  // Result 2 and 3 of the start get their messages; any other result is silent.
  void SearchFiles();
  // Starts the calculator (CalculatorRequest); none found: nothing happens.
  void StartCalculator();
  void OpenHelpPage();
  void OpenUpdatePage();
  void OpenHelpMenuPage();

 private:
  std::string CurrentText() const { return currentText_ ? currentText_() : std::string(); }
  void OpenUrl(const std::string& url);

  TextSource currentText_;
  Shell& shell_;
};

}  // namespace pv
