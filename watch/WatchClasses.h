// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base of the watch components: a fixed "About" label that nothing at run time reads.
#include <string>

namespace pv {

class TWatchComponent {
 public:
  TWatchComponent() : FAbout("Parvanel 目录监视组件") {}
  virtual ~TWatchComponent() = default;
  TWatchComponent(const TWatchComponent&) = delete;
  TWatchComponent& operator=(const TWatchComponent&) = delete;

  const std::string& About() const { return FAbout; }
  // The label is fixed: every value given is ignored.
  void SetAbout(const std::string&) {}

 private:
  std::string FAbout;
};

}  // namespace pv
