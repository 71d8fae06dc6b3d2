#include "monitor/FileList.h"

#include "config/CodePage.h"
#include "config/LineList.h"
#include "config/Public.h"

namespace pv {

std::string TFileList::Fold(const std::string& entry) { return UpperCase(entry); }

bool TFileList::Contains(const std::string& entry) const { return folded_.count(Fold(entry)) != 0; }

bool TFileList::InsertFront(const std::string& entry) {
  auto key = Fold(entry);
  if (folded_.count(key)) return false;
  if (observer_) observer_->BeforeInsertFront();
  items_.push_front(entry);
  folded_.insert(std::move(key));
  if (current_ >= 0) ++current_;
  if (observer_) observer_->AfterInsertFront();
  return true;
}

void TFileList::Remove(std::size_t row) {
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

void TFileList::Clear() {
  if (observer_) observer_->BeforeClear();
  items_.clear();
  folded_.clear();
  current_ = -1;
  if (observer_) observer_->AfterClear();
}

void TFileList::SetCurrent(int row) {
  current_ = (row >= 0 && static_cast<std::size_t>(row) < items_.size()) ? row : -1;
}

void TFileList::SaveToFile(const std::string& path) const {
  LineList list;
  list.items.assign(items_.begin(), items_.end());
  list.SaveToFile(path);
}

std::string EntryPath(const std::string& entry) {
  auto pos = entry.find('>');
  const int count = pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
  return WRightStr(entry, count);
}

}  // namespace pv
