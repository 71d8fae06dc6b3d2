// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/win32/AppTestSupport.h"

#include <QProcess>
#include <cstdlib>
#include <vector>

namespace pv::apptest {

using wintest::RunHostProgram;

int RunChild(const QString& program, const QStringList& args, std::string* output, int deadlineMs) {
  QProcess child;
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(program, args);
  if (!child.waitForStarted(deadlineMs)) return -1;
  // The deadline starts afresh here, so with the wait for the start and the 10 s after a kill a
  // call can outlast deadlineMs.
  const bool ended = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, deadlineMs);
  if (!ended) {
    child.kill();
    child.waitForFinished(10000);
  }
  const QByteArray out = child.readAll();
  // Appends, and does so after a timeout too, so the caller still sees what the program wrote
  // before it was killed.
  if (output) output->append(out.constData(), static_cast<std::size_t>(out.size()));
  // A crash gives -1 as well.
  return ended && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// The text travels as $1 ("sh" fills $0), so quotes or dollar signs in it are not read as shell
// code, and printf '%s' adds no newline.
bool SetXClipboard(const std::string& text) {
  // Its output goes nowhere: it stays running, and would hold the test's own output open.
  return RunHostProgram(
      {"/bin/sh", "-c", "printf '%s' \"$1\" | xclip -selection clipboard -i >/dev/null 2>&1", "sh", text});
}

void Shot(QWidget* w, const char* name) {
  const char* dir = std::getenv("PV_SHOT_DIR");
  if (!dir || !*dir || !w) return;
  const QString file = QString::fromLocal8Bit(dir) + QStringLiteral("\\") + QString::fromLatin1(name);
  EXPECT_TRUE(w->grab().save(file, "PNG")) << file.toStdString();
}

void PressChord(std::initializer_list<WORD> keys) {
  std::vector<INPUT> in;
  for (WORD k : keys) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(k, MAPVK_VK_TO_VSC));
    in.push_back(i);
  }
  // Releases go in reverse: {VK_CONTROL, 'V'} sends Ctrl down, V down, V up, Ctrl up, so the
  // modifier is held throughout.
  for (auto it = keys.end(); it != keys.begin();) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = *--it;
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(*it, MAPVK_VK_TO_VSC));
    i.ki.dwFlags = KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  // One call for the whole chord keeps other input from landing between its keys.
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

}  // namespace pv::apptest
