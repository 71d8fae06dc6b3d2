// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt services the application hands to the subsystems: timers, the main-thread pump, the
// message boxes, the visual style and handler guarding.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <functional>
#include <thread>

#include "app/QtDialogs.h"
#include "app/QtMainThread.h"
#include "app/QtTimers.h"
#include "app/VisualStyle.h"
#include "config/ConfigError.h"
#include "platform/Guard.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::ScriptedDialogs;

constexpr int kWait = 10000;

TEST(GuardedTest, AnErrorGoesToTheErrorBoxAndTheRestDoesNotRun) {
  ScriptedDialogs boxes;
  bool rest = false;
  EXPECT_FALSE(Guarded([&] {
    throw ConfigError("Unable to write to /x/sys.ini");
    rest = true;
  }));
  EXPECT_FALSE(rest);
  EXPECT_FALSE(Guarded([] { throw 42; }));
  EXPECT_TRUE(Guarded([] {}));
  EXPECT_EQ(boxes.texts("error"), (std::vector<std::string>{"Unable to write to /x/sys.ini", "未知错误"}));
}

TEST(QtTimersTest, SingleShotRepeatingAndCancel) {
  ScriptedDialogs boxes;
  QtTimers timers;
  int once = 0, cancelled = 0, ticks = 0;
  auto start = timers.now();
  std::chrono::steady_clock::time_point fired;
  timers.singleShot(Millis(30), [&] {
    ++once;
    fired = timers.now();
  });
  auto never = timers.singleShot(Millis(10), [&] { ++cancelled; });
  timers.cancel(never);
  timers.cancel(never);   // twice: ignored
  timers.cancel(123456);  // unknown: ignored
  Timers::Id rep = 0;
  rep = timers.repeating(Millis(5), [&] {
    if (++ticks == 3) timers.cancel(rep);  // cancelled from its own callback
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return once == 1 && ticks == 3; }, kWait));
  EXPECT_GE(fired - start, Millis(30));
  // A later timer as the sync point: nothing else fires any more.
  bool later = false;
  timers.singleShot(Millis(40), [&] { later = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, kWait));
  EXPECT_EQ(once, 1);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(timers.pending(), 0u);

  // A callback that throws reports through the error box; the timers go on.
  bool after = false;
  timers.singleShot(Millis(0), [] { throw ConfigError("Unable to write to a"); });
  timers.singleShot(Millis(1), [&] { after = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return after; }, kWait));
  EXPECT_EQ(boxes.texts("error"), std::vector<std::string>{"Unable to write to a"});
}

TEST(QtMainThreadPumpTest, WorkersRunCodeOnTheMainThreadThroughTheEventLoop) {
  ScriptedDialogs boxes;
  QueueMainThread queue;
  auto pump = std::make_unique<QtMainThreadPump>(queue);
  const auto mainId = std::this_thread::get_id();

  std::atomic<bool> done{false};
  std::atomic<bool> result{false};
  std::thread::id ranOn;
  std::vector<int> order;
  std::thread worker([&] {
    queue.post([&] { order.push_back(1); });
    queue.post([] { throw ConfigError("Unable to write to b"); });
    queue.post([&] { order.push_back(2); });
    result = queue.invokeBlocking([&] {
      ranOn = std::this_thread::get_id();
      order.push_back(3);
    });
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWait));
  worker.join();
  EXPECT_TRUE(result.load());
  EXPECT_EQ(ranOn, mainId);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));  // a failing task does not lose the ones after it
  EXPECT_EQ(boxes.texts("error"), std::vector<std::string>{"Unable to write to b"});

  // Once detached and shut down, a worker is let go without its code running.
  pump.reset();
  queue.shutdown();
  bool ran = false;
  std::thread late([&] { result = queue.invokeBlocking([&] { ran = true; }); });
  late.join();
  EXPECT_FALSE(result.load());
  EXPECT_FALSE(ran);
}

// Answers the next modal box once it is up: poll the event loop for it with a deadline.
void AnswerNextBox(std::function<void(QWidget*)> answer) {
  auto* t = new QTimer;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
  QObject::connect(t, &QTimer::timeout, [t, answer, deadline] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w && std::chrono::steady_clock::now() < deadline) return;
    t->stop();
    t->deleteLater();
    if (w) answer(w);
  });
  t->start(10);
}

TEST(QtDialogsTest, BoxesCarryTheApplicationTitleAndReturnTheAnswer) {
  QtDialogs dialogs;
  EXPECT_EQ(&pv::dialogs(), &dialogs);

  QString title, text;
  QMessageBox::Icon icon = QMessageBox::Warning;
  QMessageBox::StandardButtons buttons;
  auto capture = [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
  };

  AnswerNextBox([&](QWidget* w) {
    capture(w);
    static_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(dialogs.Confirm("确定要退出系统吗?"));
  EXPECT_EQ(title, "Parvanel");
  EXPECT_EQ(text, "确定要退出系统吗?");
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);

  AnswerNextBox([&](QWidget* w) { static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); });
  EXPECT_FALSE(dialogs.Confirm("?"));

  AnswerNextBox([&](QWidget* w) {
    capture(w);
    static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  dialogs.Message("<b>plain</b>");
  EXPECT_EQ(title, "Parvanel");
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(buttons, QMessageBox::Ok);
  EXPECT_EQ(text, "<b>plain</b>");

  AnswerNextBox([&](QWidget* w) {
    capture(w);
    static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  dialogs.Error("Unable to write to x");
  EXPECT_EQ(title, "Parvanel");
  EXPECT_EQ(icon, QMessageBox::Critical);

  // Input box: the typed text, or nothing on Cancel.
  AnswerNextBox([&](QWidget* w) {
    auto* in = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(in, nullptr);
    title = in->windowTitle();
    text = in->labelText();
    EXPECT_EQ(in->textValue(), "PDF");
    in->setTextValue("EML");
    in->accept();
  });
  EXPECT_EQ(dialogs.Input("添加扩展名", "输入正确的扩展名！", "PDF"), std::optional<std::string>("EML"));
  EXPECT_EQ(title, "添加扩展名");
  EXPECT_EQ(text, "输入正确的扩展名！");
  AnswerNextBox([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(dialogs.Input("a", "b", ""), std::nullopt);

  // Folder chooser: Qt's own dialog showing folders only, titled by the call.
  test::TempDir dir;
  test::MakeDirs(dir / "目录 one");
  AnswerNextBox([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    title = fd->windowTitle();
    EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(fd->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(fd->fileMode(), QFileDialog::Directory);
    fd->setDirectory(QString::fromStdString(dir.path()));
    fd->selectFile(QString::fromStdString(dir / "目录 one"));
    static_cast<QDialog*>(fd)->accept();  // the file dialog's own accept, as its button runs it
  });
  EXPECT_EQ(dialogs.ChooseFolder("Select a directory"), std::optional<std::string>(dir / "目录 one"));
  EXPECT_EQ(title, "Select a directory");
  AnswerNextBox([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(dialogs.ChooseFolder("Select a directory"), std::nullopt);
}

// A button's text as it reads on screen, without its mnemonic: "是(&Y)" reads 是, "&Yes" reads Yes.
QString Shown(QString text) { return text.remove(QRegularExpression("\\(&.\\)")).remove('&'); }

// The texts of the visible push buttons of a box, as they read.
QStringList ButtonTexts(QWidget* box) {
  QStringList out;
  for (QPushButton* b : box->findChildren<QPushButton*>())
    if (b->isVisible()) out << Shown(b->text());
  out.sort();
  return out;
}

// The boxes of the seam read Chinese, with Qt's own translation loaded and without it (where the
// file is missing), in an English locale.
TEST(QtDialogsTest, ButtonsReadChineseInAnyLocale) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QtDialogs dialogs;
  for (bool withQtTranslation : {false, true}) {
    SCOPED_TRACE(withQtTranslation ? "Qt's translation" : "no translation file");
    test::TempDir empty;
    QtChinese qt(withQtTranslation ? QtChinese::DefaultFolder() : QString::fromStdString(empty.path()));
    ASSERT_EQ(qt.loaded(), withQtTranslation) << QtChinese::DefaultFolder().toStdString();

    QStringList texts;
    AnswerNextBox([&](QWidget* w) {
      texts = ButtonTexts(w);
      static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(dialogs.Confirm("确定要退出系统吗?"));
    EXPECT_EQ(texts, QStringList({"否", "是"}));

    AnswerNextBox([&](QWidget* w) {
      texts = ButtonTexts(w);
      static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    dialogs.Message("x");
    EXPECT_EQ(texts, QStringList({"确定"}));

    AnswerNextBox([&](QWidget* w) {
      texts = ButtonTexts(w);
      static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(dialogs.Input("添加扩展名", "输入正确的扩展名！", ""), std::nullopt);
    EXPECT_EQ(texts, QStringList({"取消", "确定"}));

    AnswerNextBox([&](QWidget* w) {
      texts = ButtonTexts(w);
      static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(dialogs.ChooseFolder("Select a directory"), std::nullopt);
    EXPECT_EQ(texts, QStringList({"取消", "选择"}));
  }
  QLocale::setDefault(before);
}

// The folder chooser picks existing folders only, offers no new folder, and starts at the desktop
// folder (the XDG one, else ~/Desktop), or at home without one, with nothing selected.
TEST(QtDialogsTest, FolderChooserStartsAtTheDesktopAndMakesNoFolders) {
  QtDialogs dialogs;
  test::TempDir home;
  test::ScopedEnv homeEnv("HOME", home.path());
  test::ScopedEnv configEnv("XDG_CONFIG_HOME", nullptr);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string start;
  } cases[] = {
      {"no desktop folder", [] {}, home.path()},
      {"~/Desktop", [&] { test::MakeDirs(home / "Desktop"); }, home / "Desktop"},
      {"XDG desktop folder",
       [&] {
         test::MakeDirs(home / ".config");
         test::MakeDirs(home / "桌面");
         test::WriteFile(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
       },
       home / "桌面"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_EQ(QtDialogs::StartFolder().toStdString(), c.start);
    AnswerNextBox([&](QWidget* w) {
      auto* fd = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(fd, nullptr);
      EXPECT_EQ(QDir(fd->directory()).absolutePath().toStdString(), c.start);
      EXPECT_EQ(fd->fileMode(), QFileDialog::Directory);  // accepts existing folders only
      EXPECT_TRUE(fd->testOption(QFileDialog::ReadOnly));
      for (QToolButton* b : fd->findChildren<QToolButton*>())
        EXPECT_FALSE(b->isVisible() && b->objectName() == "newFolderButton");
      auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text(), "");
      for (QListView* list : fd->findChildren<QListView*>()) {
        if (list->selectionModel()) {
          EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
        }
      }
      fd->reject();
    });
    EXPECT_EQ(dialogs.ChooseFolder("Select a directory"), std::nullopt);
  }
}

TEST(VisualStyleTest, KnownNameStylesTheApplicationUnknownNameReports) {
  ScriptedDialogs boxes;
  const QString sheetBefore = qApp->styleSheet();
  const QPalette paletteBefore = QApplication::palette();
  EXPECT_FALSE(ApplyVisualStyle("Carbon Dark"));
  auto errors = boxes.texts("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Carbon Dark"), std::string::npos);
  EXPECT_EQ(qApp->styleSheet(), sheetBefore);
  EXPECT_EQ(QApplication::palette(), paletteBefore);

  EXPECT_EQ(VisualStyleNames(), std::vector<std::string>{"Aqua Light Slate"});
  EXPECT_TRUE(ApplyVisualStyle("Aqua Light Slate"));
  EXPECT_EQ(boxes.texts("error").size(), 1u);
  EXPECT_TRUE(qApp->styleSheet().contains("QTabWidget::pane"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor("#3d8fc6"));
}

}  // namespace
}  // namespace pv
