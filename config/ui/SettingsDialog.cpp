// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/ui/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>
#include <optional>

#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/ui/WindowForward.h"
#include "ui_SettingsDialog.h"

namespace pv {

namespace {

constexpr int kItemHeight = 14;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// List rows of a fixed height, as the dialog's list boxes have.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(kItemHeight);
    return s;
  }
};

// The small pictures of the buttons, drawn here so the dialog needs no image files.
enum class Picture { Add, Delete, Find, Close };

QIcon DrawPicture(Picture kind) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  switch (kind) {
    case Picture::Add:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(46, 139, 87));
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
      p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
      break;
    case Picture::Delete:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(200, 55, 45));
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
      break;
    case Picture::Find:
      p.setPen(QPen(QColor(40, 90, 160), 2));
      p.setBrush(QColor(220, 235, 250));
      p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
      p.setPen(QPen(QColor(40, 90, 160), 2.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(10, 10), QPointF(14, 14));
      break;
    case Picture::Close: {
      p.setPen(QPen(QColor(90, 90, 90), 1.2));
      p.setBrush(QColor(235, 235, 235));
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
      p.setPen(QPen(QColor(200, 55, 45), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5, 5), QPointF(11, 11));
      p.drawLine(QPointF(11, 5), QPointF(5, 11));
      break;
    }
  }
  p.end();
  return QIcon(pm);
}

// The row of the selected entry, -1 when none is selected.
int SelectedRow(const QListWidget* list) {
  const auto rows = list->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void Fill(QListWidget* list, const std::vector<std::string>& items, int selectRow) {
  QSignalBlocker block(list);
  list->clear();
  for (const auto& s : items) list->addItem(Q(s));
  if (selectRow >= 0 && selectRow < list->count()) {
    list->setCurrentRow(selectRow, QItemSelectionModel::ClearAndSelect);
  } else {
    list->clearSelection();
    list->setCurrentRow(-1, QItemSelectionModel::Clear);
  }
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent, const std::string& appPath)
    : QDialog(parent), ui_(std::make_unique<Ui::SettingsDialog>()), rules_(appPath) {
  SetUpWidgets();
  Connect();
  Guarded([this] { rules_.ReadSettings(); });
  ShowLists();
  ShowFields();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::SetUpWidgets() {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
  font.setPixelSize(12);
  setFont(font);
  ui_->setupUi(this);
  // A fixed dialog border: close box only, no minimize or maximize.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(647, 429);

  for (QListWidget* list :
       {ui_->extensionList, ui_->defaultExtensionList, ui_->watchedFolderList, ui_->excludedFolderList})
    list->setItemDelegate(new FixedHeightDelegate(list));
  // The designed default list; never shown.
  for (const auto& e : SetupRules::DefaultExtensions()) ui_->defaultExtensionList->addItem(Q(e));
  const auto setPicture = [](QPushButton* button, Picture picture) {
    button->setIcon(DrawPicture(picture));
    button->setIconSize(QSize(16, 16));
  };
  for (QPushButton* b : {ui_->addExtensionButton, ui_->addWatchedFolderButton}) setPicture(b, Picture::Add);
  for (QPushButton* b :
       {ui_->deleteExtensionButton, ui_->deleteWatchedFolderButton, ui_->deleteExcludedFolderButton})
    setPicture(b, Picture::Delete);
  setPicture(ui_->findHotkeyButton, Picture::Find);
  setPicture(ui_->closeButton, Picture::Close);
  // The texts need a little more room than the designed 97 px in a CJK fallback font.
  for (QCheckBox* c : {ui_->autoStartCheck, ui_->startHiddenCheck})
    c->resize(std::max(97, c->sizeHint().width()), 18);
  QLabel* label = ui_->everythingFolderLabel;
  label->resize(label->sizeHint().width(), 22);
}

void SettingsDialog::Connect() {
  connect(ui_->addExtensionButton, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow(ui_->extensionList);
    const std::size_t before = rules_.Extensions().size();
    Guarded([this] { rules_.AddExtension(); });
    // The new entry goes first, so a selected entry moves down one row.
    Fill(ui_->extensionList, rules_.Extensions(),
         row >= 0 && rules_.Extensions().size() > before ? row + 1 : row);
  });
  connect(ui_->addWatchedFolderButton, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow(ui_->watchedFolderList);
    Guarded([this] { rules_.AddWatchedFolder(); });
    Fill(ui_->watchedFolderList, rules_.WatchedFolders(), row);
  });
  // After a delete no entry is selected, so a second click never deletes a neighbour unseen.
  connect(ui_->deleteExtensionButton, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow(ui_->extensionList);
    Guarded([&] { rules_.DeleteExtension(row); });
    Fill(ui_->extensionList, rules_.Extensions(), -1);
  });
  connect(ui_->deleteWatchedFolderButton, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow(ui_->watchedFolderList);
    Guarded([&] { rules_.DeleteWatchedFolder(row); });
    Fill(ui_->watchedFolderList, rules_.WatchedFolders(), -1);
  });
  connect(ui_->deleteExcludedFolderButton, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow(ui_->excludedFolderList);
    Guarded([&] { rules_.DeleteExcludedFolder(row); });
    Fill(ui_->excludedFolderList, rules_.ExcludedFolders(), -1);
  });
  connect(ui_->chooseEverythingFolderButton, &QPushButton::clicked, this, [this] {
    Guarded([this] { rules_.ChooseEverythingFolder(); });
    ShowFields();
  });
  // Ticking a box from code runs its handler just as a click does.
  connect(ui_->autoStartCheck, &QCheckBox::toggled, this, [this](bool on) {
    Guarded([&] { rules_.SetAutoStart(on); });
    ShowFields();
  });
  connect(ui_->startHiddenCheck, &QCheckBox::toggled, this, [this](bool on) {
    Guarded([&] { rules_.SetStartHidden(on); });
    ShowFields();
  });
  connect(ui_->findHotkeyButton, &QPushButton::clicked, this, [this] {
    if (findHotkey_) pv::Guarded(findHotkey_);
  });
  // Closing only hides the dialog; it is never destroyed before the program ends.
  connect(ui_->closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void SettingsDialog::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void SettingsDialog::ShowSettings() { BringForward(this); }

void SettingsDialog::ShowLists() {
  Fill(ui_->extensionList, rules_.Extensions(), -1);
  Fill(ui_->watchedFolderList, rules_.WatchedFolders(), -1);
  Fill(ui_->excludedFolderList, rules_.ExcludedFolders(), -1);
}

void SettingsDialog::ShowFields() {
  ui_->everythingFolderEdit->setText(Q(rules_.EverythingFolder()));
  {
    QSignalBlocker a(ui_->autoStartCheck), h(ui_->startHiddenCheck);
    ui_->autoStartCheck->setChecked(rules_.AutoStart());
    ui_->startHiddenCheck->setChecked(rules_.StartHidden());
  }
  // A long notice (it may name a deep folder) is shortened in the middle; the tooltip holds it all.
  const QString tip = Q(rules_.Notice());
  ui_->noticeLabel->setToolTip(tip);
  ui_->noticeLabel->setText(
      ui_->noticeLabel->fontMetrics().elidedText(tip, Qt::ElideMiddle, ui_->noticeLabel->width()));
}

QListWidget* SettingsDialog::extensionList() const { return ui_->extensionList; }
QListWidget* SettingsDialog::watchedFolderList() const { return ui_->watchedFolderList; }
QListWidget* SettingsDialog::excludedFolderList() const { return ui_->excludedFolderList; }
QLineEdit* SettingsDialog::everythingFolderEdit() const { return ui_->everythingFolderEdit; }
QCheckBox* SettingsDialog::autoStartCheck() const { return ui_->autoStartCheck; }
QCheckBox* SettingsDialog::startHiddenCheck() const { return ui_->startHiddenCheck; }
QLabel* SettingsDialog::noticeLabel() const { return ui_->noticeLabel; }
QComboBox* SettingsDialog::hotkeyCombo() const { return ui_->hotkeyCombo; }

}  // namespace pv
