// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One global shortcut registered through the desktop portal's GlobalShortcuts interface on the
// session bus: the way a program gets a global hotkey in a Wayland session (KDE Plasma 5.27 and
// later, GNOME 48 and later). Everything is asynchronous: the portal may ask the user first.
//
// Registration: the session is created with a fixed session token (the desktop remembers the
// binding by it) and with the shortcut in CreateSession's options, from which a version-1 portal
// (Plasma 5.27) registers it; then the shortcuts of the session are listed, and unless the
// listing is already the registration there (see PortalNeedsBind) the shortcut is bound with
// BindShortcuts. Every method answers through a Request object's Response signal. The
// registration took only when the portal's answer lists the shortcut.
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>

#include "clip/HotkeyRules.h"

namespace pv::clip {

class PortalShortcut : public QObject {
  Q_OBJECT

 public:
  // id: the shortcut's id (stays the same between runs); description: what it does, shown by the
  // desktop; trigger: the preferred key in the shortcuts format ("CTRL+Caps_Lock").
  PortalShortcut(QString id, QString description, QString trigger, QObject* parent = nullptr);
  ~PortalShortcut() override;

  // Starts the registration; finished() tells the outcome.
  void Register();
  // Closes the portal session: the desktop drops the shortcut. Answers still outstanding are
  // dropped.
  void Close();
  PortalState State() const { return state_; }

  // The application id given to the portal's host registry (the name of the desktop file).
  static constexpr const char* kAppId = "parvanel";
  // The fixed session token.
  static constexpr const char* kSessionToken = "parvanel";

 signals:
  // The registration has an outcome: the portal lists the shortcut (true), or it refused, or
  // there is no portal with GlobalShortcuts on the session bus (false).
  void finished(bool registered);
  // The shortcut was pressed. activationToken: the token the desktop sent with it to let the
  // window come to the front, empty when none came.
  void activated(const QString& activationToken);

 private slots:
  void OnResponse(const QDBusMessage& message);
  void OnActivated(const QDBusMessage& message);

 private:
  using Continuation = std::function<void(unsigned response, const QVariantMap& results)>;
  void AskVersion();
  void CreateSession();
  void ListShortcuts();
  void BindShortcuts();
  // Calls a portal method that answers through a Request; then runs on the Response.
  void CallWithRequest(const QString& method, QList<QVariant> args, QVariantMap options, Continuation then);
  void Finish(PortalState state);
  void DropRequests();
  QString RequestPath(const QString& token) const;
  QVariant Shortcuts() const;

  QString id_;
  QString description_;
  QString trigger_;
  PortalState state_ = PortalState::NotAsked;
  unsigned version_ = 0;
  QString session_;
  bool activatedConnected_ = false;
  unsigned generation_ = 0;  // answers to an earlier registration are dropped
  unsigned tokenCounter_ = 0;
  std::map<QString, Continuation> requests_;  // by Request object path
};

}  // namespace pv::clip
