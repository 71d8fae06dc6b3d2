// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TextCuts.h"

namespace pv {
namespace {

template <typename S>
S Before(const S& s, int n) {
  if (n <= 0) return S();
  if (static_cast<std::size_t>(n) >= s.size()) return s;
  return s.substr(0, static_cast<std::size_t>(n));
}

template <typename S>
S After(const S& s, int n) {
  if (n <= 0) return s;
  if (static_cast<std::size_t>(n) >= s.size()) return S();
  return s.substr(static_cast<std::size_t>(n));
}

}  // namespace

std::u16string TextBefore(const std::u16string& text, int count) { return Before(text, count); }
std::string TextBefore(const std::string& text, int count) { return Before(text, count); }
std::u16string TextAfter(const std::u16string& text, int count) { return After(text, count); }
std::string TextAfter(const std::string& text, int count) { return After(text, count); }

}  // namespace pv
