// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TfrmSetup, the settings dialog "设置": created once at start-up, then only shown and hidden.
// Its state and rules live in pv::SetupRules; this class lays out the controls, shows that state
// and forwards the clicks.
#include <QDialog>
#include <functional>
#include <string>

#include "config/AppFolder.h"
#include "config/SetupRules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QGroupBox;

namespace pv {

class TfrmSetup : public QDialog {
  Q_OBJECT
 public:
  // Builds the dialog hidden and runs its creation steps (reads the lists, writes the default
  // ext.ini and dir.ini on a first start). appPath: the application folder with its delimiter.
  explicit TfrmSetup(QWidget* parent = nullptr, const std::string& appPath = ApplicationFolder());
  ~TfrmSetup() override;

  // "寻找热键" calls this (the main window's FindHotkey); nothing happens while it is unset.
  void setFindHotkey(std::function<void()> fn) { findHotkey_ = std::move(fn); }
  // Shows the dialog without making it modal and brings it to the front.
  void ShowSetup();

  SetupRules& rules() { return rules_; }

  QListWidget* lstExt() const { return lstExt_; }
  QListWidget* lstDrive() const { return lstDrive_; }
  QListWidget* lstExclude() const { return lstExclude_; }
  QLineEdit* edtFolder() const { return edtFolder_; }
  QCheckBox* chbAutoBoot() const { return chbAutoBoot_; }
  QCheckBox* chbHide() const { return chbHide_; }
  QLabel* lblTips() const { return lblTips_; }
  QComboBox* comboBox1() const { return comboBox1_; }

 protected:
  // Esc does not close the dialog: only "关闭" and the close box hide it.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildLayout();
  void Connect();
  // Shows the three lists of rules_, none of their entries selected.
  void ShowLists();
  // Shows the Everything folder, the check boxes and the notice of rules_.
  void ShowFields();
  // Runs a handler so that no exception ever reaches Qt's event loop.

  SetupRules rules_;
  std::function<void()> findHotkey_;

  QListWidget* lstExt_ = nullptr;
  QListWidget* listBoxDefault_ = nullptr;
  QListWidget* lstDrive_ = nullptr;
  QListWidget* lstExclude_ = nullptr;
  QLineEdit* edtFolder_ = nullptr;
  QCheckBox* chbAutoBoot_ = nullptr;
  QCheckBox* chbHide_ = nullptr;
  QLabel* lblTips_ = nullptr;
  QComboBox* comboBox1_ = nullptr;
  QPushButton* btnAddExt_ = nullptr;
  QPushButton* btnDelExt_ = nullptr;
  QPushButton* btnRegHotkey_ = nullptr;
  QPushButton* btnDelHotkey_ = nullptr;
  QPushButton* btnFindkey_ = nullptr;
  QPushButton* btnAddFolder_ = nullptr;
  QPushButton* btnDelFolder_ = nullptr;
  QPushButton* btnDelExclude_ = nullptr;
  QPushButton* btnEverything_ = nullptr;
  QPushButton* btnClose_ = nullptr;
};

}  // namespace pv
