// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of reading the settings files: for files from a few lines up to the 1 MiB limit (and a
// 50 MB one, which is refused), the time a read takes and the most heap memory it holds at once,
// as a multiple of the file's size. Time is the thread's processor time (the machine may be busy
// with other work); memory is counted by replacing the global allocation functions.
#include <malloc.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "config/IniFile.h"
#include "config/LineList.h"

namespace {

std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};

void Count(void* p) {
  const std::size_t now = g_inUse += malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_inUse -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

struct Figure {
  double ms;
  std::size_t peak;
};

double CpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs fn and returns its time and the heap it held at most beyond what was in use before.
Figure Measure(const std::function<void()>& fn) {
  const std::size_t base = g_inUse.load();
  g_peak = base;
  const double start = CpuMs();
  fn();
  return {CpuMs() - start, g_peak.load() - base};
}

void Write(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string Repeat(const std::string& line, std::size_t size) {
  std::string s;
  while (s.size() + line.size() <= size) s += line;
  return s;
}

void Row(const char* what, const std::string& bytes, const Figure& f) {
  std::printf("%-44s %9zu B %9.2f ms %10zu B  %5.1f x\n", what, bytes.size(), f.ms, f.peak,
              bytes.empty() ? 0.0 : static_cast<double>(f.peak) / static_cast<double>(bytes.size()));
}

}  // namespace

int main() {
  char dirTemplate[] = "/tmp/pv-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const std::string file = dir + "/f.ini";
  constexpr std::size_t kMiB = 1 << 20;
  std::string defaults;
  for (const char* e : {"PDF", "TXT", "EML", "XLS", "XLSX", "DOC", "DOCX", "JPG", "PNG", "ZIP"})
    defaults += std::string(e) + "\r\n";
  struct ListCase {
    const char* name;
    std::string bytes;
  };
  const ListCase lists[] = {
      {"line list: 10 extensions", defaults},
      {"line list: 1 MiB of \"PDF\" lines", Repeat("PDF\r\n", kMiB)},
      {"line list: 1 MiB of long lines", Repeat(std::string(200, 'x') + "\r\n", kMiB)},
      {"line list: 1 MiB of empty lines (worst)", std::string(kMiB, '\n')},
      {"line list: 50 MB (refused)", Repeat("PDF\r\n", 50 * kMiB)},
  };
  std::printf("%-44s %11s %12s %12s  %s\n", "case", "file", "cpu time", "peak heap", "per byte");
  for (const auto& c : lists) {
    Write(file, c.bytes);
    const Figure f = Measure([&] {
      pv::LineList list;
      try {
        list.LoadFromFile(file);
      } catch (const pv::ConfigError&) {
      }
    });
    Row(c.name, c.bytes, f);
  }
  const std::string profile =
      "[folder]\r\n" + Repeat("3=Docs#/home/u/docs\r\n", kMiB - 64) + "[system]\r\nhide=true\r\n";
  const ListCase profiles[] = {
      {"profile: 3 lines", "[system]\r\nhide=true\r\nshowwindow=false\r\n"},
      {"profile: 1 MiB, key at the end", profile},
      {"profile: 1 MiB, keys of the section read",
       "[system]\r\n" + Repeat("junk=value\r\n", kMiB - 64) + "hide=true\r\n"},
      {"profile: 1 MiB of empty lines", std::string(kMiB - 64, '\n') + "[system]\r\nhide=true\r\n"},
      {"profile: 50 MB (refused)", Repeat("\r\n", 50 * kMiB)},
  };
  for (const auto& c : profiles) {
    Write(file, c.bytes);
    Row((std::string(c.name) + ", ReadIniValue").c_str(), c.bytes,
        Measure([&] { (void)pv::ReadIniValue(file, "system", "hide"); }));
    Row((std::string(c.name) + ", WriteIniValue").c_str(), c.bytes, Measure([&] {
          try {
            pv::WriteIniValue(file, "system", "hide", "false");
          } catch (const pv::ConfigError&) {
          }
        }));
  }
  unlink(file.c_str());
  rmdir(dir.c_str());
  return 0;
}
