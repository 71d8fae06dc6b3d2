// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The add dialog "选择文件夹": a short name and a folder for one button of the folder grid.
// Created once at start-up (frmAdd) and shown modally by "增加".
#include <QDialog>
#include <optional>
#include <string>

#include "quick/FolderGrid.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pv {

class AddFolderDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AddFolderDialog(QWidget* parent = nullptr);

  // Shows the dialog modally; the binding typed in when it closes with 保存, else nullopt.
  std::optional<FolderBinding> Ask();

  // What 保存 handed over last (UTF-8; a chosen folder keeps its bytes exactly).
  const std::string& lastShortName() const { return shortName_; }
  const std::string& lastFolder() const { return folderName_; }

  QLineEdit* edtShortName() const { return edtShortName_; }
  QLineEdit* edtFolder() const { return edtFolder_; }
  QPushButton* btnFolder() const { return btnFolder_; }
  QPushButton* btnSave() const { return btnSave_; }
  QPushButton* btnClose() const { return btnClose_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Neither Esc nor Enter closes the dialog: it has no cancel and no default button.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormShow();
  void btnFolderClick();
  void btnSaveClick();
  void btnCloseClick();
  std::string FolderText() const;

  QLineEdit* edtShortName_;
  QPushButton* btnFolder_;
  QLineEdit* edtFolder_;
  QPushButton* btnSave_;
  QPushButton* btnClose_;
  // The folder chooser's answer as bytes, used while the box still shows it unchanged, so a
  // folder name that is not valid UTF-8 is stored as it is.
  std::string chosenFolder_;
  QString chosenFolderText_;
  std::string shortName_;
  std::string folderName_;
};

}  // namespace pv
