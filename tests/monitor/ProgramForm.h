// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The form a program gives the files it writes, as the directory watcher reports it: one fixture
// per program in tests/monitor/forms/, recorded from the real program by the real-programs suite
// (PV_RECORD_FORMS) and replayed into the monitor, on a fake clock and, under Wine, as file
// operations through the Windows watcher.
//
// A fixture is a text file of lines, fields separated by a tab:
//   # comment                          (the first one is the fixture's title)
//   MS  added|removed|modified|completed  NAME  SIZE
//   MS  renamed  OLD  NEW  SIZE
//   listed  NAME  SIZE
// MS: milliseconds since the first report. NAME: relative to the watched folder, "/" between
// folders. SIZE: the file's size in bytes when the report was taken (for a rename, the new
// name's), -1 when it was no longer there. "completed" is the writer closing the file (Linux
// tells it; Windows does not). "listed" names a file the monitor is to list exactly once, with
// its size then; every other name is never to be listed.
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileChange.h"

namespace pv::test {

struct FormReport {
  std::chrono::milliseconds at{0};
  ChangeKind op = ChangeKind::Added;
  std::string name;
  std::string newName;  // a rename's new name
  long long size = -1;  // of name, or of newName for a rename
};

struct FormListed {
  std::string name;
  long long size = 0;
};

struct ProgramForm {
  std::string title;
  std::vector<FormReport> reports;
  std::vector<FormListed> listed;
};

inline const char* FormOperationName(ChangeKind op) {
  switch (op) {
    case ChangeKind::Added:
      return "added";
    case ChangeKind::Removed:
      return "removed";
    case ChangeKind::Modified:
      return "modified";
    case ChangeKind::Renamed:
      return "renamed";
    case ChangeKind::Completed:
      return "completed";
  }
  return "?";
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Reads a fixture; throws std::runtime_error naming the file and line of a fault.
inline ProgramForm ReadProgramForm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  ProgramForm form;
  std::string line;
  int number = 0;
  const auto fault = [&](const std::string& what) {
    return std::runtime_error(path + ":" + std::to_string(number) + ": " + what);
  };
  const auto integer = [&](const std::string& text) {
    std::size_t used = 0;
    long long value = 0;
    try {
      value = std::stoll(text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != text.size()) throw fault("not a number: " + text);
    return value;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      const std::size_t text = line.find_first_not_of("# ");
      if (form.title.empty() && text != std::string::npos) form.title = line.substr(text);
      continue;
    }
    const std::vector<std::string> f = SplitTabs(line);
    if (f[0] == "listed") {
      if (f.size() != 3) throw fault("expected: listed NAME SIZE");
      form.listed.push_back({f[1], integer(f[2])});
      continue;
    }
    if (f.size() < 4) throw fault("expected: MS REPORT NAME [NEW] SIZE");
    FormReport r;
    r.at = std::chrono::milliseconds(integer(f[0]));
    r.name = f[2];
    const std::string& op = f[1];
    if (op == "renamed") {
      if (f.size() != 5) throw fault("expected: MS renamed OLD NEW SIZE");
      r.op = ChangeKind::Renamed;
      r.newName = f[3];
    } else {
      if (f.size() != 4) throw fault("expected: MS " + op + " NAME SIZE");
      if (op == "added")
        r.op = ChangeKind::Added;
      else if (op == "removed")
        r.op = ChangeKind::Removed;
      else if (op == "modified")
        r.op = ChangeKind::Modified;
      else if (op == "completed")
        r.op = ChangeKind::Completed;
      else
        throw fault("unknown report: " + op);
    }
    r.size = integer(f.back());
    if (!form.reports.empty() && r.at < form.reports.back().at) throw fault("time goes back");
    form.reports.push_back(std::move(r));
  }
  if (form.reports.empty()) throw fault("no reports");
  return form;
}

// The fixture text of a form: `comments` (each line given a "# "), the reports, the listed files.
inline std::string FormatProgramForm(const std::vector<std::string>& comments, const ProgramForm& form) {
  std::ostringstream out;
  for (const auto& c : comments) out << "# " << c << "\n";
  for (const auto& r : form.reports) {
    out << r.at.count() << '\t' << FormOperationName(r.op) << '\t' << r.name;
    if (r.op == ChangeKind::Renamed) out << '\t' << r.newName;
    out << '\t' << r.size << "\n";
  }
  for (const auto& l : form.listed) out << "listed\t" << l.name << '\t' << l.size << "\n";
  return out.str();
}

}  // namespace pv::test
