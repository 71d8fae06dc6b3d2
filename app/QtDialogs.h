#pragma once
// pv::Dialogs with Qt's message, input and folder boxes. Every box carries the application title
// as its caption (the folder chooser the title of the call) and is modal to the window the user
// is working in.
#include <QPointer>
#include <QWidget>

#include "platform/Dialogs.h"

namespace pv {

inline constexpr const char* kAppTitle = "Parvanel";

class QtDialogs : public Dialogs {
 public:
  // Installs itself as pv::dialogs() for its lifetime.
  QtDialogs();
  ~QtDialogs() override;

  // The window that parents boxes when no window of the application is active (the main window).
  void SetFallbackParent(QWidget* w) { fallback_ = w; }

  void Message(const std::string& text) override;
  void Error(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& initial) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;

 private:
  QWidget* parent() const;
  QPointer<QWidget> fallback_;
};

}  // namespace pv
