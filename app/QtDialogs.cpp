// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QToolButton>
#include <utility>

namespace pv {
namespace {

// Puts up modal Qt boxes for messages, errors, questions, text input and folder choice, and hands
// the answers back as plain strings or flags. Each call builds its box on the stack, parents it
// through parent() and blocks in exec() until the user answers. Text crosses the border as UTF-8
// through Q and U, except the chosen folder, which leaves in the file system's encoding. Captions
// are looked up while a box is being built, so a QtChinese has to exist by then for Qt's own texts
// to be found.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string U(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Qt's text of one of its own strings where its Chinese translation is loaded; otherwise the same
// words, given here.
QString Zh(const char* context, const char* source, const char* chinese) {
  // translate() hands back the source text when no installed translator knows it, so an unchanged
  // result means the fallback is needed.
  const QString qt = QCoreApplication::translate(context, source);
  return qt != QLatin1String(source) ? qt : QString::fromUtf8(chinese);
}

QString OkText() { return Zh("QPlatformTheme", "OK", "确定"); }
QString CancelText() { return Zh("QPlatformTheme", "Cancel", "取消"); }

// Returns the StandardButton that closed the box, which Confirm compares with Yes.
int ShowBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton dflt) {
  QMessageBox box(icon, QString::fromUtf8(kAppTitle), Q(text), buttons, parent);
  box.setDefaultButton(dflt);
  // Without this Qt guesses the format, and a text holding something like <b> could be rendered as
  // markup instead of shown literally.
  box.setTextFormat(Qt::PlainText);
  const std::pair<QMessageBox::StandardButton, QString> texts[] = {
      {QMessageBox::Ok, OkText()},
      {QMessageBox::Yes, Zh("QPlatformTheme", "&Yes", "是(&Y)")},
      {QMessageBox::No, Zh("QPlatformTheme", "&No", "否(&N)")},
  };
  // button() gives null for a button the box lacks, so one table serves both the Ok box and the
  // Yes/No box.
  for (const auto& [which, label] : texts)
    if (QAbstractButton* b = box.button(which)) b->setText(label);
  return box.exec();
}

}  // namespace

QString QtChinese::DefaultFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QtChinese::QtChinese(const QString& folder) {
  // The && installs the translator only after a successful load, and loaded_ stays false if either
  // step fails, so the destructor removes only what was installed.
  loaded_ = translator_.load(QStringLiteral("qtbase_zh_CN"), folder) &&
            QCoreApplication::installTranslator(&translator_);
}

QtChinese::~QtChinese() {
  if (loaded_) QCoreApplication::removeTranslator(&translator_);
}

QtDialogs::QtDialogs() {
  if (!DialogsInstalled()) SetDialogs(this);
}

QtDialogs::~QtDialogs() {
  // Another object may have been registered since; only the current one clears the registration.
  if (&dialogs() == this) SetDialogs(nullptr);
}

// An open modal box comes first, so that a box raised from it stacks on top of it. A hidden
// fallback window is passed over, and the box then has no parent.
QWidget* QtDialogs::parent() const {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  if (fallback_ && fallback_->isVisible()) return fallback_;
  return nullptr;
}

void QtDialogs::Message(const std::string& text) {
  ShowBox(parent(), QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::Error(const std::string& text) {
  ShowBox(parent(), QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

// Enter answers Yes, the default button; Escape or closing the box counts as No and gives false.
bool QtDialogs::Confirm(const std::string& text) {
  return ShowBox(parent(), QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                 QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<std::string> QtDialogs::Input(const std::string& caption, const std::string& prompt,
                                            const std::string& initial) {
  QInputDialog box(parent());
  box.setWindowTitle(Q(caption));
  box.setLabelText(Q(prompt));
  box.setInputMode(QInputDialog::TextInput);
  box.setTextValue(Q(initial));
  box.setOkButtonText(OkText());
  box.setCancelButtonText(CancelText());
  // Cancelling gives nullopt, while OK on an empty field gives an empty string, so callers can
  // tell the two apart.
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return U(box.textValue());
}

QString QtDialogs::StartFolder() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The reported desktop path need not exist on disk, hence the check before the home folder is
  // used instead.
  if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop;
  return QDir::homePath();
}

std::optional<std::string> QtDialogs::ChooseFolder(const std::string& title) {
  QFileDialog box(parent(), Q(title));
  // Existing folders only: in this mode the chooser accepts nothing that is not a folder, and a
  // read-only view offers no making, renaming or deleting of folders.
  box.setFileMode(QFileDialog::Directory);
  box.setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own dialog is required here: a native one has no child widgets, so the search for
  // newFolderButton below would find nothing to hide.
  box.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
  box.setDirectory(StartFolder());
  box.setLabelText(QFileDialog::LookIn, Zh("QFileDialog", "Look in:", "查看："));
  box.setLabelText(QFileDialog::FileName, Zh("QFileDialog", "Directory:", "目录："));
  box.setLabelText(QFileDialog::FileType, Zh("QFileDialog", "Files of type:", "文件类型："));
  box.setLabelText(QFileDialog::Accept, Zh("QFileDialog", "&Choose", "选择(&C)"));
  box.setLabelText(QFileDialog::Reject, CancelText());
  // Without the button for a new folder its item leaves the view's menu as well.
  if (auto* make = box.findChild<QToolButton*>(QStringLiteral("newFolderButton"))) make->hide();
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = box.selectedFiles();
  const QString dir = chosen.isEmpty() ? QString() : chosen.first();
  if (dir.isEmpty()) return std::nullopt;
  // The file system's own bytes, also for names that are not valid UTF-8.
  QByteArray b = QFile::encodeName(dir);
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace pv
