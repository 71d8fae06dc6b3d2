// The new-file monitor on the Windows directory watch, on real folders under Wine: a download that
// arrives under temporary names, a file a program still holds open for writing, and the user
// renaming a listed file. The waits run on a fake clock that the test lets run along.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/AppFolder.h"
#include "monitor/FileList.h"
#include "monitor/NewFileMonitor.h"
#include "monitor/WatcherFactory.h"
#include "platform/MainThread.h"
#include "platform/Timers.h"
#include "platform/win32/WinText.h"
#include "tests/win32/WinTestSupport.h"
#include "watch/DirectoryWorker.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using wintest::TempDir;

struct View : MonitorView {
  void SetMonitorButtonEnabled(bool) override {}
  void SetStopButtonEnabled(bool) override {}
  void SetStatusText(const std::string& t) override { status = t; }
  std::string StatusText() const override { return status; }
  void ShowFileWindow(const std::string&, const std::string&) override {}
  std::string status;
};

struct NoShell : Shell {
  int open(const OpenRequest&) override { return kShellOk; }
  int start(const StartRequest&) override { return kShellOk; }
};

// A file written through a handle of its own, which lets others read, rename and delete it.
class Writer {
 public:
  explicit Writer(const std::string& path)
      : h_(CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Writer() { Close(); }
  bool Ok() const { return h_ != INVALID_HANDLE_VALUE; }
  void Put(std::size_t bytes) {
    const std::string chunk(bytes, 'x');
    DWORD written = 0;
    WriteFile(h_, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr);
  }
  void Close() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

bool Move(const std::string& from, const std::string& to) {
  return MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) !=
         FALSE;
}

class Win32Monitor : public ::testing::Test {
 protected:
  Win32Monitor() {
    SetApplicationFolder(app.path() + "\\");
    factory = MakeFileSystemWatcherFactory(main);
    // Wine starts watching a folder a moment after the read is armed, and a folder below it only
    // once it has been opened (now and then never: then on a fresh tree): files made until one
    // comes through.
    bool through = false;
    for (int attempt = 0; attempt < 3 && !through; ++attempt) {
      monitor.reset();
      tree = std::make_unique<TempDir>("C:\\");  // (the user's temporary folder lies below AppData)
      dl = *tree / "Downloads";
      wintest::MakeDirs(dl);
      wintest::WriteFile(app / "dir.ini", tree->path() + "\r\n");
      monitor = std::make_unique<TNewFileMonitor>(timers, *factory, view, shell);
      monitor->SetExtensions({"PDF"});
      monitor->BtnMonitorClick();
      wintest::TouchTree(tree->path());
      for (int i = 0; i < 20 && !through; ++i) {
        const std::string probe = dl + "\\probe" + std::to_string(i) + ".pdf";
        wintest::WriteFile(probe, "x");
        through = ServeUntil([&] { return Listed(probe) == 1; }, 500ms);
      }
    }
    EXPECT_TRUE(through) << "Wine left the folder unwatched three times";
    monitor->btnClearListClick();
  }
  ~Win32Monitor() override {
    monitor.reset();
    factory.reset();
    EXPECT_TRUE(main.pumpUntil([] { return DirectoryWorker::RunningWorkers() == 0; }, 10s));
    SetApplicationFolder("");
  }
  // Serves the main thread, the fake clock running along, until pred holds (or the deadline).
  bool ServeUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred() && std::chrono::steady_clock::now() < end) {
      main.pump(20ms);
      timers.advance(20ms);
    }
    return pred();
  }
  void Serve(std::chrono::milliseconds real) {
    ServeUntil([] { return false; }, real);
  }
  int Listed(const std::string& path) {
    int n = 0;
    for (const auto& e : monitor->FileList().Items()) n += EntryPath(e) == path;
    return n;
  }

  TempDir app;
  std::unique_ptr<TempDir> tree;
  std::string dl;
  QueueMainThread main;
  FakeTimers timers;
  View view;
  NoShell shell;
  std::unique_ptr<WatcherFactory> factory;
  std::unique_ptr<TNewFileMonitor> monitor;
};

// A download under a temporary name, renamed while it is written and again when it is done.
TEST_F(Win32Monitor, DownloadRenamedFromItsTemporaryNamesIsListedOnceWhenDone) {
  {
    Writer w(dl + "\\Unconfirmed 4242.crdownload");
    ASSERT_TRUE(w.Ok());
    w.Put(4096);
    ASSERT_TRUE(Move(dl + "\\Unconfirmed 4242.crdownload", dl + "\\发票.pdf.crdownload"));
    w.Put(4096);
    Serve(700ms);
  }
  Serve(700ms);
  EXPECT_TRUE(monitor->FileList().Items().empty()) << "a partial name is never listed";
  ASSERT_TRUE(Move(dl + "\\发票.pdf.crdownload", dl + "\\发票.pdf"));
  ASSERT_TRUE(ServeUntil([&] { return Listed(dl + "\\发票.pdf") == 1; }, 10s));
  Serve(700ms);
  EXPECT_EQ(monitor->FileList().Items().size(), 1u);
}

// Written directly by a program that holds it open: not listed while it does (the file does not
// open without a sharing violation), listed once it lets go.
TEST_F(Win32Monitor, FileAProgramStillWritesIsListedWhenItLetsGo) {
  Writer w(dl + "\\直接.pdf");
  ASSERT_TRUE(w.Ok());
  for (int i = 0; i < 4; ++i) {
    w.Put(65536);
    Serve(300ms);
  }
  Serve(1500ms);
  EXPECT_TRUE(monitor->FileList().Items().empty()) << "listed while a program still writes it";
  w.Close();
  ASSERT_TRUE(ServeUntil([&] { return Listed(dl + "\\直接.pdf") == 1; }, 10s));
}

// The user renaming a listed file makes no entry; a name that takes a listed extension does.
TEST_F(Win32Monitor, RenameBetweenTwoListedNamesIsNoNewFile) {
  wintest::WriteFile(dl + "\\a.pdf", "x");
  ASSERT_TRUE(ServeUntil([&] { return Listed(dl + "\\a.pdf") == 1; }, 10s));
  ASSERT_TRUE(Move(dl + "\\a.pdf", dl + "\\b.PDF"));
  wintest::WriteFile(dl + "\\c.tmp", "x");
  ASSERT_TRUE(Move(dl + "\\c.tmp", dl + "\\c.pdf"));
  ASSERT_TRUE(ServeUntil([&] { return Listed(dl + "\\c.pdf") == 1; }, 10s));
  Serve(700ms);
  EXPECT_EQ(Listed(dl + "\\b.PDF"), 0);
  EXPECT_EQ(monitor->FileList().Items().size(), 2u);
}

}  // namespace
}  // namespace pv
