// SPDX-License-Identifier: GPL-3.0-or-later
// The system code page on Linux: the locale's character set, converted through iconv.
#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>

#include "platform/Utf.h"

namespace pv {
namespace {

bool NameIsUtf8(const std::string& name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return folded == "UTF8";
}

// The character set of the user's locale (LANG / LC_CTYPE / LC_ALL), read without changing the
// process's own locale. Plain ASCII, what the C locale reports, is taken as UTF-8: file names and
// texts on such a system are UTF-8 in practice, and ASCII would turn every other character into "?".
std::string LocaleCodePage() {
  std::string name;
  if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    if (const char* cs = nl_langinfo_l(CODESET, loc)) name = cs;
    freelocale(loc);
  }
  if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII" || name == "646")
    return "UTF-8";
  return name;
}

struct State {
  std::mutex mu;
  std::string overridden;  // "" = the locale's own
  std::string locale;      // found once
  unsigned generation = 0;
};

State& state() {
  static State* s = [] {
    auto* st = new State;
    st->locale = LocaleCodePage();
    return st;
  }();
  return *s;
}

struct Current {
  std::string name;
  bool utf8;
  unsigned generation;
};

Current current() {
  State& s = state();
  std::lock_guard lock(s.mu);
  const std::string& name = s.overridden.empty() ? s.locale : s.overridden;
  return {name, NameIsUtf8(name), s.generation};
}

// Opening and closing a descriptor loads and unloads the C library's conversion modules, whose own
// locking is invisible to the race detector; every open and close goes through this one lock so
// that the order is explicit. Conversions themselves run unlocked on each thread's own descriptors.
// Never destroyed: threads may close their descriptors while the process exits.
std::mutex& iconvLifetimeLock() {
  static auto* mu = new std::mutex;
  return *mu;
}

iconv_t OpenIconv(const char* to, const char* from) {
  std::lock_guard lock(iconvLifetimeLock());
  return iconv_open(to, from);
}

void CloseIconv(iconv_t cd) {
  std::lock_guard lock(iconvLifetimeLock());
  iconv_close(cd);
}

// iconv descriptors of the current code page, opened once per thread and code page.
class Converters {
 public:
  ~Converters() { close(); }
  iconv_t toCodePage(const Current& cp) {
    refresh(cp);
    return to_;
  }
  iconv_t fromCodePage(const Current& cp) {
    refresh(cp);
    return from_;
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  void refresh(const Current& cp) {
    if (open_ && generation_ == cp.generation && name_ == cp.name) return;
    close();
    to_ = OpenIconv(cp.name.c_str(), "UTF-8");
    from_ = OpenIconv("UTF-8", cp.name.c_str());
    name_ = cp.name;
    generation_ = cp.generation;
    open_ = true;
    if (to_ == kNone || from_ == kNone) throw std::runtime_error("iconv cannot convert code page " + cp.name);
  }
  void close() {
    if (to_ != kNone) CloseIconv(to_);
    if (from_ != kNone) CloseIconv(from_);
    to_ = from_ = kNone;
    open_ = false;
  }
  iconv_t to_ = kNone, from_ = kNone;
  std::string name_;
  unsigned generation_ = 0;
  bool open_ = false;
};

thread_local Converters tlsConverters;

enum class Direction { ToCodePage, FromCodePage };

// Converts `in` with cd. A sequence that cannot be converted becomes "?" (to the code page: one
// UTF-8 character, or one stray byte, is skipped) or U+FFFD (from the code page: one byte is
// skipped), and *lossy is set.
std::string Convert(iconv_t cd, const std::string& in, Direction dir, bool* lossy) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.resize(in.size() * (dir == Direction::FromCodePage ? 3 : 1) + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  std::size_t used = 0;
  const auto append = [&](std::string_view s) {
    if (out.size() - used < s.size()) out.resize(out.size() * 2 + s.size());
    out.replace(used, s.size(), s);
    used += s.size();
  };
  for (;;) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    // Once the input is used up, one more call writes out any pending shift state.
    const bool flushing = srcLeft == 0;
    const std::size_t r =
        flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (r != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    if (flushing || (errno != EILSEQ && errno != EINVAL)) break;
    if (lossy) *lossy = true;
    const std::size_t pos = in.size() - srcLeft;
    std::size_t skip = 1;
    if (dir == Direction::ToCodePage) {
      char32_t cp;
      const std::size_t len = utf::DecodeOne(in, pos, cp);
      if (len) skip = len;
      append("?");
    } else {
      append(utf::kReplacement);
    }
    src += skip;
    srcLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  return out;
}

locale_t Utf8Locale() {
  static locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

}  // namespace

std::string SystemCodePage() { return current().name; }

void SetSystemCodePage(const std::string& name) {
  if (!name.empty()) {
    iconv_t probe = OpenIconv(name.c_str(), "UTF-8");
    if (probe == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument("unknown code page: " + name);
    CloseIconv(probe);
  }
  // Returning to the locale's own code page reads the locale again (tests change it).
  const std::string locale = name.empty() ? LocaleCodePage() : std::string();
  State& s = state();
  std::lock_guard lock(s.mu);
  s.overridden = name;
  if (name.empty()) s.locale = locale;
  ++s.generation;
}

bool SystemCodePageIsUtf8() { return current().utf8; }

std::string Utf8ToCodePage(const std::string& utf8, bool* lossy) {
  if (lossy) *lossy = false;
  const Current cp = current();
  if (cp.utf8) return utf8;
  return Convert(tlsConverters.toCodePage(cp), utf8, Direction::ToCodePage, lossy);
}

std::string CodePageToUtf8(const std::string& bytes) {
  const Current cp = current();
  if (cp.utf8) return bytes;
  return Convert(tlsConverters.fromCodePage(cp), bytes, Direction::FromCodePage, nullptr);
}

std::string UpperCase(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  const locale_t loc = Utf8Locale();
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
      ++i;
      continue;
    }
    const std::size_t len = utf::DecodeOne(utf8, i, cp);
    if (len == 0) {
      out += static_cast<char>(b);  // not UTF-8: the byte is kept as it is
      ++i;
      continue;
    }
    const char32_t up = loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc)) : cp;
    if (up == cp || up > 0x10FFFF || (up >= 0xD800 && up <= 0xDFFF)) {
      out.append(utf8, i, len);
    } else {
      utf::AppendUtf8(out, up);
    }
    i += len;
  }
  return out;
}

}  // namespace pv
