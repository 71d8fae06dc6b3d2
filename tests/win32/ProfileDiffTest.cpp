// SPDX-License-Identifier: GPL-3.0-or-later
// Our profile reader against the system's GetPrivateProfileStringW on the same files.
//
// Known differences between Windows and Wine are marked where a case depends on them; the
// table holds only cases on which our reader must agree with the function it stands in for.
#include <gtest/gtest.h>

#include "config/IniFile.h"
#include "platform/win32/WinText.h"
#include "tests/win32/WinTestSupport.h"

namespace pv {
namespace {

using wintest::TempDir;

std::string SystemRead(const std::string& file, const std::string& section, const std::string& key) {
  std::wstring buffer(2048, L'\0');
  const DWORD n = GetPrivateProfileStringW(win32::Widen(section).c_str(), win32::Widen(key).c_str(), L"",
                                           buffer.data(), 2048, win32::Widen(file).c_str());
  return win32::Narrow(std::wstring_view(buffer.data(), n));
}

struct Query {
  std::string section, key;
};

struct Case {
  const char* what;
  std::string bytes;
  std::vector<Query> queries;
};

std::string Utf16Le(const std::wstring& text) {
  std::string out = "\xFF\xFE";
  for (wchar_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
  }
  return out;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"plain",
       "[system]\r\nhide=true\r\nshowwindow=false\r\n",
       {{"system", "hide"}, {"system", "showwindow"}, {"system", "everything"}, {"other", "hide"}}},
      {"names in other letter case",
       "[System]\r\nHide=true\r\n[FOLDER]\r\n0=Docs#D:\\Docs\r\n",
       {{"SYSTEM", "hIDE"}, {"folder", "0"}, {"Folder", "1"}}},
      {"blanks and tabs around names and =",
       "  [ system ]  \r\n  hide  =  true  \r\n\tk\t=\tv w\t\r\n",
       {{"system", "hide"}, {"system", "k"}, {" system ", "hide"}}},
      {"double and single quotes",
       "[s]\r\na=\"quoted value\"\r\nb='single'\r\nc=\"open\r\nd=\"a\" b\"\r\ne=\"\"\r\n",
       {{"s", "a"}, {"s", "b"}, {"s", "c"}, {"s", "d"}, {"s", "e"}}},
      // The system has no comment lines: ";k=x" is the key ";k". A plain k is another key.
      {"comments",
       "; top\r\n[s]\r\n;k=commented\r\nk=v ; kept\r\n; j=no\r\n",
       {{"s", "k"}, {"s", ";k"}, {"s", "j"}, {"s", "; j"}}},
      {"duplicate keys", "[s]\r\nk=first\r\nk=second\r\nK=third\r\n", {{"s", "k"}}},
      {"empty values", "[s]\r\nk=\r\nj=   \r\nnoequals\r\n", {{"s", "k"}, {"s", "j"}, {"s", "noequals"}}},
      {"no final line break", "[s]\r\nk=last", {{"s", "k"}}},
      {"LF and lone CR breaks", "[s]\nk=v\n[t]\rj=w\r", {{"s", "k"}, {"t", "j"}}},
      // Wine also answers a query of the section "" with the keys before the first section; the
      // program never asks for that section, and our reader gives "" there.
      {"blank lines and a key before any section",
       "top=1\r\n\r\n[s]\r\n\r\nk=v\r\n\r\n",
       {{"s", "k"}, {"s", "top"}}},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[s]\r\nk=新建文件\r\n", {{"s", "k"}}},
      {"UTF-16 byte-order mark",
       Utf16Le(L"[s]\r\nk=\x65B0\x5EFA\r\n[\x6587\x4EF6]\r\n\x540D=\x503C\r\n"),
       {{"s", "k"}, {"文件", "名"}}},
      {"text after a section's bracket", "[s] trailing\r\nk=v\r\n", {{"s", "k"}}},
      {"equals signs in the value", "[s]\r\nurl=https://x.test/?a=1&b=2\r\n", {{"s", "url"}}},
      {"a value of 2047 characters", "[s]\r\nk=" + std::string(2047, 'x') + "\r\n", {{"s", "k"}}},
  };
  return cases;
}

TEST(Win32ProfileDifferential, OurReaderGivesWhatTheSystemGives) {
  TempDir dir;
  int n = 0;
  for (const auto& c : Cases()) {
    const std::string file = dir / ("case" + std::to_string(n++) + ".ini");
    wintest::WriteFile(file, c.bytes);
    for (const auto& q : c.queries) {
      SCOPED_TRACE(std::string(c.what) + ": [" + q.section + "] " + q.key);
      EXPECT_EQ(ReadIniValue(file, q.section, q.key), SystemRead(file, q.section, q.key));
    }
  }
}

TEST(Win32ProfileDifferential, MissingFilesSectionsAndKeysReadEmptyAndCreateNothing) {
  TempDir dir;
  const std::string file = dir / "sys.ini";
  EXPECT_EQ(ReadIniValue(file, "system", "hide"), "");
  EXPECT_EQ(SystemRead(file, "system", "hide"), "");
  EXPECT_FALSE(wintest::Exists(file));
}

// What we write, the system reads back, and the other way round.
TEST(Win32ProfileDifferential, WritesAreReadTheSameWayByBoth) {
  TempDir dir;
  const std::string ours = dir / "ours.ini";
  WriteIniValue(ours, "system", "everything", "C:\\Program Files\\Search");
  WriteIniValue(ours, "System", "hide", "true");
  WriteIniValue(ours, "folder", "0", "");
  EXPECT_EQ(SystemRead(ours, "system", "everything"), "C:\\Program Files\\Search");
  EXPECT_EQ(SystemRead(ours, "system", "hide"), "true");
  EXPECT_EQ(SystemRead(ours, "folder", "0"), "");
  EXPECT_EQ(wintest::ReadFile(ours).find("[System]"), std::string::npos)
      << "one section, named as first written";

  const std::string theirs = dir / "theirs.ini";
  ASSERT_TRUE(WritePrivateProfileStringW(L"system", L"hide", L"false", win32::Widen(theirs).c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"folder", L"3", L"Docs#D:\\Docs", win32::Widen(theirs).c_str()));
  EXPECT_EQ(ReadIniValue(theirs, "SYSTEM", "HIDE"), "false");
  EXPECT_EQ(ReadIniValue(theirs, "folder", "3"), "Docs#D:\\Docs");
}

TEST(Win32ProfileDifferential, AFailedWriteNamesTheFile) {
  TempDir dir;
  const std::string file = dir / "missing folder\\sys.ini";
  try {
    WriteIniValue(file, "system", "hide", "true");
    FAIL() << "no error";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + file);
  }
}

// A profile the user made read-only is left as it is, as the system's own write function leaves
// it on Windows (Wine run by root writes it all the same, so the two are not compared here).
TEST(Win32ProfileDifferential, AReadOnlyFileIsNotWritten) {
  TempDir dir;
  const std::string file = dir / "sys.ini";
  wintest::WriteFile(file, "[system]\r\nhide=false\r\n");
  ASSERT_TRUE(SetFileAttributesW(win32::Widen(file).c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    WriteIniValue(file, "system", "hide", "true");
    ADD_FAILURE() << "no error";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + file);
  }
  EXPECT_EQ(wintest::ReadFile(file), "[system]\r\nhide=false\r\n");
  EXPECT_EQ(GetFileAttributesW(win32::Widen(file).c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  SetFileAttributesW(win32::Widen(file).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace pv
