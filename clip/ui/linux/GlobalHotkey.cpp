// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/linux/GlobalHotkey.h"

#include <QApplication>
#include <QEvent>

#include "clip/ui/linux/CompositorLock.h"
#include "clip/ui/linux/PortalShortcut.h"
#include "clip/ui/linux/SelectionCopy.h"
#include "clip/ui/linux/XKeyGrab.h"
#include "platform/Dialogs.h"
#include "platform/HotkeyTrigger.h"
#include "platform/Session.h"

namespace pv::clip {

GlobalHotkey::GlobalHotkey(HotkeyHost host, QObject* parent, std::string display, std::string atomName)
    : QObject(parent),
      setPanelText_(std::move(host.setPanelText)),
      appFolder_(std::move(host.appFolder)),
      display_(std::move(display)),
      atomName_(std::move(atomName)) {
  action_ = new HotkeyAction(host.window, host.command, this);
  connect(action_, &HotkeyAction::handled, this, &GlobalHotkey::hotkeyHandled);
  // A new chord: the keys of an earlier one are no longer followed.
  connect(action_, &HotkeyAction::started, this, &GlobalHotkey::StopFollowingKeys);
  keys_ = new XKeyGrab(display_, atomName_, this);
  connect(keys_, &XKeyGrab::chord, this, [this](bool lockWasOn, std::uint32_t time) {
    Act({ChordSource::Key, lockWasOn, {time, {}}});
  });
  action_->SetServerTime([this] { return keys_->ServerTime(); });
}

GlobalHotkey::~GlobalHotkey() { DeleteHotkey(); }

bool GlobalHotkey::Registered() const {
  PortalState portal = portal_ ? portal_->State() : PortalState::NotAsked;
  return RegistrationTook(wayland_, Grabbed(), portal).value_or(false);
}

bool GlobalHotkey::Grabbed() const { return keys_->Grabbed(); }

std::uint32_t GlobalHotkey::Atom() const { return keys_->Atom(); }

bool GlobalHotkey::KeepsCompositorLock() const { return compositorLock_ && compositorLock_->Available(); }

void GlobalHotkey::SetClock(std::function<HotkeyAction::Clock::time_point()> now) {
  action_->SetClock(std::move(now));
}

bool GlobalHotkey::RegHotkey(const std::string& strMainKey, const std::string& strVK) {
  if (keys_->Grabbed() || portal_ || compositorLock_) DeleteHotkey();
  strMainKey_ = strMainKey;
  strVK_ = strVK;
  wayland_ = DetectSession().wayland;
  reported_ = false;
  StartTriggerListener();
  keys_->Grab();
  if (wayland_) {
    // The selection is served to a focused client: the window comes first, then PRIMARY is read.
    primaryCopy_ = new PrimaryCopy(display_, this);
    primaryCopy_->SetHandOverWait(handOverWait_);
    connect(primaryCopy_, &PrimaryCopy::copied, this, &GlobalHotkey::selectionCopied);
    connect(primaryCopy_, &PrimaryCopy::active, this, &GlobalHotkey::FollowChordKeys);
    action_->SetCopy(primaryCopy_);
    // The compositor turns its Caps Lock lock over with the hotkey's key; we put it back.
    compositorLock_ = new CompositorLock(this);
    compositorLock_->SetBeforeNotice(lockNoticeWindow_);
    connect(compositorLock_, &CompositorLock::restored, this, &GlobalHotkey::lockRestored);
    action_->SetLock(compositorLock_);
    portal_ = new PortalShortcut(QString::fromStdString(atomName_), QString::fromUtf8(kPortalDescription),
                                 QString::fromLatin1(kPortalTrigger), this);
    connect(portal_, &PortalShortcut::finished, this, [this](bool registered) {
      // The compositor now hands the key to the portal; a grab of XWayland's would only double it.
      if (registered) keys_->Release();
      ReportRegistration();
      emit registrationFinished(registered);
    });
    connect(portal_, &PortalShortcut::activated, this, [this](const QString& token) {
      Act({ChordSource::Portal, std::nullopt, {0, token}});
    });
    portal_->Register();
  } else if (keys_->Connected()) {
    // X11 session: every program takes fake key strokes.
    keyStrokeCopy_ = std::make_unique<KeyStrokeCopy>(*keys_);
    action_->SetCopy(keyStrokeCopy_.get());
    action_->SetLock(keys_);
  }
  ReportRegistration();
  return Registered();
}

void GlobalHotkey::ReportRegistration() {
  if (reported_ || !setPanelText_) return;
  PortalState portal = portal_ ? portal_->State() : PortalState::NotAsked;
  std::optional<bool> took = RegistrationTook(wayland_, Grabbed(), portal);
  if (!took) return;
  reported_ = true;
  setPanelText_(2, *took ? "注册热键成功！" + strMainKey_ + "+" + strVK_ : "注册热键失败！");
}

void GlobalHotkey::DeleteHotkey() {
  keys_->Release();
  action_->Cancel();
  action_->SetCopy(nullptr);
  action_->SetLock(nullptr);
  if (portal_) {
    portal_->Close();
    portal_->deleteLater();
    portal_ = nullptr;
  }
  StopFollowingKeys();
  delete compositorLock_;
  compositorLock_ = nullptr;
  delete primaryCopy_;
  primaryCopy_ = nullptr;
  keyStrokeCopy_.reset();
  trigger_.reset();
}

void GlobalHotkey::StartTriggerListener() {
  if (trigger_ || appFolder_.empty()) return;
  // The listener's thread hands each command to the main thread; the listener is stopped (its
  // thread joined) before this object goes away.
  trigger_ = ListenForTrigger(appFolder_, [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          Act({ChordSource::Command, std::nullopt, {}});
        },
        Qt::QueuedConnection);
  });
}

void GlobalHotkey::FindHotkey() {
  pv::dialogs().Message(keys_->AtomExists() ? "key found" : "key can not found");
}

void GlobalHotkey::Act(const Chord& chord) {
  action_->Act(chord);
  keys_->ScheduleDrain();
}

void GlobalHotkey::FollowChordKeys(bool focused) {
  if (!compositorLock_ || !compositorLock_->Following()) return;
  // The X server sees the keys held only while one of its windows has the focus; the Caps Lock
  // of the chord may not reach it at all (the compositor keeps it for the shortcut), its Control
  // does. Without the focus the chord is taken as over.
  if (focused && keys_->ChordKeysDown()) {
    if (!followingKeys_) qApp->installEventFilter(this);
    followingKeys_ = true;
    return;
  }
  StopFollowingKeys();
  compositorLock_->KeysUp();
}

void GlobalHotkey::StopFollowingKeys() {
  if (followingKeys_ && qApp) qApp->removeEventFilter(this);
  followingKeys_ = false;
}

bool GlobalHotkey::eventFilter(QObject* watched, QEvent* event) {
  if (followingKeys_ && event->type() == QEvent::KeyRelease && !keys_->ChordKeysDown()) {
    StopFollowingKeys();
    if (compositorLock_) compositorLock_->KeysUp();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace pv::clip
