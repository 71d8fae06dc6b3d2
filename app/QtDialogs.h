// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// pv::Dialogs with Qt's message, input and folder boxes. Every box carries the application title
// as its caption (the folder chooser the title of the call) and is modal to the window the user
// is working in. Their buttons read Chinese in any locale: Qt's own Simplified Chinese texts
// where its translation is loaded (QtChinese), the same texts set here where it is not.
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <QWidget>

#include "platform/Dialogs.h"

namespace pv {

inline constexpr const char* kAppTitle = "Parvanel";

// Qt's own Simplified Chinese translation of its dialogs and standard buttons (qtbase_zh_CN.qm),
// installed into the application for the object's lifetime, whatever the locale. Without the file
// nothing is installed and loaded() is false.
class QtChinese {
 public:
  // Qt's translations folder (QLibraryInfo::TranslationsPath).
  static QString DefaultFolder();
  explicit QtChinese(const QString& folder = DefaultFolder());
  ~QtChinese();
  QtChinese(const QtChinese&) = delete;
  QtChinese& operator=(const QtChinese&) = delete;
  bool loaded() const { return loaded_; }

 private:
  QTranslator translator_;
  bool loaded_ = false;
};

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
  // Existing folders only, without a button for making one; it starts at the desktop folder
  // (the XDG desktop folder, else the home folder) with nothing selected.
  std::optional<std::string> ChooseFolder(const std::string& title) override;

  // The folder the chooser starts at.
  static QString StartFolder();

 private:
  QWidget* parent() const;
  QPointer<QWidget> fallback_;
};

}  // namespace pv
