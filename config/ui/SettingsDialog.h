// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SettingsDialog, the settings dialog "设置" (layout: SettingsDialog.ui): created once at start-up, then only
// shown and hidden. Its state and rules live in pv::SetupRules; this class lays out the controls, shows that
// state and forwards the clicks.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "config/AppFolder.h"
#include "config/SetupRules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace Ui {
class SettingsDialog;
}

namespace pv {

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // Builds the dialog hidden and runs its creation steps (reads the lists, writes the default
  // ext.ini and dir.ini on a first start). appPath: the application folder with its delimiter.
  explicit SettingsDialog(QWidget* parent = nullptr, const std::string& appPath = ApplicationFolder());
  ~SettingsDialog() override;

  // "寻找热键" calls this (the hotkey's FindHotkey); nothing happens while it is unset.
  void setFindHotkey(std::function<void()> fn) { findHotkey_ = std::move(fn); }
  // Shows the dialog without making it modal and brings it to the front.
  void ShowSettings();

  SetupRules& rules() { return rules_; }

  // The widgets, by what they are; each one's object name is the name of its accessor.
  QListWidget* extensionList() const;
  QListWidget* watchedFolderList() const;
  QListWidget* excludedFolderList() const;
  QLineEdit* everythingFolderEdit() const;
  QCheckBox* autoStartCheck() const;
  QCheckBox* startHiddenCheck() const;
  QLabel* noticeLabel() const;
  QComboBox* hotkeyCombo() const;

 protected:
  // Esc does not close the dialog: only "关闭" and the close box hide it.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetUpWidgets();
  void Connect();
  // Shows the three lists of rules_, none of their entries selected.
  void ShowLists();
  // Shows the Everything folder, the check boxes and the notice of rules_.
  void ShowFields();

  std::unique_ptr<Ui::SettingsDialog> ui_;
  SetupRules rules_;
  std::function<void()> findHotkey_;
};

}  // namespace pv
