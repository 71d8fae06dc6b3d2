// SPDX-License-Identifier: GPL-3.0-or-later
// The new-file monitor on the Windows directory watch, on real folders under Wine: a download that
// arrives under temporary names, a file a program still holds open for writing, the user
// renaming a listed file, and the forms real programs give their files (the recorded fixtures of
// tests/monitor/forms made again as file operations). The waits run on a fake clock that the test
// lets run along.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/AppFolder.h"
#include "monitor/FileList.h"
#include "monitor/NewFileMonitor.h"
#include "monitor/WatcherFactory.h"
#include "platform/FileState.h"
#include "platform/MainThread.h"
#include "platform/Timers.h"
#include "platform/win32/WinText.h"
#include "tests/monitor/ProgramForm.h"
#include "tests/win32/WinTestSupport.h"
#include "watch/DirectoryWorker.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::FormListed;
using test::FormReport;
using test::ProgramForm;
using test::ReadProgramForm;
using wintest::TempDir;

struct View : MonitorView {
  void SetMonitorButtonEnabled(bool) override {}
  void SetStopButtonEnabled(bool) override {}
  void SetStatusText(const std::string& t) override { status = t; }
  std::string StatusText() const override { return status; }
  void ShowTip(const std::string&, const std::string&) override {}
  std::string status;
};

struct NoShell : Shell {
  int open(const OpenRequest&) override { return kShellOk; }
  int start(const StartRequest&) override { return kShellOk; }
};

// A file written through a handle of its own, which lets others read, rename and delete it: made
// anew, or (append) opened at its end.
class Writer {
 public:
  explicit Writer(const std::string& path, bool append = false)
      : h_(CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (append && Ok()) SetFilePointer(h_, 0, nullptr, FILE_END);
  }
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
    factory = MakeDirectoryWatcherFactory(main);
    EXPECT_TRUE(StartOnFreshTree()) << "Wine left the folder unwatched three times";
  }
  // Starts the monitor anew on a fresh tree holding the folder Downloads (dl) and the folders
  // `below` inside it, and waits until each of them is seen watched. Wine starts watching a folder
  // a moment after the read is armed, and a folder below it only once it has been opened (now
  // and then never: then on a fresh tree, three at most): files made in it until one comes
  // through. The list is cleared afterwards.
  bool StartOnFreshTree(const std::vector<std::string>& below = {}) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      monitor.reset();
      tree = std::make_unique<TempDir>("C:\\");  // (the user's temporary folder lies below AppData)
      dl = *tree / "Downloads";
      wintest::MakeDirs(dl);
      for (const auto& folder : below) wintest::MakeDirs(dl + "\\" + folder);
      wintest::WriteFile(app / "dir.ini", tree->path() + "\r\n");
      monitor = std::make_unique<NewFileMonitor>(timers, *factory, view, shell);
      monitor->SetExtensions({"PDF", "DOCX"});
      monitor->Start();
      wintest::TouchTree(tree->path());
      bool through = SeenWatched(dl);
      for (const auto& folder : below) through = through && SeenWatched(dl + "\\" + folder);
      if (through) {
        monitor->ClearList();
        return true;
      }
    }
    return false;
  }
  bool SeenWatched(const std::string& folder) {
    for (int i = 0; i < 20; ++i) {
      const std::string probe = folder + "\\probe" + std::to_string(probes++) + ".pdf";
      wintest::WriteFile(probe, "x");
      if (ServeUntil([&] { return Listed(probe) == 1; }, 500ms)) return true;
    }
    return false;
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
    for (const auto& e : monitor->List().Items()) n += EntryPath(e) == path;
    return n;
  }

  TempDir app;
  std::unique_ptr<TempDir> tree;
  std::string dl;
  int probes = 0;
  QueueMainThread main;
  FakeTimers timers;
  View view;
  NoShell shell;
  std::unique_ptr<WatcherFactory> factory;
  std::unique_ptr<NewFileMonitor> monitor;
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
  EXPECT_TRUE(monitor->List().Items().empty()) << "a partial name is never listed";
  ASSERT_TRUE(Move(dl + "\\发票.pdf.crdownload", dl + "\\发票.pdf"));
  ASSERT_TRUE(ServeUntil([&] { return Listed(dl + "\\发票.pdf") == 1; }, 10s));
  Serve(700ms);
  EXPECT_EQ(monitor->List().Items().size(), 1u);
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
  EXPECT_TRUE(monitor->List().Items().empty()) << "listed while a program still writes it";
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
  EXPECT_EQ(monitor->List().Items().size(), 2u);
}

// ---- the forms of real programs ----------------------------------------------------------------

// The fixtures' folder as this Windows program sees the Linux file system (Wine's drive Z:).
std::vector<std::string> FormFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path("Z:" PV_FORMS_DIR)))
    if (entry.path().extension() == ".txt") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string WindowsPath(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// What the list showed: each entry's path and the file's size when it was inserted.
class Listings : public FileListObserver {
 public:
  explicit Listings(FileList& list) : list_(list) {}
  void AfterInsertFront() override {
    const std::string path = EntryPath(list_.At(0));
    all.emplace_back(path, FileSize(path));
  }
  std::vector<std::pair<std::string, long long>> all;

 private:
  FileList& list_;
};

// A program's form made again as file operations in `folder`: a file made and written through a
// handle held until its writer's closing ("completed"), renamed (over the name it replaces, where
// the reports tell a removal right before the rename onto it) and removed, each grown to the size
// reported. Waits between the operations are shortened to at most 300 ms.
class FormReplay {
 public:
  FormReplay(std::string folder, std::function<void(std::chrono::milliseconds)> serve)
      : folder_(std::move(folder)), serve_(std::move(serve)) {}
  ~FormReplay() { writers_.clear(); }

  void Run(const ProgramForm& form) {
    std::chrono::milliseconds last{0};
    for (std::size_t i = 0; i < form.reports.size(); ++i) {
      const FormReport& r = form.reports[i];
      if (r.at > last) serve_(std::min(r.at - last, std::chrono::milliseconds(300)));
      last = r.at;
      const std::string path = Path(r.name);
      switch (r.op) {
        case ChangeKind::Added:
          writers_.erase(path);
          writers_[path] = std::make_unique<Writer>(path);
          written_[path] = 0;
          Grow(path, r.size);
          break;
        case ChangeKind::Modified:
          Grow(path, r.size);
          break;
        case ChangeKind::Completed:
          Grow(path, r.size);
          writers_.erase(path);
          break;
        case ChangeKind::Renamed: {
          const std::string to = Path(r.newName);
          writers_.erase(to);
          EXPECT_TRUE(Move(path, to)) << r.name << " -> " << r.newName;
          if (auto w = writers_.find(path); w != writers_.end()) {
            writers_[to] = std::move(w->second);
            writers_.erase(path);
          }
          written_[to] = written_[path];
          written_.erase(path);
          Grow(to, r.size);
          break;
        }
        case ChangeKind::Removed: {
          // Reported right before a rename onto the same name: that rename replaces it.
          const bool replaced = i + 1 < form.reports.size() &&
                                form.reports[i + 1].op == ChangeKind::Renamed &&
                                form.reports[i + 1].newName == r.name;
          if (replaced) break;
          writers_.erase(path);
          DeleteFileW(win32::Widen(path).c_str());
          written_.erase(path);
          break;
        }
      }
    }
  }

 private:
  std::string Path(const std::string& name) const { return folder_ + "\\" + WindowsPath(name); }
  // Writes to the file until it holds `size` bytes (through its writer, or a handle of the moment).
  void Grow(const std::string& path, long long size) {
    const long long have = written_.count(path) ? written_[path] : FileSize(path);
    if (size <= have || have < 0) return;
    auto w = writers_.find(path);
    if (w != writers_.end()) {
      w->second->Put(static_cast<std::size_t>(size - have));
    } else {
      Writer once(path, true);
      once.Put(static_cast<std::size_t>(size - have));
    }
    written_[path] = size;
  }

  std::string folder_;
  std::function<void(std::chrono::milliseconds)> serve_;
  std::map<std::string, std::unique_ptr<Writer>> writers_;
  std::map<std::string, long long> written_;
};

// Every recorded form, in a folder of its own: each final file listed exactly once, complete when
// listed, and no scratch, partial or placeholder name.
TEST_F(Win32Monitor, ProgramFormsAreListedAsTheProgramsMeantThem) {
  const auto files = FormFiles();
  ASSERT_FALSE(files.empty()) << "no fixtures in Z:" << PV_FORMS_DIR;
  for (const auto& file : files) {
    const ProgramForm form = ReadProgramForm(file);
    const std::string stem = std::filesystem::path(file).stem().string();
    SCOPED_TRACE(stem);
    // Names that differ only in letter case are two files on Linux and one here: such a form
    // cannot be made again.
    std::map<std::string, std::string> byFolded;
    bool caseTwins = false;
    for (const auto& r : form.reports)
      for (const std::string& name : {r.name, r.newName}) {
        std::string up = name;
        for (char& c : up) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (!name.empty()) caseTwins = caseTwins || byFolded.emplace(up, name).first->second != name;
      }
    if (caseTwins) {
      std::printf("  %s: left out (names that differ only in letter case are one file here)\n", stem.c_str());
      continue;
    }
    // On a fresh tree, its folders made first and each seen watched before the replay starts.
    std::set<std::string> below;
    for (const auto& r : form.reports)
      for (const std::string& name : {r.name, r.newName})
        for (std::size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
          below.insert(WindowsPath(name.substr(0, slash)));
    ASSERT_TRUE(StartOnFreshTree({below.begin(), below.end()})) << "Wine left the folders unwatched";
    Listings listings(monitor->List());
    monitor->List().SetObserver(&listings);
    const std::string folder = dl;

    FormReplay(folder, [&](std::chrono::milliseconds d) { Serve(d); }).Run(form);
    ServeUntil(
        [&] {
          return std::all_of(form.listed.begin(), form.listed.end(), [&](const FormListed& l) {
            return Listed(folder + "\\" + WindowsPath(l.name)) > 0;
          });
        },
        10s);
    Serve(1000ms);
    std::map<std::string, int> times;
    for (const auto& [path, size] : listings.all) ++times[path];
    for (const auto& want : form.listed) {
      const std::string path = folder + "\\" + WindowsPath(want.name);
      EXPECT_EQ(times[path], 1) << want.name;
      times.erase(path);
      for (const auto& [p, size] : listings.all) {
        if (p == path) {
          EXPECT_EQ(size, want.size) << want.name << " not complete when listed";
        }
      }
    }
    for (const auto& [path, n] : times) ADD_FAILURE() << "listed, but no final file: " << path;
    monitor->List().SetObserver(nullptr);
  }
}

}  // namespace
}  // namespace pv
