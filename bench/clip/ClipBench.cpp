// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the clipboard viewer under Xvfb, with xclip as the program that copies:
//  - latency: from starting an xclip copy (and from the change notice) to panel 1 showing it;
//  - stalls: the longest pause of the event loop while a 20 MB text and a 4000×3000 picture are
//    taken, next to the time `xclip -o` needs to fetch the same content (the transfer's floor).
#include <time.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clip/ClipNotice.h"
#include "clip/ui/ClipboardViewer.h"
#include "tests/clip/Child.h"
#include "tests/clip/TestWindow.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace {

using pv::test::Child;
constexpr int kWaitMs = 60000;

double Ms(qint64 ns) { return ns / 1e6; }

// CPU time the calling thread has used, in ms.
double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Stats {
  std::vector<double> v;
  void Add(double x) { v.push_back(x); }
  double At(double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
  }
};

// Records the longest gap between ticks of a 2 ms timer: how long the event loop stood still.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void Start() {
    clock_.start();
    last_ = 0;
    longest_ = 0;
    timer_.start(2);
  }
  double StopMs() {
    timer_.stop();
    return Ms(longest_);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

std::vector<std::string> XclipIn(const std::string& file, const std::string& target = "") {
  std::vector<std::string> argv = {"xclip", "-selection", "clipboard", "-quiet"};
  if (!target.empty()) argv.insert(argv.end(), {"-t", target});
  argv.insert(argv.end(), {"-i", file});
  return argv;
}

// Wall time of `xclip -o` fetching the clipboard as `target`, in ms (the best of three).
double FetchFloor(const std::string& target) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    std::vector<std::string> argv = {
        "sh", "-c",
        "xclip -o -selection clipboard" + (target.empty() ? "" : " -t " + target) + " > /dev/null"};
    pv::test::RunProgram(argv, nullptr, kWaitMs);
    best = std::min(best, Ms(t.nsecsElapsed()));
  }
  return best;
}

// Runs the event loop until pred() holds after a notice of the viewer, or the deadline passes.
// (QTest::qWaitFor sleeps 10 ms between looks, which would add to every figure.)
bool RunUntil(pv::clip::ClipboardViewer& viewer, const std::function<bool()>& pred) {
  if (pred()) return true;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&viewer, &pv::clip::ClipboardViewer::noticeHandled, &loop, [&] {
    if (pred()) loop.quit();
  });
  deadline.start(kWaitMs);
  loop.exec();
  return pred();
}

}  // namespace

int main(int argc, char** argv) {
  pv::test::XServer server;
  QApplication app(argc, argv);
  pv::test::TempDir dir;
  pv::test::TestWindow win;
  pv::clip::ClipboardViewer viewer(
      {[&](int i, const std::string& s) { win.SetPanelText(i, s); }, win.historyList, win.clipboardPicture});
  win.show();
  if (!QTest::qWaitForWindowExposed(&win) || !viewer.Join()) {
    std::fprintf(stderr, "cannot start the viewer\n");
    return 1;
  }

  qint64 changedAt = 0;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] {
    if (!changedAt) changedAt = clock.nsecsElapsed();
  });
  // When the viewer has written the panel and the history.
  qint64 handledAt = 0;
  QObject::connect(&viewer, &pv::clip::ClipboardViewer::noticeHandled,
                   [&] { handledAt = clock.nsecsElapsed(); });

  // 1. Latency of short copies.
  Stats fromStart, fromNotice;
  std::vector<std::unique_ptr<Child>> owners;
  const int rounds = 40;
  for (int i = 0; i < rounds; ++i) {
    std::string text = "latency sample " + std::to_string(i);
    std::string file = dir / "short.txt";
    pv::test::WriteFile(file, text);
    changedAt = 0;
    qint64 start = clock.nsecsElapsed();
    owners.push_back(std::make_unique<Child>(XclipIn(file)));
    if (!RunUntil(viewer, [&] { return win.Panel(1) == text; })) {
      std::fprintf(stderr, "copy %d did not arrive\n", i);
      return 1;
    }
    qint64 shown = handledAt;
    fromStart.Add(Ms(shown - start));
    if (changedAt) fromNotice.Add(Ms(shown - changedAt));
    if (owners.size() > 2) owners.erase(owners.begin());  // reaped; it has lost the clipboard
  }
  std::printf(
      "copy -> panel 1, %d short texts (xclip start included): median %.1f ms, p90 %.1f ms, max %.1f ms\n",
      rounds, fromStart.At(0.5), fromStart.At(0.9), fromStart.At(1.0));
  std::printf("change notice -> panel 1: median %.1f ms, p90 %.1f ms, max %.1f ms  (goal < 50 ms)\n",
              fromNotice.At(0.5), fromNotice.At(0.9), fromNotice.At(1.0));

  StallMeter meter;
  meter.Start();
  {
    QEventLoop idle;
    QTimer::singleShot(500, &idle, &QEventLoop::quit);
    idle.exec();
  }
  std::printf("idle event loop: longest pause %.1f ms\n", meter.StopMs());

  // 2. A 20 MB text.
  {
    std::string huge;
    huge.reserve(20 << 20);
    for (int line = 0; huge.size() < (20u << 20); ++line)
      huge += "line " + std::to_string(line) + " 剪贴板 clipboard text with some words\n";
    std::string file = dir / "huge.txt";
    pv::test::WriteFile(file, huge);
    int before = win.historyList->count();
    meter.Start();
    double cpu = ThreadCpuMs();
    qint64 start = clock.nsecsElapsed();
    changedAt = 0;
    owners.push_back(std::make_unique<Child>(XclipIn(file)));
    bool ok = RunUntil(viewer, [&] { return win.historyList->count() > before; });
    double total = Ms(handledAt - start);
    double sinceNotice = changedAt ? Ms(handledAt - changedAt) : 0;
    double stall = meter.StopMs();
    cpu = ThreadCpuMs() - cpu;
    if (!ok || viewer.CurrentText().size() != huge.size()) {
      std::fprintf(stderr, "the 20 MB text did not arrive whole\n");
      return 1;
    }
    double floor = FetchFloor("");
    std::printf(
        "20 MB text: copy -> line %.0f ms (from the change notice %.0f ms); longest event-loop pause %.1f "
        "ms; "
        "main-thread CPU %.1f ms; floor (xclip -o) %.0f ms\n",
        total, sinceNotice, stall, cpu, floor);
  }

  // 3. A 4000×3000 picture (PNG).
  {
    // Gradients with noise, so the PNG is about as large as a photograph's.
    QImage image(4000, 3000, QImage::Format_RGB32);
    std::uint32_t seed = 2463534242u;
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        int noise = static_cast<int>(seed & 31);
        row[x] =
            qRgb((x * 255 / 4000 + noise) & 255, (y * 255 / 3000 + noise) & 255, ((x ^ y) + noise) & 255);
      }
    }
    std::string file = dir / "big.png";
    image.save(QString::fromStdString(file));
    int before = win.historyList->count();
    meter.Start();
    double cpu = ThreadCpuMs();
    qint64 start = clock.nsecsElapsed();
    changedAt = 0;
    owners.push_back(std::make_unique<Child>(XclipIn(file, "image/png")));
    bool ok = RunUntil(viewer, [&] { return win.historyList->count() > before; });
    double total = Ms(handledAt - start);
    double sinceNotice = changedAt ? Ms(handledAt - changedAt) : 0;
    double stall = meter.StopMs();
    cpu = ThreadCpuMs() - cpu;
    if (!ok || win.LastLine() != pv::clip::kBitmapLine) {
      std::fprintf(stderr, "the picture did not arrive\n");
      return 1;
    }
    double floor = FetchFloor("image/png");
    std::printf(
        "4000x3000 PNG (%.1f MB): copy -> line %.0f ms (from the change notice %.0f ms); longest event-loop "
        "pause "
        "%.1f ms; main-thread CPU %.1f ms; floor (xclip -o) %.0f ms\n",
        pv::test::ReadFile(file).size() / 1048576.0, total, sinceNotice, stall, cpu, floor);
  }
  viewer.Leave();
  owners.clear();
  return 0;
}
