// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog as a window on a private X server: its layout, showing and hiding, and
// real clicks on its controls, with the boxes answered by ScriptedDialogs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>

#include "config/IniFile.h"
#include "config/LineList.h"
#include "config/ui/SettingsDialog.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::ScopedEnv;

using test::ScriptedDialogs;
using test::TempDir;
using ::testing::ElementsAre;

// Parses the file with the same LineList class the tests write with, so a check compares entries
// and not raw bytes or line endings. The load itself is not checked here; a failed load shows only
// as a mismatch in the caller's comparison.
std::vector<std::string> ReadList(const std::string& path) {
  LineList l;
  l.LoadFromFile(path);
  return l.items;
}

// Row texts from top to bottom, so comparing the result also checks order and duplicates.
QStringList Items(const QListWidget* l) {
  QStringList out;
  for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
  return out;
}

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Member order matters: app, home and both environment overrides are built from tmp, so tmp must
// be declared first, and it is destroyed last. A dialog made inside a test therefore sees the
// temporary HOME and XDG_CONFIG_HOME. app keeps its trailing slash because the tests append bare
// file names to it, as in app + "ext.ini".
class SetupDialogTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string app = tmp / "app/";
  std::string home = tmp / "home";
  ScopedEnv homeEnv{"HOME", home};
  ScopedEnv xdgEnv{"XDG_CONFIG_HOME", tmp / "config"};
  ScriptedDialogs boxes;

  // Members are initialised before this body runs, so the overrides already point at these folders
  // when they are made. No list file is written, which means a test that adds none starts as a
  // first start.
  SetupDialogTest() {
    test::MakeDirs(app);
    test::MakeDirs(home);
  }
  // Finds a descendant at any depth by object name and type; a widget of that name but another
  // type also gives null. The EXPECT records the failure without ending the test, so a caller that
  // must not go on with null has to assert for itself, as the layout loop does.
  template <class W>
  static W* Child(QWidget* dlg, const char* name) {
    auto* w = dlg->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
};

TEST_F(SetupDialogTest, LayoutFollowsTheDesign) {
  SettingsDialog dlg(nullptr, app);
  EXPECT_EQ(dlg.windowTitle(), Text("设置"));
  EXPECT_EQ(dlg.objectName(), "SettingsDialog");
  // Equal minimum and maximum sizes are what make the window impossible to resize.
  EXPECT_EQ(dlg.minimumSize(), QSize(647, 429));
  EXPECT_EQ(dlg.maximumSize(), QSize(647, 429));
  EXPECT_FALSE(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dlg.isVisible());  // created hidden

  // Tahoma where installed, else a font that has the dialog's Chinese characters.
  EXPECT_EQ(dlg.font().pixelSize(), 12);
  // This is the family asked for, not the one the system resolved to, so it holds without Tahoma
  // installed. value(0) gives an empty string for an empty list, where indexing would be out of
  // range.
  EXPECT_EQ(dlg.font().families().value(0), "Tahoma");
  QFontMetrics fm(dlg.font());
  // Iterating over the literal also visits its terminating null character, which is why c == 0 is
  // let through.
  for (char32_t c : U"设置需要监听文件的扩展名")
    EXPECT_TRUE(c == 0 || fm.inFontUcs4(c)) << QFontInfo(dlg.font()).family().toStdString();

  // One expected widget. rect is relative to the parent named beside it, and a null text means
  // that no caption is compared.
  struct Expected {
    const char* name;
    const char* parent;
    QRect rect;
    const char* text;
  };
  const Expected table[] = {
      {"extensionsBox", "SettingsDialog", {8, 8, 145, 342}, "需要监听文件的扩展名"},
      {"extensionList", "extensionsBox", {16, 21, 113, 276}, nullptr},
      {"addExtensionButton", "extensionsBox", {3, 303, 70, 28}, "新增"},
      {"deleteExtensionButton", "extensionsBox", {72, 303, 70, 28}, "删除"},
      {"hotkeyBox", "SettingsDialog", {159, 8, 266, 97}, "全局热键"},
      {"hotkeyCombo", "hotkeyBox", {64, 21, 145, 22}, nullptr},
      {"registerHotkeyButton", "hotkeyBox", {8, 57, 85, 25}, "注册热键"},
      {"deleteHotkeyButton", "hotkeyBox", {93, 57, 85, 25}, "删除热键"},
      {"findHotkeyButton", "hotkeyBox", {178, 57, 85, 25}, "寻找热键"},
      {"watchedFoldersBox", "SettingsDialog", {159, 111, 194, 239}, "需要监听的目录"},
      {"watchedFolderList", "watchedFoldersBox", {16, 27, 160, 166}, nullptr},
      {"addWatchedFolderButton", "watchedFoldersBox", {28, 199, 70, 28}, "新增"},
      {"deleteWatchedFolderButton", "watchedFoldersBox", {104, 199, 70, 28}, "删除"},
      {"excludedFoldersBox", "SettingsDialog", {355, 111, 278, 239}, "不需要监听的目录"},
      {"excludedFolderList", "excludedFoldersBox", {17, 27, 248, 166}, nullptr},
      {"deleteExcludedFolderButton", "excludedFoldersBox", {205, 199, 70, 28}, "删除"},
      {"startBox", "SettingsDialog", {431, 8, 202, 97}, "启动"},
      {"everythingFolderEdit", "SettingsDialog", {120, 356, 482, 22}, nullptr},
      {"chooseEverythingFolderButton", "SettingsDialog", {608, 356, 22, 25}, "..."},
      {"closeButton", "SettingsDialog", {549, 393, 90, 28}, "关闭"},
  };
  for (const auto& e : table) {
    SCOPED_TRACE(e.name);
    auto* w = Child<QWidget>(&dlg, e.name);
    // Ends the test here, because the next lines dereference w.
    ASSERT_NE(w, nullptr);
    // The geometry means little without the right parent: addExtensionButton at (3, 303) inside
    // extensionsBox at (8, 8) lies at (11, 311) in the dialog.
    EXPECT_EQ(w->parentWidget()->objectName(), e.parent);
    EXPECT_EQ(w->geometry(), e.rect);
    if (!e.text) continue;
    // Captions are read differently by type, and only push buttons and group boxes are handled. A
    // row of another type with a text would pass without its text being compared.
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(b->text(), Text(e.text));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      EXPECT_EQ(g->title(), Text(e.text));
    }
  }
  for (const char* name :
       {"addExtensionButton", "deleteExtensionButton", "findHotkeyButton", "addWatchedFolderButton",
        "deleteWatchedFolderButton", "deleteExcludedFolderButton", "closeButton"})
    EXPECT_FALSE(Child<QPushButton>(&dlg, name)->icon().isNull()) << name;

  auto* autoBoot = Child<QCheckBox>(&dlg, "autoStartCheck");
  auto* hide = Child<QCheckBox>(&dlg, "startHiddenCheck");
  EXPECT_EQ(autoBoot->text(), Text("随系统自启动"));
  EXPECT_EQ(hide->text(), Text("启动后自动隐藏"));
  EXPECT_EQ(autoBoot->pos(), QPoint(49, 23));
  EXPECT_EQ(hide->pos(), QPoint(49, 47));
  EXPECT_EQ(Child<QLabel>(&dlg, "everythingFolderLabel")->text(), Text("Everything软件位置"));
  EXPECT_EQ(Child<QLabel>(&dlg, "everythingFolderLabel")->pos(), QPoint(8, 356));
  EXPECT_EQ(Child<QLabel>(&dlg, "noticeLabel")->pos(), QPoint(39, 399));
  EXPECT_TRUE(dlg.everythingFolderEdit()->isReadOnly());

  auto* combo = dlg.hotkeyCombo();
  EXPECT_TRUE(combo->isEditable());
  // The trailing space belongs to the entry; the item list below expects it as well.
  EXPECT_EQ(combo->currentText(), "Control+Caps Lock ");
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  EXPECT_EQ(items, QStringList({"Control+Caps Lock ", "Control+Space", "Win+Space"}));

  auto* defaults = Child<QListWidget>(&dlg, "defaultExtensionList");
  EXPECT_EQ(defaults->count(), 44);
  // isHidden() tells that the list itself was hidden. isVisible() would prove nothing here, since
  // it is false for every child while the dialog has not been shown.
  EXPECT_TRUE(defaults->isHidden());

  // A first start: the default lists are shown and the folder notice is the one left.
  EXPECT_EQ(dlg.extensionList()->count(), 44);
  EXPECT_EQ(dlg.extensionList()->item(0)->text(), "PDF");
  // The default watched folder comes from HOME, which the fixture points at its temporary folder.
  EXPECT_EQ(Items(dlg.watchedFolderList()), QStringList({QString::fromStdString(home)}));
  EXPECT_EQ(dlg.noticeLabel()->toolTip(), QString::fromStdString(SetupRules::DefaultFolderTip(home)));
  EXPECT_EQ(dlg.noticeLabel()->text(), dlg.noticeLabel()->toolTip());

  dlg.ShowSettings();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  for (auto* l : {dlg.extensionList(), dlg.watchedFolderList()})
    EXPECT_EQ(l->visualItemRect(l->item(0)).height(), 14);
  dlg.close();
}

TEST_F(SetupDialogTest, ShownWithoutModalityAndOnlyHiddenByCloseAndTheCloseBox) {
  QWidget main;
  main.setGeometry(300, 200, 687, 427);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

  // The parent owns the dialog and deletes it at the end of the test. QPointer turns null if the
  // dialog is destroyed earlier, which is what the isNull() checks after each close rely on.
  QPointer<SettingsDialog> dlg = new SettingsDialog(&main, app);
  dlg->ShowSettings();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  // The first check covers the dialog's own setting, the second any modal widget in the
  // application.
  EXPECT_FALSE(dlg->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // First shown centred over the main window (without a window manager Qt allows for a title bar
  // and border it cannot see: up to 40 and 10 px).
  const QPoint off = dlg->frameGeometry().center() - main.frameGeometry().center();
  EXPECT_LE(std::abs(off.x()), 10) << off.x();
  EXPECT_LE(std::abs(off.y()), 40) << off.y();

  // Esc does not close it, wherever the focus is.
  for (QWidget* w : std::initializer_list<QWidget*>{dlg, dlg->extensionList(), dlg->everythingFolderEdit(),
                                                    dlg->hotkeyCombo()}) {
    // The key event goes straight to w, and a child that ignores it passes it up to its parent.
    // Each widget therefore has its own way of bringing Esc to the dialog.
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible()) << w->objectName().toStdString();
  }

  // The answer must be in place before the click, because the click runs the button's handler
  // before it returns.
  boxes.inputAnswers = {std::string("pdf")};
  QTest::mouseClick(Child<QPushButton>(dlg, "addExtensionButton"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(dlg, "closeButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }));
  ASSERT_FALSE(dlg.isNull());  // hidden, not destroyed

  // Shown again: the same window with the lists as they were left; files are not re-read.
  LineList changed;
  // Two entries that differ from the list on show. If showing the dialog read the file again, the
  // count below would be 2 and not 45, the 44 defaults plus the added "pdf".
  changed.items = {"changed", "elsewhere"};
  changed.SaveToFile(app + "ext.ini");
  dlg->ShowSettings();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->isVisible(); }));
  EXPECT_EQ(dlg->extensionList()->count(), 45);
  EXPECT_EQ(dlg->extensionList()->item(0)->text(), "pdf");

  // The title bar's close box closes the window the same way.
  dlg->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }));
  ASSERT_FALSE(dlg.isNull());
}

TEST_F(SetupDialogTest, ClicksEditTheListsAndWriteThemAtOnce) {
  // With both lists present no defaults are created, so the notice left is the one about the
  // Everything folder, which has not been chosen yet.
  LineList ext;
  ext.items = {"PDF", "TXT"};
  ext.SaveToFile(app + "ext.ini");
  LineList dir;
  dir.items = {"/data"};
  dir.SaveToFile(app + "dir.ini");
  SettingsDialog dlg(nullptr, app);
  dlg.ShowSettings();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_EQ(dlg.noticeLabel()->text(), Text("请选择EVERYTHING软件所在目录！"));

  // Select TXT, add pdf on top: both kept, TXT still selected one row lower.
  dlg.extensionList()->setCurrentRow(1);
  boxes.inputAnswers = {std::string("pdf")};
  QTest::mouseClick(Child<QPushButton>(&dlg, "addExtensionButton"), Qt::LeftButton);
  EXPECT_EQ(Items(dlg.extensionList()), QStringList({"pdf", "PDF", "TXT"}));
  EXPECT_THAT(ReadList(app + "ext.ini"), ElementsAre("pdf", "PDF", "TXT"));
  // Inserting at the top moves TXT from row 1 to row 2. The selection has to follow the entry and
  // not the row number, or the delete below would remove PDF.
  ASSERT_EQ(dlg.extensionList()->selectedItems().size(), 1);
  EXPECT_EQ(dlg.extensionList()->selectedItems().first()->text(), "TXT");

  // Delete it; afterwards nothing is selected, so a second click deletes nothing.
  QTest::mouseClick(Child<QPushButton>(&dlg, "deleteExtensionButton"), Qt::LeftButton);
  EXPECT_EQ(Items(dlg.extensionList()), QStringList({"pdf", "PDF"}));
  // When its current row is removed, QListWidget normally moves on to a neighbour. The selection
  // has to be cleared, or the second click would delete that entry too.
  EXPECT_TRUE(dlg.extensionList()->selectedItems().isEmpty());
  QTest::mouseClick(Child<QPushButton>(&dlg, "deleteExtensionButton"), Qt::LeftButton);
  EXPECT_THAT(ReadList(app + "ext.ini"), ElementsAre("pdf", "PDF"));

  // A folder goes to the bottom.
  boxes.inputAnswers = {std::string("/srv/share")};
  QTest::mouseClick(Child<QPushButton>(&dlg, "addWatchedFolderButton"), Qt::LeftButton);
  EXPECT_EQ(Items(dlg.watchedFolderList()), QStringList({"/data", "/srv/share"}));
  EXPECT_THAT(ReadList(app + "dir.ini"), ElementsAre("/data", "/srv/share"));

  // The Everything folder: chosen, then a Cancel that keeps it.
  boxes.folderAnswers = {std::string("/opt/everything"), std::nullopt};
  QTest::mouseClick(Child<QPushButton>(&dlg, "chooseEverythingFolderButton"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(&dlg, "chooseEverythingFolderButton"), Qt::LeftButton);
  EXPECT_EQ(dlg.everythingFolderEdit()->text(), "/opt/everything");
  EXPECT_EQ(ReadIniValue(app + "sys.ini", "system", "everything"), "/opt/everything");

  // Start hidden by a click, then unticked from code: both run the handler.
  QTest::mouseClick(dlg.startHiddenCheck(), Qt::LeftButton, {},
                    QPoint(4, dlg.startHiddenCheck()->height() / 2));
  // The click above is aimed 4 px from the left edge because mouseClick otherwise aims at the
  // centre of the widget, which may lie away from the tick box.
  EXPECT_TRUE(dlg.startHiddenCheck()->isChecked());
  EXPECT_EQ(ReadIniValue(app + "sys.ini", "system", "hide"), "true");
  // setChecked() emits toggled but not clicked, so the file changes only if the handler listens to
  // the change of state.
  dlg.startHiddenCheck()->setChecked(false);
  EXPECT_EQ(ReadIniValue(app + "sys.ini", "system", "hide"), "false");

  // Autostart on and off.
  const std::string entry = tmp / "config/autostart/Parvanel.desktop";
  // The entry is looked for under the temporary XDG_CONFIG_HOME, so the desktop's real autostart
  // folder stays out of the test.
  dlg.autoStartCheck()->click();
  EXPECT_TRUE(test::Exists(entry));
  dlg.autoStartCheck()->click();
  EXPECT_FALSE(test::Exists(entry));

  // The hotkey controls: only "寻找热键" does something, through the main window's callback.
  int found = 0;
  QTest::mouseClick(Child<QPushButton>(&dlg, "findHotkeyButton"), Qt::LeftButton);  // no callback yet
  dlg.setFindHotkey([&] { ++found; });
  QTest::mouseClick(Child<QPushButton>(&dlg, "findHotkeyButton"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(&dlg, "registerHotkeyButton"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(&dlg, "deleteHotkeyButton"), Qt::LeftButton);
  dlg.hotkeyCombo()->setCurrentIndex(2);
  // Only the second click on the find button counts: the first came before a callback was set, and
  // the register and delete buttons and the change of combo entry must not call it.
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(boxes.texts("error").empty());
  // One prompt for "pdf" and one for "/srv/share". Deleting asks nothing, and the folder chooser
  // is recorded as another kind of box.
  EXPECT_EQ(boxes.texts("input").size(), 2u);
  dlg.close();
}

TEST_F(SetupDialogTest, WriteFailureIsReportedAndTheListShowsTheChange) {
  const std::string gone = tmp / "no-such-folder/";
  SettingsDialog dlg(nullptr, gone);
  // Creating the dialog already tries to write both default lists. The two failures share one box,
  // so the failed edit below brings the total to 2.
  EXPECT_EQ(boxes.texts("error").size(), 1u);  // ext.ini and dir.ini could not be written
  boxes.inputAnswers = {std::string("/srv/share")};
  QTest::mouseClick(Child<QPushButton>(&dlg, "addWatchedFolderButton"), Qt::LeftButton);
  EXPECT_EQ(Items(dlg.watchedFolderList()), QStringList({QString::fromStdString(home), "/srv/share"}));
  // Must be an ASSERT, since the next line reads element 1.
  ASSERT_EQ(boxes.texts("error").size(), 2u);
  EXPECT_THAT(boxes.texts("error")[1], ::testing::HasSubstr(gone + "dir.ini"));
}

}  // namespace
}  // namespace pv
