// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the bytes the tree picture holds for trees of 2,000 and 20,000 folders (one file each,
// 100 folders per parent). A driver run by hand under Wine, not a test:
//   wine64 pv_win32_picture_figures.exe
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/win32/Win32TreePicture.h"
#include "platform/win32/WinText.h"
#include "tests/win32/WinTestSupport.h"

int main() {
  using pv::wintest::TempDir;
  for (int folders : {2000, 20000}) {
    TempDir dir;
    for (int i = 0; i < folders; ++i) {
      const std::string parent = dir / ("group" + std::to_string(i / 100));
      if (i % 100 == 0) CreateDirectoryW(pv::win32::Widen(parent).c_str(), nullptr);
      const std::string folder = parent + "\\folder " + std::to_string(i);
      CreateDirectoryW(pv::win32::Widen(folder).c_str(), nullptr);
      pv::wintest::WriteFile(folder + "\\document " + std::to_string(i) + ".txt", "");
    }
    pv::Win32TreePicture picture(dir.path(), true, true, true);
    const auto start = std::chrono::steady_clock::now();
    picture.Build();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d folders (+%d parents), %d files: picture %zu bytes (%.1f per folder), read in %.0f ms\n",
                folders, folders / 100, folders, picture.Bytes(),
                static_cast<double>(picture.Bytes()) / (folders + folders / 100), ms);
  }
  return 0;
}
