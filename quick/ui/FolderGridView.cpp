// SPDX-License-Identifier: GPL-3.0-or-later
#include "quick/ui/FolderGridView.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QMenu>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "quick/ui/AddFolderDialog.h"
#include "quick/ui/QuickPictures.h"

namespace pv {

namespace {

// Builds the folder buttons and their popup menu inside a panel and keeps them in step with grid_,
// which holds the state. Pointer, click and menu events are passed to grid_ by button index, and
// Show() then copies the caption, hint and picture of a changed button back to its widget. The
// menu actions carry no index: they work on the button grid_ reports as selected. AddButtons() has
// to run before there is anything to show.
constexpr int kMargin = 10;
const char* const kTagProperty = "tag";

QString FromBytes(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A button caption shows "&" as it is instead of making it a shortcut marker.
QString CaptionText(const std::string& caption) { return FromBytes(caption).replace('&', "&&"); }

// Tooltips that look like markup are shown as plain text.
QString TooltipText(const std::string& hint) {
  QString text = FromBytes(hint);
  // Escaped characters are decoded only in rich text, so the paragraph tag is there to make Qt
  // treat the result as such. The pre style keeps runs of spaces and line breaks.
  if (Qt::mightBeRichText(text)) text = "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>";
  return text;
}

}  // namespace

FolderGridView::FolderGridView(QFrame* myPanel, Shell& shell, QObject* parent)
    : QObject(parent), grid_(shell) {
  scroll_ = new QScrollArea(myPanel);
  scroll_->setObjectName("FolderGridScroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
  content_ = new QWidget;
  content_->setObjectName("FolderGridContent");
  content_->setFixedSize(kColumns * kButtonWidth + 2 * kMargin,
                         (kFolderButtonCount / kColumns) * kButtonHeight + 2 * kMargin);
  scroll_->setWidget(content_);
  QLayout* layout = myPanel->layout();
  if (!layout) {
    layout = new QVBoxLayout(myPanel);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  layout->addWidget(scroll_);

  buttonMenu_ = new QMenu(myPanel);
  buttonMenu_->setObjectName("folderButtonMenu");
  bindAction_ = buttonMenu_->addAction(QString::fromUtf8("增加"));
  bindAction_->setObjectName("bindFolderAction");
  unbindAction_ = buttonMenu_->addAction(QString::fromUtf8("删除"));
  unbindAction_->setObjectName("unbindFolderAction");
  connect(bindAction_, &QAction::triggered, this, [this] { BindSelected(); });
  connect(unbindAction_, &QAction::triggered, this, [this] { UnbindSelected(); });
}

FolderGridView::~FolderGridView() {
  delete buttonMenu_.data();
  delete scroll_.data();
}

void FolderGridView::SetAddDialog(AddFolderDialog* addDialog) {
  QPointer<AddFolderDialog> dialog(addDialog);
  ask_ = [dialog]() -> std::optional<FolderBinding> {
    if (!dialog) return std::nullopt;
    return dialog->Ask();
  };
}

QScrollArea* FolderGridView::scrollArea() const { return scroll_.data(); }
QMenu* FolderGridView::buttonMenu() const { return buttonMenu_.data(); }

void FolderGridView::SetPictureSources(QAbstractButton* unboundPicture, QAbstractButton* boundPicture) {
  noFolderSource_ = unboundPicture;
  haveFolderSource_ = boundPicture;
}

QIcon FolderGridView::Picture(bool bound) const {
  QAbstractButton* source = bound ? haveFolderSource_.data() : noFolderSource_.data();
  // A copy of the source's picture, so later changes of the source do not reach the grid.
  if (source && !source->icon().isNull()) return QIcon(source->icon().pixmap(48, 48));
  return QIcon(FolderPicture(bound));
}

QToolButton* FolderGridView::button(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return buttons_[static_cast<std::size_t>(index)].data();
}

void FolderGridView::LoadButtons() {
  if (!content_ || !buttons_.empty()) return;
  grid_.LoadButtons();
  for (int i = 0; i < grid_.Count(); ++i) {
    auto* b = new QToolButton(content_);
    b->setObjectName(QString("folderButton%1").arg(i));
    b->setGeometry(kMargin + kButtonWidth * (i % kColumns), kMargin + kButtonHeight * (i / kColumns),
                   kButtonWidth, kButtonHeight);
    b->setProperty(kTagProperty, i);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(48, 48));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setContextMenuPolicy(Qt::CustomContextMenu);
    b->installEventFilter(this);
    connect(b, &QToolButton::clicked, this, [this, i] { Guarded([&] { OpenFolderOf(i); }); });
    connect(b, &QWidget::customContextMenuRequested, this, [this, i, b](const QPoint& pos) {
      grid_.Select(i);
      if (buttonMenu_) buttonMenu_->popup(b->mapToGlobal(pos));
    });
    buttons_.emplace_back(b);
    Show(i);
    b->show();
  }
}

void FolderGridView::Show(int index) {
  QToolButton* b = button(index);
  if (!b) return;
  const FolderButton& model = grid_.Button(index);
  b->setText(CaptionText(model.caption));
  b->setToolTip(TooltipText(model.hint));
  b->setIcon(Picture(model.folderPicture));
}

bool FolderGridView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter) {
    QVariant tag = watched->property(kTagProperty);
    if (tag.isValid()) grid_.Select(tag.toInt());
  }
  return QObject::eventFilter(watched, event);
}

void FolderGridView::OpenFolderOf(int index) {
  // The pointer entered the clicked button before the click; a click that came without that
  // (keyboard or accessibility) still opens the button that was clicked.
  grid_.Select(index);
  grid_.OpenSelected();
}

void FolderGridView::BindSelected() {
  Guarded([&] {
    const int index = grid_.SelectedButton();
    if (grid_.BindSelected(ask_)) Show(index);
  });
}

void FolderGridView::UnbindSelected() {
  Guarded([&] {
    const int index = grid_.SelectedButton();
    grid_.UnbindSelected();
    Show(index);
  });
}

}  // namespace pv
