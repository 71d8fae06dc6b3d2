// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Dialogs implementation for tests: records every box and answers from queues set by the test.
// It installs itself on construction and restores the silent default on destruction.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace pv::test {

class ScriptedDialogs : public Dialogs {
 public:
  struct Box {
    std::string kind;  // "message", "error", "confirm", "input", "folder"
    std::string text;  // the message, the question, the prompt or the title
    std::string caption;
  };
  ScriptedDialogs() { SetDialogs(this); }
  ~ScriptedDialogs() override { SetDialogs(nullptr); }

  std::vector<Box> boxes;
  std::deque<bool> confirmAnswers;                       // default: No
  std::deque<std::optional<std::string>> inputAnswers;   // default: Cancel
  std::deque<std::optional<std::string>> folderAnswers;  // default: Cancel

  void Message(const std::string& text) override { boxes.push_back({"message", text, ""}); }
  void Error(const std::string& text) override { boxes.push_back({"error", text, ""}); }
  bool Confirm(const std::string& text) override {
    boxes.push_back({"confirm", text, ""});
    return pop(confirmAnswers, false);
  }
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string&) override {
    boxes.push_back({"input", prompt, caption});
    return pop(inputAnswers, std::optional<std::string>());
  }
  std::optional<std::string> ChooseFolder(const std::string& title) override {
    boxes.push_back({"folder", title, ""});
    return pop(folderAnswers, std::optional<std::string>());
  }
  std::vector<std::string> texts(const std::string& kind) const {
    std::vector<std::string> out;
    for (auto& b : boxes)
      if (b.kind == kind) out.push_back(b.text);
    return out;
  }

 private:
  template <class T>
  static T pop(std::deque<T>& q, T dflt) {
    if (q.empty()) return dflt;
    T v = q.front();
    q.pop_front();
    return v;
  }
};

}  // namespace pv::test
