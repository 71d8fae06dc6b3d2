// SPDX-License-Identifier: GPL-3.0-or-later
// What stands at a path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/PathKind.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(PathKind, OfPathsTable) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  WriteFile(dir / "deleted", "x");
  unlink((dir / "deleted").c_str());
  ASSERT_EQ(symlink(dir.path().c_str(), (dir / "to-dir").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nothing").c_str(), (dir / "dangling").c_str()), 0);
  const std::pair<std::string, PathKind> cases[] = {
      {"", PathKind::None},
      {"/", PathKind::Folder},
      {dir.path(), PathKind::Folder},
      {dir.path() + "/", PathKind::Folder},
      {dir / "file", PathKind::File},
      {"/dev/null", PathKind::File},
      {dir / "deleted", PathKind::None},
      {dir / "to-dir", PathKind::Folder},
      {dir / "dangling", PathKind::None},
      {dir / "file/below", PathKind::None},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(KindOfPath(path), kind) << path;
}

}  // namespace
}  // namespace pv
