#include "quick/QuickTools.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>

#include "config/Public.h"
#include "platform/Dialogs.h"

namespace pv {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG) return false;
#ifdef _WIN32
  return true;
#else
  return access(path.c_str(), X_OK) == 0;
#endif
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string BaiduSearchUrl(std::string_view text) {
  return std::string(web::kBaiduSearch) + PercentEncode(text);
}
std::string GoogleSearchUrl(std::string_view text) {
  return std::string(web::kGoogleSearch) + PercentEncode(text);
}
std::string TranslationUrl(std::string_view text) {
  return std::string(web::kTranslation) + PercentEncode(text);
}
std::string HelpUrl() { return std::string(web::kMakerSite) + std::string(web::kHelpPage); }
std::string DownloadUrl() { return std::string(web::kMakerSite) + std::string(web::kDownloadPage); }

StartRequest EverythingRequest(const std::string& folder, const std::string& text) {
  StartRequest req;
  req.program = folder;
  if (req.program.empty() || req.program.back() != '/') req.program += '/';
  req.program += kEverythingProgram;
  req.params = {"-s", text};
  return req;
}

std::optional<std::string> FindCalculator(const std::string& pathList) {
  std::vector<std::string> dirs;
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = pathList.find(kPathListSeparator, start);
    std::string dir = pathList.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (!dir.empty()) dirs.push_back(dir);
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  for (const auto& name : CalculatorPrograms())
    for (const auto& dir : dirs) {
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
  return std::nullopt;
}

TQuickTools::TQuickTools(TextSource currentText, Shell& shell)
    : currentText_(std::move(currentText)), shell_(shell) {}

void TQuickTools::OpenUrl(const std::string& url) { shell_.open(OpenRequest{url, {}}); }

void TQuickTools::btnBaiduClick() { OpenUrl(BaiduSearchUrl(CurrentText())); }
void TQuickTools::btnGoogleClick() { OpenUrl(GoogleSearchUrl(CurrentText())); }
void TQuickTools::btnTranslationClick() { OpenUrl(TranslationUrl(CurrentText())); }
void TQuickTools::btnHelpClick() { OpenUrl(HelpUrl()); }
void TQuickTools::mnuUpdateClick() { OpenUrl(DownloadUrl()); }
// The menu's 帮助 leads to the download page, like 软件更新.
void TQuickTools::mnuHelpClick() { OpenUrl(DownloadUrl()); }

void TQuickTools::btnEverythingClick() {
  const std::string text = CurrentText();
  const std::string folder = ReadINI(GlobalAppPath() + "sys.ini", "system", "everything");
  if (folder.empty()) {
    dialogs().Message(kMsgEverythingNoFolder);
    return;
  }
  const int result = shell_.start(EverythingRequest(folder, text));
  if (result == kShellFileNotFound)
    dialogs().Message(kMsgEverythingNoFile);
  else if (result == kShellPathNotFound)
    dialogs().Message(kMsgEverythingNoPath);
}

void TQuickTools::btnCalculatorClick() {
  const char* path = std::getenv("PATH");
  std::optional<std::string> program = FindCalculator(path ? path : "");
  if (!program) return;
  // Started by its full path: exactly the program found here, whatever else the PATH holds.
  shell_.start(StartRequest{*program, {}, {}});
}

}  // namespace pv
