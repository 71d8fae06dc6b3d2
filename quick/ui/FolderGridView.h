// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The widgets of the folder grid: 18 flat buttons "MySpeedButton0".."MySpeedButton17" in a
// scrolling area inside the main window's panel, and the popup menu buttonMenu (增加 / 删除).
// The rules live in FolderGrid; this class shows its buttons and forwards events to it.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "quick/FolderGrid.h"

class QAbstractButton;
class QAction;
class QIcon;
class QFrame;
class QMenu;
class QScrollArea;
class QToolButton;
class QWidget;

namespace pv {

class AddFolderDialog;

class FolderGridView : public QObject {
  Q_OBJECT

 public:
  // Grid cell and picture size, and the area the 18 buttons need (with a 10 px margin).
  static constexpr int kButtonWidth = 160;
  static constexpr int kButtonHeight = 100;
  static constexpr int kColumns = 6;

  // Attaches to the panel: a scroll area fills it. The buttons come with LoadButtons().
  explicit FolderGridView(QFrame* myPanel, Shell& shell = platformShell(), QObject* parent = nullptr);
  // Deletes the buttons, the scroll area and the menu (if the panel has not deleted them already).
  ~FolderGridView() override;

  // Builds the 18 buttons from folder.ini. Call once.
  void LoadButtons();
  // Where "增加" gets a binding from; typically the add dialog created at start-up.
  void SetAddDialog(AddFolderDialog* addDialog);
  void SetAskBinding(FolderGrid::AskBinding ask) { ask_ = std::move(ask); }
  // Buttons whose pictures the grid copies for unbound and bound buttons (the main window's
  // hidden btnNoFolder and btnHaveFolder). Without them, or while they have no picture, the grid
  // draws its own. Call before LoadButtons().
  void SetPictureSources(QAbstractButton* unboundPicture, QAbstractButton* boundPicture);

  FolderGrid& grid() { return grid_; }
  int Count() const { return static_cast<int>(buttons_.size()); }
  QToolButton* button(int index) const;
  QScrollArea* scrollArea() const;
  QMenu* buttonMenu() const;
  QAction* bindAction() const { return bindAction_; }
  QAction* unbindAction() const { return unbindAction_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show(int index);
  QIcon Picture(bool bound) const;
  void OpenFolderOf(int index);
  void BindSelected();
  void UnbindSelected();

  FolderGrid grid_;
  FolderGrid::AskBinding ask_;
  QPointer<QScrollArea> scroll_;
  QWidget* content_ = nullptr;
  QPointer<QMenu> buttonMenu_;
  QAction* bindAction_ = nullptr;
  QAction* unbindAction_ = nullptr;
  std::vector<QPointer<QToolButton>> buttons_;
  QPointer<QAbstractButton> noFolderSource_;
  QPointer<QAbstractButton> haveFolderSource_;
};

}  // namespace pv
