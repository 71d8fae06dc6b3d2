// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The add dialog "选择文件夹" (layout: AddFolderDialog.ui): a short name and a folder for one
// button of the folder grid. Created once at start-up and shown modally by "增加".
#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "quick/FolderGrid.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class AddFolderDialog;
}

namespace pv {

class AddFolderDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AddFolderDialog(QWidget* parent = nullptr);
  ~AddFolderDialog() override;

  // Shows the dialog modally; the binding typed in when it closes with 保存, else nullopt.
  std::optional<FolderBinding> Ask();

  // What 保存 handed over last (UTF-8; a chosen folder keeps its bytes exactly).
  const std::string& lastShortName() const { return shortName_; }
  const std::string& lastFolder() const { return folderName_; }

  // The widgets, by what they are; each one's object name is the name of its accessor.
  QLineEdit* shortNameEdit() const;
  QLineEdit* folderEdit() const;
  QPushButton* chooseFolderButton() const;
  QPushButton* saveButton() const;
  QPushButton* closeButton() const;

 protected:
  void showEvent(QShowEvent* event) override;
  // Neither Esc nor Enter closes the dialog: it has no cancel and no default button.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Each showing starts with both boxes empty.
  void ClearFields();
  // "选择文件夹": the folder chooser's answer goes into the folder box.
  void ChooseFolder();
  // "保存": refuses an empty short name or folder, else hands the binding over and closes.
  void SaveBinding();
  std::string FolderText() const;

  std::unique_ptr<Ui::AddFolderDialog> ui_;
  // The folder chooser's answer as bytes, used while the box still shows it unchanged, so a
  // folder name that is not valid UTF-8 is stored as it is.
  std::string chosenFolder_;
  QString chosenFolderText_;
  std::string shortName_;
  std::string folderName_;
};

}  // namespace pv
