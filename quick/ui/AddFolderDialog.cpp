// SPDX-License-Identifier: GPL-3.0-or-later
#include "quick/ui/AddFolderDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/Dialogs.h"

namespace pv {

namespace {
constexpr const char* kChooseFolderTitle = "Select a directory";

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, QRect geometry) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  b->setGeometry(geometry);
  // Enter does not press any of them: the dialog has no default button.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}
}  // namespace

AddFolderDialog::AddFolderDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAdd");
  setWindowTitle(QString::fromUtf8("选择文件夹"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(531, 150);
  QFont f;
  f.setFamilies({"Tahoma", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
  f.setPixelSize(11);
  setFont(f);

  auto* lblShortName = new QLabel(QString::fromUtf8("简称"), this);
  lblShortName->move(56, 36);
  edtShortName_ = new QLineEdit(this);
  edtShortName_->setObjectName("edtShortName");
  edtShortName_->setGeometry(111, 33, 121, 21);
  lblShortName->setBuddy(edtShortName_);

  btnFolder_ = MakeButton(this, "btnFolder", "选择文件夹", QRect(422, 58, 75, 25));

  auto* lblFolder = new QLabel(QString::fromUtf8("文件夹"), this);
  lblFolder->move(44, 70);
  edtFolder_ = new QLineEdit(this);
  edtFolder_->setObjectName("edtFolder");
  edtFolder_->setGeometry(111, 60, 305, 21);
  lblFolder->setBuddy(edtFolder_);

  btnSave_ = MakeButton(this, "btnSave", "保存", QRect(191, 99, 75, 25));
  btnClose_ = MakeButton(this, "btnClose", "关闭", QRect(288, 99, 75, 25));

  setTabOrder(edtShortName_, btnFolder_);
  setTabOrder(btnFolder_, edtFolder_);
  setTabOrder(edtFolder_, btnSave_);
  setTabOrder(btnSave_, btnClose_);

  connect(btnFolder_, &QPushButton::clicked, this, [this] { btnFolderClick(); });
  connect(btnSave_, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnClose_, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

std::optional<FolderBinding> AddFolderDialog::Ask() {
  if (exec() != QDialog::Accepted) return std::nullopt;
  return FolderBinding{shortName_, folderName_};
}

void AddFolderDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  FormShow();
}

void AddFolderDialog::keyPressEvent(QKeyEvent* event) {
  // Enter finds no default button to press; Esc would reject the dialog.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void AddFolderDialog::FormShow() {
  edtShortName_->clear();
  edtFolder_->clear();
  chosenFolder_.clear();
  chosenFolderText_.clear();
}

void AddFolderDialog::btnFolderClick() {
  std::optional<std::string> chosen = dialogs().ChooseFolder(kChooseFolderTitle);
  // Cancelling the chooser keeps what the box held.
  if (!chosen) return;
  chosenFolder_ = *chosen;
  chosenFolderText_ = QString::fromUtf8(chosen->data(), static_cast<qsizetype>(chosen->size()));
  edtFolder_->setText(chosenFolderText_);
}

std::string AddFolderDialog::FolderText() const {
  const QString text = edtFolder_->text();
  if (!chosenFolder_.empty() && text == chosenFolderText_) return chosenFolder_;
  return text.toUtf8().toStdString();
}

void AddFolderDialog::btnSaveClick() {
  const std::string shortName = edtShortName_->text().toUtf8().toStdString();
  const std::string folder = FolderText();
  if (std::optional<std::string> refusal = CheckNewBinding(shortName, folder)) {
    dialogs().Message(*refusal);
    return;
  }
  shortName_ = shortName;
  folderName_ = folder;
  accept();
}

void AddFolderDialog::btnCloseClick() { reject(); }

}  // namespace pv
