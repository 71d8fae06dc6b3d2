// SPDX-License-Identifier: GPL-3.0-or-later
// main() of the GUI test binaries: a private Xvfb first, then the QApplication, then the tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace {
pv::test::XServer* g_server = nullptr;
}

namespace pv::test {
XServer& CurrentXServer() { return *g_server; }
}  // namespace pv::test

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strstr(argv[i], "gtest_list_tests")) listing = true;
  testing::InitGoogleMock(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  // A home folder of the test's own: the program watches it by default and keeps its autostart
  // entry under it, and neither may touch the real one.
  pv::test::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  // Likewise a runtime folder (private, as the XDG rules want it): the running program listens
  // there for its trigger command.
  pv::test::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  auto server = std::make_unique<pv::test::XServer>();
  g_server = server.get();
  int rc;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  g_server = nullptr;
  server.reset();
  return rc;
}
