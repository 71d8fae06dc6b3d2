// SPDX-License-Identifier: GPL-3.0-or-later
// The folder grid, the add dialog and the quick-tool buttons on a real X server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <initializer_list>
#include <memory>
#include <stdexcept>

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "quick/ui/AddFolderDialog.h"
#include "quick/ui/FolderGridView.h"
#include "quick/ui/QuickPictures.h"
#include "quick/ui/QuickToolsView.h"
#include "tests/support/RecordingShell.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace pv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Exercises the grid view, the add dialog and the tool buttons through the events a user would
// cause, then checks widget state, folder.ini and the recorded shell requests. In the grid tests
// the real pointer is moved with xdotool; the view selects the button under it, and the menu
// actions then work on that selection. A modal dialog blocks the call that opens it, so its input
// is queued on a zero timer beforehand and runs inside the dialog's own event loop. Dialog boxes
// other than the add dialog are answered and recorded by ScriptedDialogs.
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Draws the icon at the grid's 48 by 48 size and brings both images to one pixel format, because
// QImage does not treat images of different formats as equal.
bool SameImage(const QIcon& icon, const QPixmap& pm) {
  return icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32) ==
         pm.toImage().convertToFormat(QImage::Format_ARGB32);
}

// A window with the grid's panel at its place on the first tab.
class GridTest : public ::testing::Test {
 protected:
  GridTest() {
    SetApplicationFolder(app_.path() + "/");
    window_ = std::make_unique<QWidget>();
    window_->resize(687, 427);
    // The top left corner keeps the window, 687 by 427, clear of the point 1200,1000 where PointAt
    // parks the pointer.
    window_->move(0, 0);
    panel_ = new QFrame(window_.get());
    panel_->setObjectName("myPanel");
    panel_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Smaller than the grid it holds, whose buttons reach to 970 by 310, so the panel has to
    // scroll.
    panel_->setGeometry(3, 3, 656, 220);
  }
  ~GridTest() override {
    // The view goes while its panel still exists; the window then deletes the panel as its child.
    view_.reset();
    window_.reset();
    SetApplicationFolder("");
  }

  // With no argument there is no folder.ini at all, which is the first-start case. A failed ASSERT
  // in here ends only this function, not the test that called it.
  void Build(const std::string& folderIni = {}) {
    if (!folderIni.empty()) test::WriteFile(app_ / "folder.ini", folderIni);
    view_ = std::make_unique<FolderGridView>(panel_, shell_);
    view_->LoadButtons();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // Scrolls the button into view and moves the real pointer onto it with xdotool.
  void PointAt(QToolButton* b) {
    view_->scrollArea()->ensureWidgetVisible(b, 0, 0);
    // Taken after the scroll, since scrolling changes where the button lies on the screen.
    QPoint p = b->mapToGlobal(b->rect().center());
    // Off the window first, so that arriving on the button is a real crossing.
    ASSERT_EQ(test::RunProgram({"xdotool", "mousemove", "1200", "1000"}), 0);
    ASSERT_EQ(test::RunProgram({"xdotool", "mousemove", std::to_string(p.x()), std::to_string(p.y())}), 0);
  }

  test::TempDir app_;
  test::ScriptedDialogs dialogs_;
  test::RecordingShell shell_;
  std::unique_ptr<QWidget> window_;
  QFrame* panel_ = nullptr;
  std::unique_ptr<FolderGridView> view_;
};

TEST_F(GridTest, EighteenButtonsInAScrollingPanel) {
  Build();
  ASSERT_EQ(view_->Count(), 18);
  QScrollArea* scroll = view_->scrollArea();
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->parentWidget(), panel_);
  // contentsRect leaves out the panel's frame, so the scroll area must not cover the border.
  EXPECT_TRUE(panel_->contentsRect().contains(scroll->geometry()));
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(i);
    QToolButton* b = view_->button(i);
    ASSERT_TRUE(b);
    EXPECT_EQ(b, panel_->findChild<QToolButton*>(QString("folderButton%1").arg(i)));
    // Six columns of 160 by 100 cells with a margin of 10. Button 7 is in column 1 of row 1, so it
    // starts at 170,110.
    EXPECT_EQ(b->geometry(), QRect(10 + 160 * (i % 6), 10 + 100 * (i / 6), 160, 100));
    EXPECT_EQ(Utf8(b->text()), "添加按钮" + std::to_string(i + 1));
    EXPECT_EQ(b->toolTip(), "");
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);  // picture above the caption
    EXPECT_EQ(b->iconSize(), QSize(48, 48));
    EXPECT_TRUE(SameImage(b->icon(), FolderPicture(false)));
    // Every button can be scrolled fully into view.
    scroll->ensureWidgetVisible(b, 0, 0);
    // The button's place relative to the visible part of the scroll area; it must lie wholly
    // inside after the scroll.
    QRect inViewport(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << inViewport.x() << "," << inViewport.y();
  }
  // Both bars are needed: 970 is wider than the panel's 656 and 310 is higher than its 220.
  EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
}

// A plain path is shown as it is. One that looks like markup has to be escaped and wrapped,
// because Qt would otherwise render it as rich text and hide the tags.
TEST_F(GridTest, BoundButtonsShowTheirFolder) {
  Build("[folder]\r\n2=文档#/home/me/docs\r\n3=R&D#/srv/rd\r\n4=<b>x</b>#/srv/<i>y</i>\r\n");
  QToolButton* b = view_->button(2);
  EXPECT_EQ(Utf8(b->text()), "文档");
  EXPECT_EQ(Utf8(b->toolTip()), "/home/me/docs");
  EXPECT_TRUE(SameImage(b->icon(), FolderPicture(true)));
  EXPECT_EQ(Utf8(view_->button(3)->text()), "R&&D") << "& is shown, not taken as a shortcut marker";
  EXPECT_EQ(Utf8(view_->button(4)->toolTip()), "<p style='white-space:pre'>/srv/&lt;i&gt;y&lt;/i&gt;</p>");
}

// Sets the picture sources between construction and LoadButtons, which is why it does not use
// Build.
TEST_F(GridTest, PicturesAreCopiedFromTheSourceButtons) {
  QPixmap none(48, 48), have(48, 48);
  none.fill(Qt::red);
  have.fill(Qt::blue);
  QToolButton btnNoFolder(window_.get()), btnHaveFolder(window_.get());
  btnNoFolder.setIcon(QIcon(none));
  btnHaveFolder.setIcon(QIcon(have));
  test::WriteFile(app_ / "folder.ini", "[folder]\r\n1=a#/srv/a\r\n");
  view_ = std::make_unique<FolderGridView>(panel_, shell_);
  view_->SetPictureSources(&btnNoFolder, &btnHaveFolder);
  view_->LoadButtons();
  EXPECT_TRUE(SameImage(view_->button(0)->icon(), none));
  EXPECT_TRUE(SameImage(view_->button(1)->icon(), have));
  btnHaveFolder.setIcon(QIcon());  // a copy: the grid keeps its picture
  EXPECT_TRUE(SameImage(view_->button(1)->icon(), have));
  // The source buttons are locals and are destroyed at the end of this body, before the fixture's
  // teardown, so the view is released ahead of them.
  view_.reset();
}

TEST_F(GridTest, PointerSelectsAndClickOpensTheFolder) {
  Build("[folder]\r\n7=b#/srv/b\r\n");
  PointAt(view_->button(7));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->grid().SelectedButton() == 7; }));
  // Moving to a neighbour and back shows that the selection follows the pointer and is not left
  // over from the first visit.
  PointAt(view_->button(8));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->grid().SelectedButton() == 8; }));
  PointAt(view_->button(7));
  ASSERT_EQ(test::RunProgram({"xdotool", "click", "1"}), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell_.requests.empty(); }));
  // One click must make exactly one request; the pointer moves before it make none.
  ASSERT_EQ(shell_.requests.size(), 1u);
  EXPECT_EQ(shell_.requests[0].file, "");
  EXPECT_EQ(shell_.requests[0].directory, "/srv/b");
  EXPECT_EQ(view_->grid().SelectedButton(), 7);
}

TEST_F(GridTest, RightButtonOpensThePopup) {
  Build();
  QToolButton* b = view_->button(5);
  QMenu* menu = view_->buttonMenu();
  PointAt(b);  // the sixth column lies beyond the panel: scrolled into view first
  ASSERT_EQ(test::RunProgram({"xdotool", "click", "3"}), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(Utf8(menu->actions()[0]->text()), "增加");
  EXPECT_EQ(Utf8(menu->actions()[1]->text()), "删除");
  // The popup acts on the selected button, so the right click must leave button 5 selected.
  EXPECT_EQ(view_->grid().SelectedButton(), 5);
  // An open popup holds the mouse and keyboard input, so it is closed before the window goes.
  menu->close();
}

TEST_F(GridTest, BindThroughTheAddDialogShowsTheFolderAtOnce) {
  Build();
  AddFolderDialog addDialog;
  view_->SetAddDialog(&addDialog);
  PointAt(view_->button(4));  // the pointer selects the button the menu acts on
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->grid().SelectedButton() == 4; }));
  // Queued ahead of time; the click on the chooser button below takes this answer instead of
  // opening a folder chooser.
  dialogs_.folderAnswers.push_back(std::string("/srv/projects"));
  bool filled = false;
  QTimer::singleShot(0, &addDialog, [&] {
    // Records that the dialog was already showing when the timer ran, which proves that the input
    // went to the modal loop.
    filled = addDialog.isVisible();
    // insert() adds to what the box holds, so the result is only the new name because showing the
    // dialog emptied the box.
    addDialog.shortNameEdit()->insert(QString::fromUtf8("项目"));
    QTest::mouseClick(addDialog.chooseFolderButton(), Qt::LeftButton);
    QTest::mouseClick(addDialog.saveButton(), Qt::LeftButton);
  });
  view_->bindAction()->trigger();  // runs the dialog modally until 保存
  EXPECT_TRUE(filled);
  EXPECT_FALSE(addDialog.isVisible());
  QToolButton* b = view_->button(4);
  EXPECT_EQ(Utf8(b->text()), "项目");
  EXPECT_EQ(Utf8(b->toolTip()), "/srv/projects");
  EXPECT_TRUE(SameImage(b->icon(), FolderPicture(true)));
  EXPECT_EQ(ReadIniValue(app_ / "folder.ini", "folder", "4"), "项目#/srv/projects");
  EXPECT_THAT(dialogs_.texts("folder"), ElementsAre("Select a directory"));
  // The folder chooser is recorded among the boxes too, so only the messages are checked for being
  // empty.
  EXPECT_THAT(dialogs_.texts("message"), IsEmpty());

  // 增加 on the now bound button is refused before any dialog.
  int asked = 0;
  view_->SetAskBinding([&]() -> std::optional<FolderBinding> {
    ++asked;
    return std::nullopt;
  });
  view_->bindAction()->trigger();
  EXPECT_EQ(asked, 0);
  EXPECT_THAT(dialogs_.texts("message"), ElementsAre("请先删除此按钮的关联！"));

  // 删除 gives the button back its first caption and picture.
  view_->unbindAction()->trigger();
  EXPECT_EQ(Utf8(b->text()), "添加按钮5");
  EXPECT_EQ(b->toolTip(), "");
  EXPECT_TRUE(SameImage(b->icon(), FolderPicture(false)));
  EXPECT_EQ(ReadIniValue(app_ / "folder.ini", "folder", "4"), "");
}

TEST_F(GridTest, ClosingTheAddDialogBindsNothing) {
  Build();
  AddFolderDialog addDialog;
  view_->SetAddDialog(&addDialog);
  PointAt(view_->button(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->grid().SelectedButton() == 0; }));
  // Both boxes get values that would pass the save rules, so closing is the only reason that
  // nothing is bound.
  QTimer::singleShot(0, &addDialog, [&] {
    QTest::keyClicks(addDialog.shortNameEdit(), "a");
    addDialog.folderEdit()->setText("/srv/a");
    QTest::mouseClick(addDialog.closeButton(), Qt::LeftButton);
  });
  view_->bindAction()->trigger();
  EXPECT_EQ(Utf8(view_->button(0)->text()), "添加按钮1");
  EXPECT_FALSE(test::Exists(app_ / "folder.ini"));
}

TEST_F(GridTest, ViewOutlivedByItsPanelOrNot) {
  Build();
  // Destroying the panel first (main window teardown) and the grid afterwards must be safe.
  delete panel_;
  // Deleting the panel also took it out of the window's children, so the window will not delete it
  // again.
  panel_ = nullptr;
  // The scroll area died with the panel. The view must notice this and report null instead of a
  // dangling pointer.
  EXPECT_EQ(view_->scrollArea(), nullptr);
  view_.reset();
}

class AddDialogTest : public ::testing::Test {
 protected:
  // open() shows the dialog and returns at once, so a test can work on it directly. Ask() instead
  // blocks until the dialog is finished.
  void Open() {
    addDialog_.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&addDialog_));
  }
  test::ScriptedDialogs dialogs_;
  AddFolderDialog addDialog_;
};

TEST_F(AddDialogTest, Layout) {
  EXPECT_EQ(Utf8(addDialog_.windowTitle()), "选择文件夹");
  EXPECT_EQ(addDialog_.size(), QSize(531, 150));
  // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
  EXPECT_EQ(addDialog_.minimumSize(), addDialog_.maximumSize());
  EXPECT_EQ(addDialog_.shortNameEdit()->geometry(), QRect(111, 33, 121, 21));
  EXPECT_EQ(addDialog_.folderEdit()->geometry(), QRect(111, 60, 305, 21));
  EXPECT_EQ(addDialog_.chooseFolderButton()->geometry(), QRect(422, 58, 75, 25));
  EXPECT_EQ(addDialog_.saveButton()->geometry(), QRect(191, 99, 75, 25));
  EXPECT_EQ(addDialog_.closeButton()->geometry(), QRect(288, 99, 75, 25));
  EXPECT_EQ(Utf8(addDialog_.chooseFolderButton()->text()), "选择文件夹");
  EXPECT_EQ(Utf8(addDialog_.saveButton()->text()), "保存");
  EXPECT_EQ(Utf8(addDialog_.closeButton()->text()), "关闭");
  QStringList labels;
  for (QLabel* l : addDialog_.findChildren<QLabel*>())
    labels << l->text() + "@" + QString::number(l->x()) + "," + QString::number(l->y());
  // Sorted so that the check does not depend on the order in which the labels were created.
  labels.sort();
  EXPECT_EQ(Utf8(labels.join(" ")), "文件夹@44,70 简称@56,36");
  for (QPushButton* b :
       {addDialog_.chooseFolderButton(), addDialog_.saveButton(), addDialog_.closeButton()}) {
    // Qt makes push buttons in a dialog auto-default unless told otherwise, and Enter would then
    // press one of them.
    EXPECT_FALSE(b->isDefault());
    EXPECT_FALSE(b->autoDefault());
  }
  // Tab order: short name, chooser button, folder, save, close.
  std::vector<QWidget*> order;
  QWidget* w = addDialog_.shortNameEdit();
  // The focus chain is a ring, so the walk ends when it returns to its start. Widgets that Tab
  // skips, such as the labels, are left out.
  do {
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != addDialog_.shortNameEdit());
  EXPECT_THAT(order, ElementsAre(addDialog_.shortNameEdit(), addDialog_.chooseFolderButton(),
                                 addDialog_.folderEdit(), addDialog_.saveButton(), addDialog_.closeButton()));
}

// The boxes are emptied on showing and not on closing, so text set beforehand is gone as well and
// an earlier binding is never offered again.
TEST_F(AddDialogTest, ShowingEmptiesBothBoxes) {
  addDialog_.shortNameEdit()->setText("old");
  addDialog_.folderEdit()->setText("/old");
  Open();
  EXPECT_EQ(addDialog_.shortNameEdit()->text(), "");
  EXPECT_EQ(addDialog_.folderEdit()->text(), "");
  addDialog_.reject();
}

TEST_F(AddDialogTest, SaveRules) {
  struct Case {
    const char* shortName;
    const char* folder;
    const char* message;
  } cases[] = {
      {"", "/srv/a", "请输入简称和选择文件夹后再进行保存！"},
      {"a", "", "请输入简称和选择文件夹后再进行保存！"},
      {"x#y", "/srv/a", "简称中不能包含“#”！"},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortName);
    // Each case must see only its own message, and the dialog is shared by all of them.
    dialogs_.boxes.clear();
    addDialog_.shortNameEdit()->setText(QString::fromUtf8(c.shortName));
    addDialog_.folderEdit()->setText(QString::fromUtf8(c.folder));
    QTest::mouseClick(addDialog_.saveButton(), Qt::LeftButton);
    EXPECT_THAT(dialogs_.texts("message"), ElementsAre(c.message));
    EXPECT_TRUE(addDialog_.isVisible()) << "the dialog stays open";
  }
  // Attached after the refused saves, so the count covers the one valid save.
  QSignalSpy accepted(&addDialog_, &QDialog::accepted);
  addDialog_.shortNameEdit()->setText(QString::fromUtf8(" 文档 "));
  addDialog_.folderEdit()->setText(QString::fromUtf8("/home/me/文 档#1"));
  // Neither the spaces around the name nor the "#" in the folder is a reason to refuse.
  QTest::mouseClick(addDialog_.saveButton(), Qt::LeftButton);
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_FALSE(addDialog_.isVisible());
  EXPECT_EQ(addDialog_.lastShortName(), " 文档 ");  // as typed
  EXPECT_EQ(addDialog_.lastFolder(), "/home/me/文 档#1");
}

TEST_F(AddDialogTest, FolderChooserAnswersAndCancel) {
  Open();
  dialogs_.folderAnswers.push_back(std::string("/srv/data"));
  QTest::mouseClick(addDialog_.chooseFolderButton(), Qt::LeftButton);
  EXPECT_EQ(addDialog_.folderEdit()->text(), "/srv/data");
  // The answers are used in order: the first click took the folder above, so this click gets the
  // cancel.
  dialogs_.folderAnswers.push_back(std::nullopt);  // Cancel keeps what the box held
  QTest::mouseClick(addDialog_.chooseFolderButton(), Qt::LeftButton);
  EXPECT_EQ(addDialog_.folderEdit()->text(), "/srv/data");
  EXPECT_THAT(dialogs_.texts("folder"), ElementsAre("Select a directory", "Select a directory"));

  // A chosen folder whose name is not valid UTF-8 is handed over byte for byte.
  const std::string raw = "/srv/caf\xe9";
  dialogs_.folderAnswers.push_back(raw);
  QTest::mouseClick(addDialog_.chooseFolderButton(), Qt::LeftButton);
  addDialog_.shortNameEdit()->setText("c");
  QTest::mouseClick(addDialog_.saveButton(), Qt::LeftButton);
  EXPECT_EQ(addDialog_.result(), QDialog::Accepted);
  EXPECT_EQ(addDialog_.lastFolder(), raw);
}

TEST_F(AddDialogTest, CloseCancelsEscapeAndEnterDoNothing) {
  Open();
  // Both values are valid, so an Enter that reached the save button would close the dialog and be
  // counted by the accepted spy.
  addDialog_.shortNameEdit()->setText("a");
  addDialog_.folderEdit()->setText("/srv/a");
  QSignalSpy rejected(&addDialog_, &QDialog::rejected);
  QSignalSpy accepted(&addDialog_, &QDialog::accepted);
  // The dialog has no cancel and no default button: Esc and Enter, wherever the focus is, leave
  // it open as it was.
  for (QWidget* w : std::initializer_list<QWidget*>{addDialog_.shortNameEdit(), addDialog_.folderEdit(),
                                                    addDialog_.chooseFolderButton(), addDialog_.saveButton(),
                                                    addDialog_.closeButton()}) {
    SCOPED_TRACE(w->objectName().toStdString());
    // Sent to each widget in turn, because a key goes first to the widget with the focus and the
    // dialog sees only what that widget passes on.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(w, key);
    EXPECT_TRUE(addDialog_.isVisible());
  }
  EXPECT_EQ(rejected.count(), 0);
  EXPECT_EQ(accepted.count(), 0);
  EXPECT_EQ(addDialog_.shortNameEdit()->text(), "a");
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
  // "关闭" cancels.
  QTest::mouseClick(addDialog_.closeButton(), Qt::LeftButton);
  // The count was still 0 after all the keys, so this one rejection comes from the close button.
  EXPECT_EQ(rejected.count(), 1);
  EXPECT_FALSE(addDialog_.isVisible());
}

TEST_F(AddDialogTest, AskReturnsTheBinding) {
  // Queued before Ask(), which does not return until the dialog closes. The timer then fires
  // inside its event loop.
  QTimer::singleShot(0, &addDialog_, [&] {
    addDialog_.shortNameEdit()->setText("n");
    addDialog_.folderEdit()->setText("/srv/n");
    QTest::mouseClick(addDialog_.saveButton(), Qt::LeftButton);
  });
  EXPECT_EQ(addDialog_.Ask(), (FolderBinding{"n", "/srv/n"}));
  QTimer::singleShot(0, &addDialog_, [&] { QTest::mouseClick(addDialog_.closeButton(), Qt::LeftButton); });
  // Closing gives nullopt even though the previous call on the same dialog returned a binding.
  EXPECT_EQ(addDialog_.Ask(), std::nullopt);
}

TEST(QuickToolsViewTest, ButtonsAndMenuItemsRunTheirTools) {
  test::ScriptedDialogs dialogs;
  test::RecordingShell shell;
  QWidget box;
  QPushButton baidu("中文搜索", &box), everything("Everything搜索", &box), google("谷歌搜索", &box),
      translation("翻译", &box), calculator("计算器", &box), help("更新与帮助", &box);
  QAction update("软件更新", &box), menuHelp("帮助", &box);
  // The lambda below captures this by reference and is called on each click, so the text must
  // outlive the view.
  std::string text = "C# a&b";
  QuickToolsView view(
      {&baidu, &everything, &google, &translation, &calculator, &help, &update, &menuHelp},
      [&] { return text; }, shell);
  QTest::mouseClick(&baidu, Qt::LeftButton);
  QTest::mouseClick(&google, Qt::LeftButton);
  QTest::mouseClick(&translation, Qt::LeftButton);
  QTest::mouseClick(&help, Qt::LeftButton);
  update.trigger();
  menuHelp.trigger();
  std::vector<std::string> files;
  // The web tools pass their address as the request's file, so the list shows both the addresses
  // and the order of the clicks.
  for (const auto& r : shell.requests) files.push_back(r.file);
  EXPECT_THAT(
      files, ElementsAre(
                 "https://www.baidu.com/s?wd=C%23%20a%26b", "https://www.google.com/search?q=C%23%20a%26b",
                 "https://fanyi.baidu.com/#en/zh/C%23%20a%26b", "https://parvanel.example.org/parvanel.html",
                 "https://parvanel.example.org/download.html", "https://parvanel.example.org/download.html"));
  // The view gives the button its picture; the test sets none.
  EXPECT_FALSE(baidu.icon().isNull());
  EXPECT_EQ(baidu.iconSize(), QSize(32, 32));

  // A failing text source is reported, not thrown through Qt.
  QuickToolsView failing(
      {&baidu, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      []() -> std::string { throw std::runtime_error("no text"); }, shell);
  // The first view's search runs as well and adds a request that is not checked. The second view
  // has only this one button, the other seven being null, and its exception ends in the error box
  // below.
  QTest::mouseClick(&baidu, Qt::LeftButton);  // both views are connected to it
  EXPECT_THAT(dialogs.texts("error"), ElementsAre("no text"));
}

}  // namespace
}  // namespace pv
