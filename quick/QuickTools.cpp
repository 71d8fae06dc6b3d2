// SPDX-License-Identifier: GPL-3.0-or-later
#include "quick/QuickTools.h"

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "platform/Dialogs.h"

namespace pv {

namespace {

// Turns the current text or a fixed page into a web address or a program start and hands it to the
// shell. Search and translation text is percent-encoded before it joins an address, while the
// Everything search passes it unencoded as a program argument. The text is fetched from its source
// at each click, so nothing is cached between commands.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Worst case: every byte becomes three characters, so the string does not grow again.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Where char is signed, a byte such as 0xE4 would be negative and index outside kHex;
    // unsigned, it splits into 14 and 4, giving "%E4".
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
// The site has no trailing slash and the page starts with one, so they join directly.
std::string HelpUrl() { return std::string(web::kMakerSite) + std::string(web::kHelpPage); }
std::string DownloadUrl() { return std::string(web::kMakerSite) + std::string(web::kDownloadPage); }

QuickTools::QuickTools(TextSource currentText, Shell& shell)
    : currentText_(std::move(currentText)), shell_(shell) {}

void QuickTools::OpenUrl(const std::string& url) { shell_.open(OpenRequest{url, {}}); }

void QuickTools::SearchWeb() { OpenUrl(BaiduSearchUrl(CurrentText())); }
void QuickTools::SearchGoogle() { OpenUrl(GoogleSearchUrl(CurrentText())); }
void QuickTools::Translate() { OpenUrl(TranslationUrl(CurrentText())); }
void QuickTools::OpenHelpPage() { OpenUrl(HelpUrl()); }
void QuickTools::OpenUpdatePage() { OpenUrl(DownloadUrl()); }
// The menu's 帮助 leads to the download page, like 软件更新.
void QuickTools::OpenHelpMenuPage() { OpenUrl(DownloadUrl()); }

void QuickTools::SearchFiles() {
  const std::string text = CurrentText();
  const std::string folder = ReadIniValue(ApplicationFolder() + "sys.ini", "system", "everything");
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

void QuickTools::StartCalculator() {
  if (std::optional<StartRequest> calculator = CalculatorRequest()) shell_.start(*calculator);
}

}  // namespace pv
