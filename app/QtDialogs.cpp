#include "app/QtDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace pv {
namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string U(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

int ShowBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton dflt) {
  QMessageBox box(icon, QString::fromUtf8(kAppTitle), Q(text), buttons, parent);
  box.setDefaultButton(dflt);
  box.setTextFormat(Qt::PlainText);
  return box.exec();
}

}  // namespace

QtDialogs::QtDialogs() { SetDialogs(this); }

QtDialogs::~QtDialogs() {
  if (&dialogs() == this) SetDialogs(nullptr);
}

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

bool QtDialogs::Confirm(const std::string& text) {
  return ShowBox(parent(), QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                 QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<std::string> QtDialogs::Input(const std::string& caption, const std::string& prompt,
                                            const std::string& initial) {
  bool ok = false;
  QString s = QInputDialog::getText(parent(), Q(caption), Q(prompt), QLineEdit::Normal, Q(initial), &ok);
  if (!ok) return std::nullopt;
  return U(s);
}

std::optional<std::string> QtDialogs::ChooseFolder(const std::string& title) {
  QString dir = QFileDialog::getExistingDirectory(
      parent(), Q(title), QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (dir.isEmpty()) return std::nullopt;
  // The file system's own bytes, also for names that are not valid UTF-8.
  QByteArray b = QFile::encodeName(dir);
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace pv
