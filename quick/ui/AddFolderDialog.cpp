// SPDX-License-Identifier: GPL-3.0-or-later
#include "quick/ui/AddFolderDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/Dialogs.h"
#include "ui_AddFolderDialog.h"

namespace pv {

namespace {
constexpr const char* kChooseFolderTitle = "Select a directory";
}  // namespace

AddFolderDialog::AddFolderDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AddFolderDialog>()) {
  QFont f;
  f.setFamilies({"Tahoma", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
  f.setPixelSize(11);
  setFont(f);
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(531, 150);
  // The labels are as large as their text in the dialog's font.
  ui_->shortNameLabel->adjustSize();
  ui_->folderLabel->adjustSize();

  connect(ui_->chooseFolderButton, &QPushButton::clicked, this, [this] { ChooseFolder(); });
  connect(ui_->saveButton, &QPushButton::clicked, this, [this] { SaveBinding(); });
  connect(ui_->closeButton, &QPushButton::clicked, this, [this] { reject(); });
}

AddFolderDialog::~AddFolderDialog() = default;

QLineEdit* AddFolderDialog::shortNameEdit() const { return ui_->shortNameEdit; }
QLineEdit* AddFolderDialog::folderEdit() const { return ui_->folderEdit; }
QPushButton* AddFolderDialog::chooseFolderButton() const { return ui_->chooseFolderButton; }
QPushButton* AddFolderDialog::saveButton() const { return ui_->saveButton; }
QPushButton* AddFolderDialog::closeButton() const { return ui_->closeButton; }

std::optional<FolderBinding> AddFolderDialog::Ask() {
  if (exec() != QDialog::Accepted) return std::nullopt;
  return FolderBinding{shortName_, folderName_};
}

void AddFolderDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  ClearFields();
}

void AddFolderDialog::keyPressEvent(QKeyEvent* event) {
  // Enter finds no default button to press; Esc would reject the dialog.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void AddFolderDialog::ClearFields() {
  ui_->shortNameEdit->clear();
  ui_->folderEdit->clear();
  chosenFolder_.clear();
  chosenFolderText_.clear();
}

void AddFolderDialog::ChooseFolder() {
  std::optional<std::string> chosen = dialogs().ChooseFolder(kChooseFolderTitle);
  // Cancelling the chooser keeps what the box held.
  if (!chosen) return;
  chosenFolder_ = *chosen;
  chosenFolderText_ = QString::fromUtf8(chosen->data(), static_cast<qsizetype>(chosen->size()));
  ui_->folderEdit->setText(chosenFolderText_);
}

std::string AddFolderDialog::FolderText() const {
  const QString text = ui_->folderEdit->text();
  if (!chosenFolder_.empty() && text == chosenFolderText_) return chosenFolder_;
  return text.toUtf8().toStdString();
}

void AddFolderDialog::SaveBinding() {
  const std::string shortName = ui_->shortNameEdit->text().toUtf8().toStdString();
  const std::string folder = FolderText();
  if (std::optional<std::string> refusal = CheckNewBinding(shortName, folder)) {
    dialogs().Message(*refusal);
    return;
  }
  shortName_ = shortName;
  folderName_ = folder;
  accept();
}

}  // namespace pv
