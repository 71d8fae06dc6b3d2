// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/linux/XcbClipSource.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "clip/ClipText.h"
#include "clip/ui/linux/XcbConnect.h"

namespace pv::clip {
namespace {

// Text formats, best first. STRING is Latin-1; the others are UTF-8 (plain text/plain is taken as
// the locale's encoding, UTF-8 on the systems this runs on).
constexpr const char* kTextTargets[] = {
    "UTF8_STRING", "text/plain;charset=utf-8", "text/plain;charset=UTF-8", "STRING", "TEXT", "text/plain"};
// Picture formats, best first: lossless ones before lossy ones.
constexpr const char* kImageTargets[] = {"image/png",      "image/bmp",       "image/x-bmp",
                                         "image/x-MS-bmp", "image/tiff",      "image/jpeg",
                                         "image/gif",      "image/webp",      "image/x-portable-pixmap",
                                         "image/ppm",      "image/x-xpixmap", "image/x-xbitmap"};
// ReadContent looks for these before it fetches text or a picture. The format's content decides,
// not its mere presence.
constexpr const char* kSecretTargets[] = {"x-kde-passwordManagerHint", "text/x-kde-passwordManagerHint"};

// Converted data and time queries use separate properties, so the notice of a time query cannot be
// taken for a piece of an INCR transfer in Convert.
constexpr const char* kProperty = "PV_CLIPBOARD";
constexpr const char* kTimeProperty = "PV_CLIPBOARD_TIME";

}  // namespace

std::unique_ptr<ClipSource> OpenClipboardSource(const std::string& display, QSize imageSize) {
  // The reader speaks X11; under another windowing system there is no clipboard to follow.
  if (display.empty() && QGuiApplication::platformName() != QLatin1String("xcb"))
    throw std::runtime_error("no X11 display");
  // With onlyChanges set, Read answers Unchanged while the owner it has read in full stays,
  // without asking that owner again.
  return std::make_unique<XcbClipSource>(display, imageSize, "CLIPBOARD", true, /*onlyChanges=*/true);
}

XcbClipSource::XcbClipSource(const std::string& display, QSize imageSize, std::string selection,
                             bool pictures, bool onlyChanges)
    : display_(display),
      imageSize_(imageSize.isValid() ? imageSize : QSize(240, 240)),
      selection_(std::move(selection)),
      pictures_(pictures),
      onlyChanges_(onlyChanges) {
  // Cancel writes to this descriptor to wake the poll in WaitEvent. It is non-blocking, so that
  // write cannot hang.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
  // The destructor does not run for an object whose constructor throws, so the descriptor is
  // closed by hand.
  if (!Connect()) {
    close(wakeFd_);
    wakeFd_ = -1;
    throw std::runtime_error("cannot connect to the X display");
  }
}

XcbClipSource::~XcbClipSource() {
  Disconnect();
  if (wakeFd_ >= 0) close(wakeFd_);
}

// Cancelling is final: nothing resets the flag or reads the descriptor empty, so a running wait
// ends and each later Read fails at its start.
void XcbClipSource::Cancel() {
  cancelled_ = true;
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
}

// Builds everything that belongs to one connection: the window, the atom tables and the owner
// counter. Read calls it again after a connection has broken, so nothing from the old one may be
// carried over.
bool XcbClipSource::Connect() {
  conn_ = ConnectWithRoot(display_, &root_);
  if (!conn_) {
    Disconnect();
    return false;
  }
  window_ = xcb_generate_id(conn_);
  std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // This window is never mapped. It is the requestor that owners write their answers to, and the
  // PropertyNotify events selected on it drive both ServerTime and the INCR transfer.
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  atoms_.clear();
  names_.clear();
  // Intern every name needed at once: one round trip instead of one per name.
  std::vector<const char*> wanted = {selection_.c_str(), "TARGETS", "INCR", "ATOM", kProperty, kTimeProperty};
  for (auto n : kTextTargets) wanted.push_back(n);
  for (auto n : kImageTargets) wanted.push_back(n);
  for (auto n : kSecretTargets) wanted.push_back(n);
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (auto n : wanted) cookies.push_back(xcb_intern_atom(conn_, 0, std::strlen(n), n));
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    XPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn_, cookies[i], nullptr));
    if (!r) {
      Disconnect();
      return false;
    }
    // The atoms are kept both ways: Intern looks up by name, AtomName by number, and neither needs
    // a round trip for these names.
    atoms_[wanted[i]] = r->atom;
    names_[r->atom] = wanted[i];
  }
  // Owner changes are counted from here on; the first read always reads.
  ownerChanges_ = 0;
  wholeReadAt_.reset();
  xfixesFirstEvent_ = 0;
  if (onlyChanges_) {
    // This extension record belongs to xcb and must not be freed, unlike the replies.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_xfixes_id);
    // The version has to be asked for before other XFixes requests. Without the extension
    // xfixesFirstEvent_ stays 0, and Read then reads the content each time.
    XPtr<xcb_xfixes_query_version_reply_t> version(
        ext && ext->present
            ? xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 1, 0), nullptr)
            : nullptr);
    if (version) {
      xfixesFirstEvent_ = ext->first_event;
      // Besides a new owner, the end of the owner's window or of its client counts as a change, as
      // both leave the selection without an owner.
      xcb_xfixes_select_selection_input(conn_, window_, Intern(selection_.c_str()),
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
  }
  return true;
}

// The server assigns extension event numbers at run time, so the type is compared with the base it
// reported. True means the event was counted and the caller has no further use for it.
bool XcbClipSource::CountOwnerChange(std::uint8_t responseType) {
  if (!xfixesFirstEvent_ || (responseType & 0x7F) != xfixesFirstEvent_ + XCB_XFIXES_SELECTION_NOTIFY)
    return false;
  ++ownerChanges_;
  return true;
}

// Looks only at what xcb has already read, without touching the socket. Other events are dropped,
// which is fine because OwnerChangesNow runs between conversions, when no answer is awaited.
void XcbClipSource::TakeQueuedEvents() {
  while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(conn_)) {
    CountOwnerChange(ev->response_type);
    std::free(ev);
  }
}

std::uint64_t XcbClipSource::OwnerChangesNow() {
  // The server handles requests in order: every notice of a change made before this round trip
  // is on the connection once its reply is.
  std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  TakeQueuedEvents();
  return ownerChanges_;
}

void XcbClipSource::Disconnect() {
  if (conn_) xcb_disconnect(conn_);
  conn_ = nullptr;
  window_ = 0;
}

// Looks up only the names interned by Connect; a new format or property must be added to the list
// there, or this returns XCB_ATOM_NONE.
std::uint32_t XcbClipSource::Intern(const char* name) {
  auto it = atoms_.find(name);
  return it == atoms_.end() ? std::uint32_t(XCB_ATOM_NONE) : it->second;
}

// Owners may answer with types outside our list, and those are asked from the server once. A
// failed lookup is remembered too, as an empty name.
std::string XcbClipSource::AtomName(std::uint32_t atom) {
  auto it = names_.find(atom);
  if (it != names_.end()) return it->second;
  XPtr<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr));
  std::string name =
      r ? std::string(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get())) : "";
  names_[atom] = name;
  return name;
}

// Hands events to match until it accepts one. A match that returns true has taken the event over
// and must free it; rejected events are freed here. The idle time counts from *progress, which the
// caller moves forward when data arrives. Events already received are looked at before the error,
// cancel and timeout checks, so an answer that is there is still used.
template <class Match>
XcbClipSource::Got XcbClipSource::WaitEvent(Match&& match, Clock::time_point* progress,
                                            std::chrono::milliseconds idle) {
  for (;;) {
    xcb_flush(conn_);
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
      // Owner changes are counted here as well, or a change during a conversion would be lost and
      // Read would take the content for that of one owner.
      if (CountOwnerChange(ev->response_type)) {
        std::free(ev);
        continue;
      }
      if (match(ev)) return Got::Ok;
      std::free(ev);
    }
    if (xcb_connection_has_error(conn_)) return Got::Broken;
    if (cancelled_) return Got::Cancelled;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*progress + idle - Clock::now());
    if (left.count() <= 0) return Got::Timeout;
    pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // `left` is cut to whole milliseconds, so one is added: with 7.6 ms to go, poll sleeps 8 ms
    // and wakes after the deadline, not just before it.
    int n = poll(fds, 2, static_cast<int>(left.count()) + 1);
    // A signal that interrupts poll is no error; the loop goes round and works out the remaining
    // time again.
    if (n < 0 && errno != EINTR) return Got::Broken;
    if (fds[1].revents) return Got::Cancelled;
  }
}

// The time is used for every conversion of one read, and Convert recognises the answers to its own
// requests by it.
XcbClipSource::Got XcbClipSource::ServerTime(std::uint32_t* time, std::chrono::milliseconds idle) {
  // A zero-length append to a property of our own window makes the server report its time.
  std::uint32_t prop = Intern(kTimeProperty);
  xcb_change_property(conn_, XCB_PROP_MODE_APPEND, window_, prop, XCB_ATOM_STRING, 8, 0, nullptr);
  auto progress = Clock::now();
  return WaitEvent(
      [&](xcb_generic_event_t* ev) {
        if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        if (p->window != window_ || p->atom != prop) return false;
        *time = p->time;
        std::free(ev);
        return true;
      },
      &progress, idle);
}

// Asks the owner for one format and collects the answer, whole or in pieces. Refused means this
// format cannot be had and another may be tried; the other failures end the read. Unless the
// result is Ok, data may hold a part of the content and must not be used.
XcbClipSource::Got XcbClipSource::Convert(std::uint32_t target, std::uint32_t time,
                                          std::chrono::milliseconds idle, std::string* data,
                                          std::uint32_t* type) {
  const std::uint32_t clipboard = Intern(selection_.c_str());
  const std::uint32_t prop = Intern(kProperty);
  const std::uint32_t incr = Intern("INCR");
  data->clear();
  *type = XCB_ATOM_NONE;
  // Removes what an earlier conversion may have left, so that it cannot be read as the answer to
  // this one.
  xcb_delete_property(conn_, window_, prop);
  xcb_convert_selection(conn_, window_, clipboard, target, prop, time);
  auto progress = Clock::now();
  std::uint32_t answered = XCB_ATOM_NONE;
  Got g = WaitEvent(
      [&](xcb_generic_event_t* ev) {
        if ((ev->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
        auto* s = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
        // Answers to earlier requests that ran out of time carry another time stamp.
        if (s->requestor != window_ || s->selection != clipboard || s->target != target ||
            (s->time != time && s->time != XCB_CURRENT_TIME))
          return false;
        answered = s->property;
        std::free(ev);
        return true;
      },
      &progress, idle);
  if (g != Got::Ok) return g;
  // An owner refuses by naming no property. Otherwise the data is read from the property it named.
  if (answered == XCB_ATOM_NONE) return Got::Refused;

  auto fetch = [&](std::string* into, std::uint32_t* gotType) -> bool {
    // The request also deletes the property, which is the signal for an INCR owner to send the
    // next piece. Its length counts 4-byte units, so UINT32_MAX / 4 covers close to 4 GiB and the
    // value comes in a single reply.
    XPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 1, window_, answered, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        nullptr));
    if (!r) return false;
    *gotType = r->type;
    int len = xcb_get_property_value_length(r.get());
    into->assign(static_cast<const char*>(xcb_get_property_value(r.get())), len > 0 ? len : 0);
    return true;
  };
  std::string chunk;
  if (!fetch(&chunk, type)) return Got::Broken;
  if (*type == XCB_ATOM_NONE) return Got::Refused;  // the owner named a property it never set
  // The value of an INCR property is not content and is not kept. Fetching it has deleted the
  // property, and that starts the transfer.
  if (*type != incr) {
    *data = std::move(chunk);
    return Got::Ok;
  }
  // INCR: the owner sends the data in pieces, each after we have deleted the previous one; an
  // empty piece ends the transfer.
  progress = Clock::now();
  *type = XCB_ATOM_NONE;
  for (;;) {
    g = WaitEvent(
        [&](xcb_generic_event_t* ev) {
          if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
          auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
          // Our own deletions raise PropertyNotify too, with another state; only a new value is a
          // piece.
          if (p->window != window_ || p->atom != answered || p->state != XCB_PROPERTY_NEW_VALUE) return false;
          std::free(ev);
          return true;
        },
        &progress, idle);
    if (g != Got::Ok) return g;
    std::uint32_t pieceType = XCB_ATOM_NONE;
    if (!fetch(&chunk, &pieceType)) return Got::Broken;
    // Each piece starts the idle time anew, so size alone does not cause a timeout: with 500 ms
    // idle, ten pieces 400 ms apart take 4 seconds and still get through.
    progress = Clock::now();
    // Tested before *type is set, so the type of the last piece with data stays. If no such piece
    // came, it is XCB_ATOM_NONE.
    if (chunk.empty()) return Got::Ok;
    // Checked before the append: a total of exactly kMaxBytes is accepted, one byte more is
    // refused.
    if (data->size() + chunk.size() > kMaxBytes) return Got::Refused;
    *type = pieceType;
    data->append(chunk);
  }
}

// Takes the first format in our order that the owner offers and that can be decoded. Refused means
// there is no such text, which ReadContent does not treat as a failure.
XcbClipSource::Got XcbClipSource::ReadText(const std::vector<std::uint32_t>& targets, std::uint32_t time,
                                           std::chrono::milliseconds idle, ClipSnapshot* out) {
  for (const char* name : kTextTargets) {
    std::uint32_t target = Intern(name);
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) continue;
    std::string data;
    std::uint32_t type;
    Got g = Convert(target, time, idle, &data, &type);
    if (g == Got::Refused) continue;  // try the next format the owner offers
    if (g != Got::Ok) return g;
    std::string typeName = AtomName(type);
    // The type of the answer, not the format asked for, decides the decoding: a request for TEXT
    // may be answered as STRING, and then the byte E9 becomes C3 A9. When the type has no name,
    // only a request for STRING is accepted.
    if (typeName == "STRING" || (typeName.empty() && std::strcmp(name, "STRING") == 0)) {
      data = Latin1ToUtf8(data);
    } else if (typeName != "UTF8_STRING" && typeName.rfind("text/plain", 0) != 0 && typeName != "TEXT") {
      continue;  // COMPOUND_TEXT or another encoding we do not read
    }
    // Some owners end the text with a NUL; it is no part of the text.
    if (!data.empty() && data.back() == '\0') data.pop_back();
    out->text = std::make_shared<const std::string>(std::move(data));
    return Got::Ok;
  }
  return Got::Refused;
}

XcbClipSource::Got XcbClipSource::ReadImage(const std::vector<std::uint32_t>& targets, std::uint32_t time,
                                            std::chrono::milliseconds idle, ClipSnapshot* out) {
  for (const char* name : kImageTargets) {
    std::uint32_t target = Intern(name);
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) continue;
    // Set before the conversion, so the snapshot tells that a picture was offered even if none of
    // its formats can be fetched or decoded.
    out->imageOffered = true;
    std::string data;
    std::uint32_t type;
    Got g = Convert(target, time, idle, &data, &type);
    if (g == Got::Refused) continue;
    if (g != Got::Ok) return g;
    // fromRawData does not copy: data must outlive bytes, the buffer and the reader, as it does
    // within this loop pass.
    QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes decide the decoder, so an owner whose format name does not fit its data still gets
    // its picture read.
    reader.setDecideFormatFromContent(true);
    // Scaling is left to the reader, which for some formats avoids decoding at full size. The
    // proportions are not kept: with the 240 by 240 default, a 1920 by 1080 picture is squeezed to
    // a square.
    reader.setScaledSize(imageSize_);
    QImage image = reader.read();
    // Data that cannot be decoded leads to the next format the owner offers.
    if (image.isNull()) continue;
    if (image.size() != imageSize_)
      image = image.scaled(imageSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto picture = std::make_shared<QtClipImage>();
    picture->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out->image = std::move(picture);
    return Got::Ok;
  }
  return Got::Refused;
}

ClipSnapshot XcbClipSource::Failure(ClipSnapshot::Status status, const std::string& reason) {
  ClipSnapshot s;
  s.status = status;
  s.reason = reason;
  return s;
}

// Wraps ReadContent with the connection check and the change test. A broken connection is replaced
// here, so a read after a server restart can succeed, and Connect clears wholeReadAt_ so that this
// read is a full one.
ClipSnapshot XcbClipSource::Read(std::chrono::milliseconds idle) {
  if (cancelled_) return Failure(ClipSnapshot::Status::Failed, "cancelled");
  if (conn_ && xcb_connection_has_error(conn_)) Disconnect();
  if (!conn_ && !Connect()) return Failure(ClipSnapshot::Status::Failed, kReasonNoServer);
  if (!xfixesFirstEvent_) return ReadContent(idle);

  // A read that began and ended with the same owner saw that owner's whole content; while the
  // owner stays, a later notice (a copy made just before that read began, told only after it)
  // has nothing new to read.
  const std::uint64_t before = OwnerChangesNow();
  // An empty wholeReadAt_ equals no count. After a full read at count 5, a Read that still finds 5
  // returns Unchanged; the next copy makes it 6 and the content is read again.
  if (wholeReadAt_ == before) {
    ClipSnapshot unchanged;
    unchanged.status = ClipSnapshot::Status::Unchanged;
    return unchanged;
  }
  ClipSnapshot got = ReadContent(idle);
  const bool answered = got.status == ClipSnapshot::Status::Ok || got.status == ClipSnapshot::Status::NoOwner;
  // The count is taken again after the read: if it went from 5 to 6 meanwhile, the content may
  // come from two owners and the next Read must not skip it. Timeouts and failures are not
  // remembered either, so they are tried again, while a selection without an owner counts as read.
  if (answered && conn_ && !xcb_connection_has_error(conn_) && OwnerChangesNow() == before)
    wholeReadAt_ = before;
  else
    wholeReadAt_.reset();
  return got;
}

// Asks in a fixed order: owner, server time, list of formats, secret hint, text, picture. From the
// list on, a refusal lets the read go on and a timeout, cancel or broken connection ends it.
ClipSnapshot XcbClipSource::ReadContent(std::chrono::milliseconds idle) {
  auto failed = [&](Got g) {
    switch (g) {
      case Got::Timeout:
        return Failure(ClipSnapshot::Status::Timeout, kReasonTimeout);
      case Got::Cancelled:
        return Failure(ClipSnapshot::Status::Failed, "cancelled");
      default:
        return Failure(ClipSnapshot::Status::Failed, kReasonNoServer);
    }
  };

  XPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      conn_, xcb_get_selection_owner(conn_, Intern(selection_.c_str())), nullptr));
  if (!owner) return failed(Got::Broken);
  if (owner->owner == XCB_WINDOW_NONE) return Failure(ClipSnapshot::Status::NoOwner, "");

  std::uint32_t time = 0;
  if (Got g = ServerTime(&time, idle); g != Got::Ok) return failed(g);

  ClipSnapshot out;
  out.status = ClipSnapshot::Status::Ok;
  std::vector<std::uint32_t> targets;
  std::string data;
  std::uint32_t type;
  Got g = Convert(Intern("TARGETS"), time, idle, &data, &type);
  if (g == Got::Ok) {
    // The list is an array of 32-bit atoms. Bytes that do not fill an atom are ignored: 22 bytes
    // give 5 atoms. Copying avoids reading the string's bytes through a pointer of another type.
    targets.resize(data.size() / 4);
    if (!targets.empty()) std::memcpy(targets.data(), data.data(), targets.size() * 4);
  } else if (g == Got::Refused) {
    // An owner that cannot list its formats may still give text.
    targets = {Intern("UTF8_STRING"), Intern("STRING")};
  } else {
    return failed(g);
  }
  // An owner that offers no format at all is reported like a selection without an owner.
  if (targets.empty()) return Failure(ClipSnapshot::Status::NoOwner, "");

  for (const char* name : kSecretTargets) {
    std::uint32_t target = Intern(name);
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) continue;
    g = Convert(target, time, idle, &data, &type);
    if (g == Got::Ok && IsSecretHint(data)) {
      // The snapshot goes back with status Ok and only the mark set, so callers have to look at
      // secret before they expect text or a picture.
      out.secret = true;
      return out;  // the secret itself is never fetched
    }
    if (g != Got::Ok && g != Got::Refused) return failed(g);
  }
  g = ReadText(targets, time, idle, &out);
  // Without readable text the read goes on, as the owner may have only a picture.
  if (g != Got::Ok && g != Got::Refused) return failed(g);
  if (!pictures_) return out;
  g = ReadImage(targets, time, idle, &out);
  // A timeout or break while the picture is fetched fails the whole snapshot, even if the text was
  // already read.
  if (g != Got::Ok && g != Got::Refused) return failed(g);
  return out;
}

}  // namespace pv::clip
