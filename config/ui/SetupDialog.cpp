// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/ui/SetupDialog.h"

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

namespace pv {

namespace {

// Builds the settings window from widgets at fixed pixel positions and keeps it in step with
// rules_, which holds the state and writes the files. Data goes one way: a click or toggle calls
// the matching rules_ method inside Guarded, then Fill or ShowFields copies the resulting state
// back into the widgets. The constructor depends on its order, since the widgets must exist before
// they are connected and rules_ must be loaded before it is shown. The height here is in pixels
// and applies to the rows of every list box.
constexpr int kItemHeight = 14;

// The length is passed explicitly, so the text is not cut at an embedded zero character.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// List rows of a fixed height, as the dialog's list boxes have.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Only the height is overridden; the width still comes from the text, so long entries keep their
  // full width.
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
  // A new pixmap has undefined content, so it is cleared before anything is drawn on it.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  switch (kind) {
    case Picture::Add:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(46, 139, 87));
      // The disc spans 1 to 15 in both directions, which puts its centre at (8, 8); the strokes of
      // the plus cross there.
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
  // The painter must let go of the pixmap before the icon takes its copy.
  p.end();
  return QIcon(pm);
}

// The parent owns the frame and deletes it. Coordinates are relative to that parent, so widgets
// placed inside a frame count from the frame's corner, not the window's.
QGroupBox* Frame(QWidget* parent, const char* name, const char* title, int x, int y, int w, int h) {
  auto* g = new QGroupBox(QString::fromUtf8(title), parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setGeometry(x, y, w, h);
  return g;
}

QListWidget* ListBox(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* l = new QListWidget(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(x, y, w, h);
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  l->setUniformItemSizes(true);
  // A view does not take ownership of its delegate, so the list is made the delegate's parent and
  // deletes it.
  l->setItemDelegate(new FixedHeightDelegate(l));
  return l;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text, int x, int y, int w, int h,
                    std::optional<Picture> picture = std::nullopt) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, y, w, h);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
  // one of them.
  b->setAutoDefault(false);
  b->setDefault(false);
  if (picture) {
    b->setIcon(DrawPicture(*picture));
    b->setIconSize(QSize(16, 16));
  }
  return b;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* text, int x, int y, int w, int h) {
  auto* c = new QCheckBox(QString::fromUtf8(text), parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setGeometry(x, y, w, h);
  return c;
}

// The row of the selected entry, -1 when none is selected.
int SelectedRow(const QListWidget* list) {
  // Asks for the selection, not the current row, because a list can have a current row that is not
  // selected, and a delete must act only on what is highlighted.
  const auto rows = list->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// Rebuilds the list box from items and selects selectRow. A row outside the new list, such as -1
// or one past the end, leaves nothing selected.
void Fill(QListWidget* list, const std::vector<std::string>& items, int selectRow) {
  // Keeps the list's own signals silent while it is emptied and refilled.
  QSignalBlocker block(list);
  list->clear();
  for (const auto& s : items) list->addItem(Q(s));
  if (selectRow >= 0 && selectRow < list->count()) {
    list->setCurrentRow(selectRow, QItemSelectionModel::ClearAndSelect);
  } else {
    list->clearSelection();
    // The current row is reset too, so no keyboard position remains on an entry the user did not
    // pick.
    list->setCurrentRow(-1, QItemSelectionModel::Clear);
  }
}

}  // namespace

TfrmSetup::TfrmSetup(QWidget* parent, const std::string& appPath) : QDialog(parent), rules_(appPath) {
  BuildLayout();
  Connect();
  // Runs before the first display, so the lists and fields below show what was read or the
  // defaults just written. Nothing here touches a widget.
  Guarded([this] { rules_.FormCreate(); });
  ShowLists();
  ShowFields();
}

TfrmSetup::~TfrmSetup() = default;

void TfrmSetup::BuildLayout() {
  setObjectName(QStringLiteral("frmSetup"));
  setWindowTitle(QString::fromUtf8("设置"));
  // A fixed dialog border: close box only, no minimize or maximize.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // The positions below are absolute and do not adapt, so the size must stay fixed.
  setFixedSize(647, 429);
  setModal(false);
  setSizeGripEnabled(false);

  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
  // The size is in pixels, like the geometry, so the text does not grow with the screen's DPI
  // setting while the boxes stay the same.
  font.setPixelSize(12);
  setFont(font);

  auto* grpExt = Frame(this, "GroupBox1", "需要监听文件的扩展名", 8, 8, 145, 342);
  lstExt_ = ListBox(grpExt, "lstExt", 16, 21, 113, 276);
  btnAddExt_ = Button(grpExt, "btnAddExt", "新增", 3, 303, 70, 28, Picture::Add);
  btnDelExt_ = Button(grpExt, "btnDelExt", "删除", 72, 303, 70, 28, Picture::Delete);

  // The designed default list; never shown.
  listBoxDefault_ = ListBox(this, "listBoxDefault", 0, 0, 0, 0);
  for (const auto& e : SetupRules::DefaultExtensions()) listBoxDefault_->addItem(Q(e));
  listBoxDefault_->setVisible(false);

  auto* grpKey = Frame(this, "GroupBox2", "全局热键", 159, 8, 266, 97);
  comboBox1_ = new QComboBox(grpKey);
  comboBox1_->setObjectName(QStringLiteral("ComboBox1"));
  comboBox1_->setGeometry(64, 21, 145, 22);
  comboBox1_->setEditable(true);
  comboBox1_->setInsertPolicy(QComboBox::NoInsert);
  comboBox1_->addItems(
      {QStringLiteral("Control+Caps Lock "), QStringLiteral("Control+Space"), QStringLiteral("Win+Space")});
  comboBox1_->setEditText(QStringLiteral("Control+Caps Lock "));
  // The hotkey stays Ctrl+Caps Lock: these two buttons and the combo box change nothing.
  btnRegHotkey_ = Button(grpKey, "btnRegHotkey", "注册热键", 8, 57, 85, 25);
  btnDelHotkey_ = Button(grpKey, "btnDelHotkey", "删除热键", 93, 57, 85, 25);
  btnFindkey_ = Button(grpKey, "btnFindkey", "寻找热键", 178, 57, 85, 25, Picture::Find);

  auto* grpDrive = Frame(this, "GroupBox3", "需要监听的目录", 159, 111, 194, 239);
  lstDrive_ = ListBox(grpDrive, "lstDrive", 16, 27, 160, 166);
  btnAddFolder_ = Button(grpDrive, "btnAddFolder", "新增", 28, 199, 70, 28, Picture::Add);
  btnDelFolder_ = Button(grpDrive, "btnDelFolder", "删除", 104, 199, 70, 28, Picture::Delete);

  auto* grpExclude = Frame(this, "GroupBox4", "不需要监听的目录", 355, 111, 278, 239);
  lstExclude_ = ListBox(grpExclude, "lstExclude", 17, 27, 248, 166);
  btnDelExclude_ = Button(grpExclude, "btnDelExclude", "删除", 205, 199, 70, 28, Picture::Delete);

  auto* grpStart = Frame(this, "GroupBox5", "启动", 431, 8, 202, 97);
  chbAutoBoot_ = CheckBox(grpStart, "chbAutoBoot", "随系统自启动", 49, 23, 97, 18);
  chbHide_ = CheckBox(grpStart, "chbHide", "启动后自动隐藏", 49, 47, 97, 18);
  // The texts need a little more room than the designed 97 px in a CJK fallback font.
  for (auto* c : {chbAutoBoot_, chbHide_}) c->resize(std::max(97, c->sizeHint().width()), 18);

  auto* label = new QLabel(QString::fromUtf8("Everything软件位置"), this);
  label->setObjectName(QStringLiteral("Label1"));
  label->move(8, 356);
  label->resize(label->sizeHint().width(), 22);
  edtFolder_ = new QLineEdit(this);
  edtFolder_->setObjectName(QStringLiteral("edtFolder"));
  edtFolder_->setGeometry(120, 356, 482, 22);
  // Typing is blocked because only the folder chooser leads to a write; typed text would never
  // reach rules_.
  edtFolder_->setReadOnly(true);
  btnEverything_ = Button(this, "btnEverything", "...", 608, 356, 22, 25);

  lblTips_ = new QLabel(this);
  lblTips_->setObjectName(QStringLiteral("lblTips"));
  // The width is 504, so the notice ends at x = 543, 6 px short of the Close button at 549.
  lblTips_->setGeometry(39, 399, 549 - 39 - 6, 16);

  btnClose_ = Button(this, "btnClose", "关闭", 549, 393, 90, 28, Picture::Close);
}

void TfrmSetup::Connect() {
  // The size comparison tells an added entry from a cancelled or refused one. With row 2 selected,
  // growing from 5 to 6 entries selects row 3; without growth row 2 stays selected, and -1 stays
  // -1.
  connect(btnAddExt_, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow(lstExt_);
    const std::size_t before = rules_.lstExt().size();
    Guarded([this] { rules_.btnAddExtClick(); });
    // The new entry goes first, so a selected entry moves down one row.
    Fill(lstExt_, rules_.lstExt(), row >= 0 && rules_.lstExt().size() > before ? row + 1 : row);
  });
  connect(btnAddFolder_, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow(lstDrive_);
    Guarded([this] { rules_.btnAddFolderClick(); });
    // A new folder goes to the end, so the selected row keeps its number.
    Fill(lstDrive_, rules_.lstDrive(), row);
  });
  // After a delete no entry is selected, so a second click never deletes a neighbour unseen.
  connect(btnDelExt_, &QPushButton::clicked, this, [this] {
    // The widget row serves directly as the index into the list in rules_. That holds only while
    // Fill adds the entries in the same order and the list box is not sorted.
    const int row = SelectedRow(lstExt_);
    Guarded([&] { rules_.btnDelExtClick(row); });
    Fill(lstExt_, rules_.lstExt(), -1);
  });
  connect(btnDelFolder_, &QPushButton::clicked, this, [this] {
    // With nothing selected this passes -1, which removes no entry but still writes the file
    // again.
    const int row = SelectedRow(lstDrive_);
    Guarded([&] { rules_.btnDelFolderClick(row); });
    Fill(lstDrive_, rules_.lstDrive(), -1);
  });
  connect(btnDelExclude_, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow(lstExclude_);
    Guarded([&] { rules_.btnDelExcludeClick(row); });
    Fill(lstExclude_, rules_.lstExclude(), -1);
  });
  connect(btnEverything_, &QPushButton::clicked, this, [this] {
    Guarded([this] { rules_.btnEverythingClick(); });
    // Also runs after a cancelled chooser, where it just shows the unchanged folder again.
    ShowFields();
  });
  // Ticking a box from code runs its handler just as a click does.
  connect(chbAutoBoot_, &QCheckBox::toggled, this, [this](bool on) {
    Guarded([&] { rules_.chbAutoBootClick(on); });
    // Shows the state rules_ now holds. ShowFields blocks the boxes' signals, so this does not set
    // off toggled again.
    ShowFields();
  });
  connect(chbHide_, &QCheckBox::toggled, this, [this](bool on) {
    Guarded([&] { rules_.chbHideClick(on); });
    ShowFields();
  });
  connect(btnFindkey_, &QPushButton::clicked, this, [this] {
    // Does nothing as long as no handler has been set.
    if (findHotkey_) pv::Guarded(findHotkey_);
  });
  // Closing only hides the dialog; it is never destroyed before the program ends.
  connect(btnClose_, &QPushButton::clicked, this, &QWidget::close);
}

// Swallows the Cancel key (Escape), which QDialog would otherwise take as a reject and hide the
// window. Other keys go to QDialog as usual.
void TfrmSetup::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmSetup::ShowSetup() { BringForward(this); }

// Fills all three lists with nothing selected, so the delete buttons have no target until the user
// picks an entry.
void TfrmSetup::ShowLists() {
  Fill(lstExt_, rules_.lstExt(), -1);
  Fill(lstDrive_, rules_.lstDrive(), -1);
  Fill(lstExclude_, rules_.lstExclude(), -1);
}

void TfrmSetup::ShowFields() {
  edtFolder_->setText(Q(rules_.edtFolder()));
  {
    // Without the blockers, setChecked would emit toggled and run the click handlers, writing
    // settings merely because they were displayed. The inner scope ends the blocking as soon as
    // both boxes are set.
    QSignalBlocker a(chbAutoBoot_), h(chbHide_);
    chbAutoBoot_->setChecked(rules_.chbAutoBoot());
    chbHide_->setChecked(rules_.chbHide());
  }
  // A long notice (it may name a deep folder) is shortened in the middle; the tooltip holds it all.
  const QString tip = Q(rules_.lblTips());
  lblTips_->setToolTip(tip);
  // Shortens the full text from rules_, not the label's present text, so repeated calls never
  // shorten an already shortened notice.
  lblTips_->setText(lblTips_->fontMetrics().elidedText(tip, Qt::ElideMiddle, lblTips_->width()));
}

}  // namespace pv
