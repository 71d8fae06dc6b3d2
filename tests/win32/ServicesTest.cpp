// SPDX-License-Identifier: GPL-3.0-or-later
// Registry autostart value, path types, stored names and the code page, on Windows calls.
#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/PathKind.h"
#include "platform/win32/Win32Services.h"
#include "platform/win32/WinText.h"
#include "tests/win32/WinTestSupport.h"

namespace pv {
namespace {

using wintest::TempDir;

// Puts the Run value back as it was before the test.
class RunValueGuard {
 public:
  RunValueGuard() : saved_(win32::RunValueData()) {}
  ~RunValueGuard() {
    if (saved_) {
      HKEY key;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, win32::kRunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        const std::wstring data = win32::Widen(*saved_);
        RegSetValueExW(key, win32::kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * 2));
        RegCloseKey(key);
      }
    } else {
      win32::SetRunValue(false, "");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(Win32Autostart, TheRunValueIsSetQueriedAndRemoved) {
  RunValueGuard guard;
  ASSERT_EQ(win32::SetRunValue(false, ""), "");
  EXPECT_FALSE(win32::RunValueExists());

  // The data is the folder given plus the fixed program name, whatever this executable is called,
  // quoted so that a folder with blanks cannot be taken for a shorter program path.
  ASSERT_EQ(win32::SetRunValue(true, "D:\\Tools\\"), "");
  EXPECT_TRUE(win32::RunValueExists());
  EXPECT_EQ(win32::RunValueData(), "\"D:\\Tools\\Parvanel.exe\"");

  // Any data counts as switched on.
  ASSERT_EQ(win32::SetRunValue(true, "C:\\程序 目录\\"), "");
  EXPECT_EQ(win32::RunValueData(), "\"C:\\程序 目录\\Parvanel.exe\"");
  EXPECT_TRUE(win32::RunValueExists());

  ASSERT_EQ(win32::SetRunValue(false, "ignored"), "");
  EXPECT_FALSE(win32::RunValueExists());
  EXPECT_EQ(win32::SetRunValue(false, ""), "") << "a second removal is silent";
  EXPECT_FALSE(win32::RunValueData());
}

TEST(Win32Autostart, TheValueIsAStringUnderTheCurrentUsersRunKey) {
  RunValueGuard guard;
  ASSERT_EQ(win32::SetRunValue(true, "C:\\x\\"), "");
  wchar_t data[64];
  DWORD size = sizeof data, type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Parvanel",
                         RRF_RT_ANY, &type, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(data), L"\"C:\\x\\Parvanel.exe\"");
}

TEST(Win32PathKind, DirectoriesFilesAndMissingPaths) {
  TempDir dir;
  wintest::WriteFile(dir / "f.txt", "x");
  wintest::MakeDirs(dir / "子目录");
  struct Case {
    std::string path;
    PathKind kind;
  } cases[] = {
      {"C:\\", PathKind::Folder},
      {dir.path(), PathKind::Folder},
      {dir.path() + "\\", PathKind::Folder},
      {dir / "子目录", PathKind::Folder},
      {dir / "f.txt", PathKind::File},
      {dir / "F.TXT", PathKind::File},  // names are compared without regard to case
      {dir / "missing.txt", PathKind::None},
      {dir / "missing\\f.txt", PathKind::None},
      {"", PathKind::None},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOfPath(c.path), c.kind) << c.path;
  DeleteFileW(win32::Widen(dir / "f.txt").c_str());
  EXPECT_EQ(KindOfPath(dir / "f.txt"), PathKind::None) << "a deleted file";
}

TEST(Win32StoredName, TheEntryIsSpelledAsStored) {
  TempDir dir;
  wintest::MakeDirs(dir / "Mixed Case");
  wintest::WriteFile(dir / "Mixed Case\\Report.PDF", "x");
  wintest::WriteFile(dir / "a very long file name.text", "x");
  EXPECT_EQ(win32::StoredName(dir / "mixed case"), "Mixed Case");
  EXPECT_EQ(win32::StoredName(dir / "MIXED CASE\\report.pdf"), "Report.PDF");
  EXPECT_EQ(win32::StoredName(dir / "missing"), std::nullopt);
  // A short (8.3) name, where the file system has one, gives the long name.
  wchar_t shortName[MAX_PATH];
  const std::wstring longPath = win32::Widen(dir / "a very long file name.text");
  if (GetShortPathNameW(longPath.c_str(), shortName, MAX_PATH) && std::wstring(shortName) != longPath) {
    EXPECT_EQ(win32::StoredName(win32::Narrow(shortName)), "a very long file name.text");
  }
}

// A portable copy keeps its settings beside itself; an installed one, or one in a folder the user
// cannot write to, in the user's own folder, which is made when it is chosen.
TEST(Win32SettingsFolder, PortableInstalledAndUnwritableCopies) {
  TempDir dir;
  wintest::MakeDirs(dir / "portable");
  wintest::MakeDirs(dir / "installed");
  wintest::WriteFile(dir / "installed\\uninstall.exe", "MZ");
  const std::string user = dir / "AppData\\Roaming\\Parvanel\\";
  struct Case {
    std::string exeFolder;
    bool beside;
  } cases[] = {
      {dir / "portable\\", true},
      {dir / "installed\\", false},
      // A read-only file system (Wine shows the host's /proc as Z:\proc; on Windows the path
      // does not exist at all): no file can be made there, not even by an administrator.
      {"Z:\\proc\\", false},
  };
  for (const auto& c : cases) {
    const std::string chosen = win32::ChooseSettingsFolder(c.exeFolder, user);
    EXPECT_EQ(chosen, c.beside ? c.exeFolder : user) << c.exeFolder;
    EXPECT_EQ(KindOfPath(user), c.beside ? PathKind::None : PathKind::Folder)
        << "the user's folder is made only when chosen";
    RemoveDirectoryW(win32::Widen(user).c_str());
  }
  // The probe file that tells a writable folder leaves nothing behind.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(win32::Widen(dir / "portable\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int entries = 0;
  do ++entries;
  while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(entries, 2) << "only . and ..";
}

class Win32CodePage : public ::testing::Test {
 protected:
  ~Win32CodePage() override { SetSystemCodePage(""); }
};

TEST_F(Win32CodePage, TheSystemsOwnIsTheAnsiCodePage) {
  SetSystemCodePage("");
  const UINT acp = GetACP();
  EXPECT_EQ(SystemCodePage(), acp == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(acp));
  EXPECT_EQ(SystemCodePageIsUtf8(), acp == CP_UTF8);
}

TEST_F(Win32CodePage, ConversionsOfAWesternAndAChineseCodePage) {
  struct Case {
    const char* codePage;
    std::string utf8;
    std::string bytes;
    bool lossy;
  } cases[] = {
      {"CP1252", "PDF\r\nTXT", "PDF\r\nTXT", false},
      {"CP1252", "café €", "caf\xE9 \x80", false},
      {"CP1252", "文件.txt", "??.txt", true},  // no best-fit look-alikes either
      {"windows-1252", "Ł", "?", true},
      {"GBK", "新建文件", "\xD0\xC2\xBD\xA8\xCE\xC4\xBC\xFE", false},
      {"CP936", "aกb", "a?b", true},                  // Thai is not in GBK
      {"CP936", std::string("x\xFFy"), "x?y", true},  // a byte that is not UTF-8
      {"UTF-8", "文件", "文件", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.utf8);
    SetSystemCodePage(c.codePage);
    bool lossy = !c.lossy;
    EXPECT_EQ(Utf8ToCodePage(c.utf8, &lossy), c.bytes);
    EXPECT_EQ(lossy, c.lossy);
    if (!c.lossy) {
      EXPECT_EQ(CodePageToUtf8(c.bytes), c.utf8);
    }
  }
  SetSystemCodePage("GBK");
  EXPECT_EQ(SystemCodePage(), "CP936");
  EXPECT_THROW(SetSystemCodePage("no-such-page"), std::invalid_argument);
  EXPECT_EQ(SystemCodePage(), "CP936") << "a refused name changes nothing";
}

TEST_F(Win32CodePage, UpperCasingFollowsTheSystem) {
  EXPECT_EQ(UpperCase("report.pdf"), "REPORT.PDF");
  EXPECT_EQ(UpperCase("éàü straße"), "ÉÀÜ STRAßE");  // per character: ß has no one-letter capital
  EXPECT_EQ(UpperCase("文件ä"), "文件Ä");
  EXPECT_EQ(UpperCase(std::string("a\xFF") + "b"), std::string("A\xFF") + "B");
}

// ---- whole-file reads and replacement ----

TEST(Win32Files, ReadsRefuseFoldersAndFilesOverTheLimit) {
  TempDir dir;
  wintest::MakeDirs(dir / "folder");
  wintest::WriteFile(dir / "small.ini", "12345");
  std::string out = "stale";
  EXPECT_EQ(ReadWholeFile(dir / "missing.ini", out).fault, ReadFault::Missing);
  EXPECT_EQ(ReadWholeFile(dir / "folder", out).fault, ReadFault::NotRegular);
  EXPECT_EQ(ReadWholeFile(dir / "small.ini", out, 4).fault, ReadFault::TooLarge);
  EXPECT_EQ(out, "");
  ASSERT_TRUE(ReadWholeFile(dir / "small.ini", out, 5).ok());
  EXPECT_EQ(out, "12345");
}

TEST(Win32Files, ReplacementRefusesReadOnlyFilesAndKeepsAttributes) {
  TempDir dir;
  const std::string ro = dir / "ext.ini";
  wintest::WriteFile(ro, "PDF\r\n");
  ASSERT_TRUE(SetFileAttributesW(win32::Widen(ro).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_THROW(WriteFileAtomically(ro, "TXT\r\n"), FileError);
  EXPECT_EQ(wintest::ReadFile(ro), "PDF\r\n");
  SetFileAttributesW(win32::Widen(ro).c_str(), FILE_ATTRIBUTE_NORMAL);

  const std::string hidden = dir / "dir.ini";
  wintest::WriteFile(hidden, "C:\\\r\n");
  ASSERT_TRUE(SetFileAttributesW(win32::Widen(hidden).c_str(), FILE_ATTRIBUTE_HIDDEN));
  WriteFileAtomically(hidden, "D:\\\r\n");
  EXPECT_EQ(wintest::ReadFile(hidden), "D:\\\r\n");
  EXPECT_TRUE(GetFileAttributesW(win32::Widen(hidden).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(win32::Widen(hidden).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32Files, StaleTemporaryFilesOfThisProcessAreRemoved) {
  TempDir dir;
  const std::string self = std::to_string(GetCurrentProcessId());
  wintest::WriteFile(dir / "filelist.txt", "kept\r\n");
  wintest::WriteFile(dir / ("~filelist.txt." + self + "-0-1.tmp"), "half");
  wintest::WriteFile(dir / "~filelist.txt.x-0-1.tmp", "not ours");
  wintest::WriteFile(dir / ("~ext.ini." + self + "-0-1.tmp"), "another file's");
  RemoveStaleTemporaryFiles(dir / "filelist.txt");
  EXPECT_FALSE(wintest::Exists(dir / ("~filelist.txt." + self + "-0-1.tmp")));
  EXPECT_TRUE(wintest::Exists(dir / "~filelist.txt.x-0-1.tmp"));
  EXPECT_TRUE(wintest::Exists(dir / ("~ext.ini." + self + "-0-1.tmp")));
  EXPECT_EQ(wintest::ReadFile(dir / "filelist.txt"), "kept\r\n");
}

}  // namespace
}  // namespace pv
