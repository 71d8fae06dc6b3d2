// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/FileList.h"

#include "config/LineList.h"
#include "platform/CodePage.h"
#include "platform/TextCuts.h"

namespace pv {

std::string FileList::Fold(const std::string& entry) const {
  return case_ == LetterCase::Ignored ? UpperCase(entry) : entry;
}

bool FileList::Contains(const std::string& entry) const { return folded_.count(Fold(entry)) != 0; }

bool FileList::InsertFront(const std::string& entry) {
  auto key = Fold(entry);
  if (folded_.count(key)) return false;
  if (observer_) observer_->BeforeInsertFront();
  items_.push_front(entry);
  folded_.insert(std::move(key));
  if (current_ >= 0) ++current_;
  if (observer_) observer_->AfterInsertFront();
  return true;
}

void FileList::Remove(std::size_t row) {
  if (row >= items_.size()) return;
  if (observer_) observer_->BeforeRemove(row);
  folded_.erase(Fold(items_[row]));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(row));
  const int r = static_cast<int>(row);
  if (current_ > r) {
    --current_;
  } else if (current_ == r && current_ >= static_cast<int>(items_.size())) {
    current_ = static_cast<int>(items_.size()) - 1;
  }
  if (observer_) observer_->AfterRemove();
}

void FileList::Clear() {
  if (observer_) observer_->BeforeClear();
  items_.clear();
  folded_.clear();
  current_ = -1;
  if (observer_) observer_->AfterClear();
}

void FileList::SetCurrent(int row) {
  current_ = (row >= 0 && static_cast<std::size_t>(row) < items_.size()) ? row : -1;
}

void FileList::SaveToFile(const std::string& path) const {
  LineList list;
  list.items.reserve(items_.size());
  for (const auto& entry : items_) list.items.push_back(SavedLine(entry));
  list.SaveToFile(path);
}

namespace {

// Where an entry's path begins: after its first ">", or at 0 when it holds none.
std::size_t PathStart(const std::string& entry) {
  const auto pos = entry.find('>');
  return pos == std::string::npos ? 0 : pos + 1;
}

}  // namespace

std::string EntryPath(const std::string& entry) {
  return TextAfter(entry, static_cast<int>(PathStart(entry)));
}

std::string SavedLine(const std::string& entry) {
  const std::size_t start = PathStart(entry);
  if (entry.find_first_of("\r\n", start) == std::string::npos &&
      (start == entry.size() || entry[start] != '"'))
    return entry;
  // The path T>"a\b becomes T>"\"a\\b", while the text up to the first > stays as it is.
  std::string line = entry.substr(0, start) + '"';
  for (std::size_t i = start; i < entry.size(); ++i) {
    switch (entry[i]) {
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\\':
      case '"':
        line += '\\';
        line += entry[i];
        break;
      default:
        line += entry[i];
    }
  }
  return line + '"';
}

std::string EntryFromSavedLine(const std::string& line) {
  const std::size_t start = PathStart(line);
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (line.size() - start < 2 || line[start] != '"' || line.back() != '"') return line;
  std::string entry = line.substr(0, start);
  for (std::size_t i = start + 1; i + 1 < line.size(); ++i) {
    // A backslash right before the closing quote is kept as it is, since pairing it would consume
    // that quote.
    if (line[i] != '\\' || i + 2 >= line.size()) {
      entry += line[i];
      continue;
    }
    const char c = line[++i];
    entry += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return entry;
}

}  // namespace pv
