// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/linux/PortalShortcut.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace pv::clip {

// One entry of the portal's shortcut lists: a(sa{sv}).
struct PortalShortcutEntry {
  QString id;
  QVariantMap properties;
};

}  // namespace pv::clip

Q_DECLARE_METATYPE(pv::clip::PortalShortcutEntry)

namespace pv::clip {

QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcutEntry& e) {
  arg.beginStructure();
  arg << e.id << e.properties;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcutEntry& e) {
  arg.beginStructure();
  arg >> e.id >> e.properties;
  arg.endStructure();
  return arg;
}

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kRegistryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");

QDBusConnection Bus() { return QDBusConnection::sessionBus(); }

// The ids in a shortcut list of a portal answer; empty when the value is not such a list.
QStringList ListedIds(const QVariant& value) {
  QStringList ids;
  if (value.userType() != qMetaTypeId<QDBusArgument>()) return ids;
  const QDBusArgument arg = value.value<QDBusArgument>();
  if (arg.currentSignature() != QLatin1String("a(sa{sv})")) return ids;
  QList<PortalShortcutEntry> list;
  arg >> list;
  for (const auto& e : list) ids << e.id;
  return ids;
}

// A session handle: an object path in later portals, a string in earlier ones.
QString HandleText(const QVariant& value) {
  if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
  return value.toString();
}

QVariant Unwrap(QVariant value) {
  if (value.userType() == qMetaTypeId<QDBusVariant>()) return value.value<QDBusVariant>().variant();
  return value;
}

}  // namespace

PortalShortcut::PortalShortcut(QString id, QString description, QString trigger, QObject* parent)
    : QObject(parent),
      id_(std::move(id)),
      description_(std::move(description)),
      trigger_(std::move(trigger)) {
  qDBusRegisterMetaType<PortalShortcutEntry>();
  qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
}

PortalShortcut::~PortalShortcut() {
  Close();
  if (activatedConnected_)
    Bus().disconnect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                     SLOT(OnActivated(QDBusMessage)));
}

QVariant PortalShortcut::Shortcuts() const {
  QList<PortalShortcutEntry> list;
  list.append(
      {id_,
       {{QStringLiteral("description"), description_}, {QStringLiteral("preferred_trigger"), trigger_}}});
  return QVariant::fromValue(list);
}

QString PortalShortcut::RequestPath(const QString& token) const {
  // The portal names a Request after the caller's unique bus name and the token it chose, so the
  // Response can be listened for before the call is made.
  QString sender = Bus().baseService();
  if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

void PortalShortcut::Register() {
  Close();
  const unsigned generation = generation_;
  state_ = PortalState::Pending;
  QDBusConnection bus = Bus();
  if (!bus.isConnected()) {
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == generation_) Finish(PortalState::Unavailable);
    });
    return;
  }
  // A program outside a sandbox names its application id to the portal first (portals from 1.19
  // on want one before they create a global-shortcuts session); earlier portals have no
  // registry, and either answer goes on to the next step.
  QDBusMessage reg =
      QDBusMessage::createMethodCall(kService, kPath, kRegistryInterface, QStringLiteral("Register"));
  reg << QString::fromLatin1(kAppId) << QVariantMap();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(reg), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (generation == generation_) AskVersion();
  });
}

void PortalShortcut::AskVersion() {
  const unsigned generation = generation_;
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kInterface << QStringLiteral("version");
  auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(get), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (generation != generation_) return;
    const QDBusMessage reply = w->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      Finish(PortalState::Unavailable);  // no portal, or one without GlobalShortcuts
      return;
    }
    version_ = Unwrap(reply.arguments().at(0)).toUInt();
    if (!activatedConnected_)
      activatedConnected_ = Bus().connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                                          SLOT(OnActivated(QDBusMessage)));
    CreateSession();
  });
}

void PortalShortcut::CreateSession() {
  QVariantMap options{{QStringLiteral("session_handle_token"), QString::fromLatin1(kSessionToken)},
                      {QStringLiteral("shortcuts"), Shortcuts()}};
  CallWithRequest(
      QStringLiteral("CreateSession"), {}, options, [this](unsigned response, const QVariantMap& results) {
        session_ = response == 0 ? HandleText(results.value(QStringLiteral("session_handle"))) : QString();
        if (session_.isEmpty()) {
          Finish(PortalState::Refused);
          return;
        }
        ListShortcuts();
      });
}

void PortalShortcut::ListShortcuts() {
  CallWithRequest(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session_))}, {},
                  [this](unsigned response, const QVariantMap& results) {
                    const bool listed =
                        response == 0 && ListedIds(results.value(QStringLiteral("shortcuts"))).contains(id_);
                    if (PortalNeedsBind(version_, listed))
                      BindShortcuts();
                    else
                      Finish(PortalState::Registered);
                  });
}

void PortalShortcut::BindShortcuts() {
  // No parent window: the main window may not be shown yet, and the desktop places its dialog.
  CallWithRequest(QStringLiteral("BindShortcuts"),
                  {QVariant::fromValue(QDBusObjectPath(session_)), Shortcuts(), QString()}, {},
                  [this](unsigned response, const QVariantMap& results) {
                    const bool listed =
                        response == 0 && ListedIds(results.value(QStringLiteral("shortcuts"))).contains(id_);
                    Finish(listed ? PortalState::Registered : PortalState::Refused);
                  });
}

void PortalShortcut::CallWithRequest(const QString& method, QList<QVariant> args, QVariantMap options,
                                     Continuation then) {
  const unsigned generation = generation_;
  const QString token = QStringLiteral("parvanel_%1").arg(++tokenCounter_);
  options.insert(QStringLiteral("handle_token"), token);
  const QString path = RequestPath(token);
  QDBusConnection bus = Bus();
  bus.connect(kService, path, kRequestInterface, QStringLiteral("Response"), this,
              SLOT(OnResponse(QDBusMessage)));
  requests_[path] = std::move(then);
  args.append(options);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call.setArguments(args);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, generation, path](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (generation != generation_) return;
            const QDBusMessage reply = w->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
              Finish(PortalState::Refused);
              return;
            }
            // A portal that named the Request otherwise answers there.
            const QString handle = HandleText(reply.arguments().at(0));
            auto it = requests_.find(path);
            if (handle.isEmpty() || handle == path || it == requests_.end()) return;
            Continuation then = std::move(it->second);
            requests_.erase(it);
            Bus().disconnect(kService, path, kRequestInterface, QStringLiteral("Response"), this,
                             SLOT(OnResponse(QDBusMessage)));
            Bus().connect(kService, handle, kRequestInterface, QStringLiteral("Response"), this,
                          SLOT(OnResponse(QDBusMessage)));
            requests_[handle] = std::move(then);
          });
}

void PortalShortcut::OnResponse(const QDBusMessage& message) {
  auto it = requests_.find(message.path());
  if (it == requests_.end()) return;
  Continuation then = std::move(it->second);
  requests_.erase(it);
  Bus().disconnect(kService, message.path(), kRequestInterface, QStringLiteral("Response"), this,
                   SLOT(OnResponse(QDBusMessage)));
  const QList<QVariant> args = message.arguments();
  if (args.size() < 2) {
    Finish(PortalState::Refused);
    return;
  }
  then(args.at(0).toUInt(), qdbus_cast<QVariantMap>(args.at(1)));
}

void PortalShortcut::OnActivated(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  if (session_.isEmpty() || args.size() < 4) return;
  if (HandleText(args.at(0)) != session_ || args.at(1).toString() != id_) return;
  const QVariantMap options = qdbus_cast<QVariantMap>(args.at(3));
  emit activated(options.value(QStringLiteral("activation_token")).toString());
}

void PortalShortcut::Finish(PortalState state) {
  DropRequests();
  state_ = state;
  emit finished(state == PortalState::Registered);
}

void PortalShortcut::DropRequests() {
  for (const auto& [path, then] : requests_)
    Bus().disconnect(kService, path, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(OnResponse(QDBusMessage)));
  requests_.clear();
}

void PortalShortcut::Close() {
  ++generation_;
  DropRequests();
  if (!session_.isEmpty()) {
    Bus().send(
        QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("Close")));
    session_.clear();
  }
  state_ = PortalState::NotAsked;
}

}  // namespace pv::clip
