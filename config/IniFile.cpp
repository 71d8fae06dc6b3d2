// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/IniFile.h"

#include <string>
#include <string_view>
#include <vector>

#include "config/SettingsFiles.h"
#include "config/TextFile.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Utf.h"

namespace pv {
namespace {

constexpr std::size_t kMaxValueUnits = 2047;  // a 2048-unit buffer less its terminating NUL

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return a == b || UpperCase(std::string(a)) == UpperCase(std::string(b));
}

enum class Kind { Other, Section, Key };

// What one line of the file means once decoded.
struct Meaning {
  Kind kind = Kind::Other;
  std::string name;   // section or key name, UTF-8, trimmed
  std::string value;  // key value, UTF-8, trimmed, quotes still on
  // A line that begins with ";". The Windows functions know no comments: they read such a line
  // as the key ";name". It is found by that name, but a write never lands on it or after it.
  bool commentKey = false;
};

Meaning Classify(const std::string& utf8) {
  Meaning m;
  std::string_view s = Trim(utf8);
  if (s.empty()) return m;
  const bool comment = s.front() == ';';
  if (!comment && s.front() == '[') {
    s.remove_prefix(1);
    const auto close = s.find(']');
    m.kind = Kind::Section;
    m.name = Trim(s.substr(0, close));
    return m;
  }
  const auto eq = s.find('=');
  m.kind = comment ? Kind::Other : Kind::Key;
  m.commentKey = comment;
  m.name = Trim(s.substr(0, eq));
  if (eq != std::string_view::npos) m.value = Trim(s.substr(eq + 1));
  return m;
}

// The file's text: UTF-8 for a file with a byte-order mark (decoded, the mark dropped), the stored
// bytes for a file in the code page (its lines are split on those bytes and decoded one by one).
struct Body {
  TextEncoding encoding = TextEncoding::SystemCodePage;
  std::string text;
};

Body Decode(std::string& bytes) {
  Body body;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 || bytes.compare(0, 2, "\xFF\xFE") == 0 ||
      bytes.compare(0, 2, "\xFE\xFF") == 0) {
    DecodedText text = DecodeText(bytes);
    body.text = std::move(text.utf8);
    body.encoding = text.encoding;
    std::string().swap(bytes);
  } else {
    body.text = std::move(bytes);
  }
  return body;
}

// Calls fn(begin, end, breakEnd) for every line of `text`: the line is [begin, end), its line
// break [end, breakEnd). Stops when fn returns false. Nothing is stored: a file costs its own
// size, whatever its lines hold.
template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) brk = text.size();
    std::size_t next = brk;
    if (brk < text.size())
      next += text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1;
    if (!fn(start, brk, next)) return;
    start = next;
  }
}

struct Location {
  bool sectionFound = false;
  bool keyFound = false;
  // The key's line [keyBegin, keyEnd) and its break [keyEnd, keyBreakEnd).
  std::size_t keyBegin = 0, keyEnd = 0, keyBreakEnd = 0;
  std::string keyName;   // as stored, UTF-8
  std::string keyValue;  // as stored, UTF-8, quotes still on
  // Where a new key of the section goes: after the section's last key line, or after its header
  // when it has none; `insertNeedsBreak` when that line is the file's last and has no break.
  std::size_t insertAt = 0;
  bool insertNeedsBreak = false;
};

// The first section of that name, and in it the first key of that name (comment lines count by
// their whole name). The scan ends at the key, or at the section's end.
Location Find(const Body& body, std::string_view section, std::string_view key) {
  Location loc;
  const bool codePage = body.encoding == TextEncoding::SystemCodePage;
  const std::string_view text = body.text;
  bool inSection = false;
  ForEachLine(text, [&](std::size_t begin, std::size_t end, std::size_t breakEnd) {
    // Blank lines mean nothing, and before the section only a header ("[" after blanks) does:
    // those are told apart on the stored bytes, which are ASCII there in every code page.
    const std::string_view stored = text.substr(begin, end - begin);
    const auto first = stored.find_first_not_of(" \t");
    if (first == std::string_view::npos || (!inSection && stored[first] != '[')) return true;
    const std::string raw(stored);
    const Meaning m = Classify(codePage ? CodePageToUtf8(raw) : raw);
    if (!inSection) {
      if (m.kind == Kind::Section && SameName(m.name, section)) {
        inSection = loc.sectionFound = true;
        loc.insertAt = breakEnd;
        loc.insertNeedsBreak = breakEnd == end;
      }
      return true;
    }
    if (m.kind == Kind::Section) return false;
    if (m.kind == Kind::Key) {
      loc.insertAt = breakEnd;
      loc.insertNeedsBreak = breakEnd == end;
    } else if (!m.commentKey) {
      return true;
    }
    if (!SameName(m.name, key)) return true;
    loc.keyFound = true;
    loc.keyBegin = begin;
    loc.keyEnd = end;
    loc.keyBreakEnd = breakEnd;
    loc.keyName = m.name;
    loc.keyValue = m.value;
    return false;
  });
  return loc;
}

// Appends `part` (whole lines in the code page) converted to UTF-8 line by line.
void AppendAsUtf8(std::string& out, std::string_view part) {
  ForEachLine(part, [&](std::size_t begin, std::size_t end, std::size_t breakEnd) {
    out += CodePageToUtf8(std::string(part.substr(begin, end - begin)));
    out.append(part.substr(end, breakEnd - end));
    return true;
  });
}

std::string Unquote(std::string value) {
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
    return value.substr(1, value.size() - 2);
  return value;
}

// At most kMaxValueUnits UTF-16 units; a character is never cut in half.
std::string Truncate(const std::string& utf8) {
  std::size_t units = 0;
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len = utf::DecodeOne(utf8, i, cp, true);
    const std::size_t need = len && cp >= 0x10000 ? 2 : 1;
    if (len == 0) len = 1;
    if (units + need > kMaxValueUnits) return utf8.substr(0, i);
    units += need;
    i += len;
  }
  return utf8;
}

// A value that would not read back as it is (surrounding blanks, or surrounding matching quotes
// that reading strips) is stored inside double quotes.
std::string StoredValue(const std::string& value) {
  if (value.empty()) return value;
  const bool blankEdge = IsBlank(value.front()) || IsBlank(value.back());
  const bool quoted = Unquote(value).size() != value.size();
  return blankEdge || quoted ? "\"" + value + "\"" : value;
}

[[noreturn]] void UnableToWrite(const std::string& file) { throw ConfigError("Unable to write to " + file); }

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

}  // namespace

std::string ReadIniValue(const std::string& file, const std::string& section, const std::string& key) {
  if (file.empty()) return "";
  std::string bytes;
  const ReadResult read = ReadWholeFile(file, bytes);
  if (!read.ok()) {
    // A missing file is no problem; one that is there but cannot be read reads as empty too, and
    // is mentioned if this happens while the program starts.
    if (read.fault != ReadFault::Missing) NoteProblem(ReadFailureText(file, read));
    return "";
  }
  const Body body = Decode(bytes);
  const Location loc = Find(body, Trim(section), Trim(key));
  if (!loc.keyFound) return "";
  return Truncate(Unquote(loc.keyValue));
}

void WriteIniValue(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) {
  const std::string sectionName(Trim(section));
  const std::string keyName(Trim(key));
  // Names and values that the file could not hold as one line that reads back the same are
  // refused: a line break would split the line (and could forge other keys or sections).
  if (file.empty() || HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value) ||
      sectionName.find(']') != std::string::npos || keyName.empty() ||
      keyName.find('=') != std::string::npos || keyName.front() == ';' || keyName.front() == '[')
    UnableToWrite(file);

  std::string bytes;
  const ReadResult read = ReadWholeFile(file, bytes);
  // Only a missing file may be created; one that is there but cannot be read (no permission, a
  // FIFO, too large, a link that leads nowhere) is not overwritten.
  if (!read.ok() && read.fault != ReadFault::Missing) UnableToWrite(file);
  Body body = Decode(bytes);
  const Location loc = Find(body, sectionName, keyName);

  // The new lines, UTF-8 for now, each without its break, and the span of the file they replace.
  std::vector<std::string> added;
  std::size_t from, to;
  bool breakBefore = false;  // the line before the new ones needs a break of its own
  std::string lastBreak = "\r\n";
  if (loc.keyFound) {
    added.push_back(loc.keyName + "=" + StoredValue(value));
    from = loc.keyBegin;
    to = loc.keyBreakEnd;
    if (loc.keyBreakEnd > loc.keyEnd) lastBreak = body.text.substr(loc.keyEnd, loc.keyBreakEnd - loc.keyEnd);
  } else {
    if (loc.sectionFound) {
      from = to = loc.insertAt;
      breakBefore = loc.insertNeedsBreak;
    } else {
      from = to = body.text.size();
      breakBefore = !body.text.empty() && body.text.back() != '\r' && body.text.back() != '\n';
      added.push_back("[" + sectionName + "]");
    }
    added.push_back(keyName + "=" + StoredValue(value));
  }

  // Bring the new text into the file's encoding. When a non-UTF-8 code page cannot hold it, the
  // whole file changes to UTF-8 with a byte-order mark rather than storing "?".
  bool toUtf8 = false;
  if (body.encoding == TextEncoding::SystemCodePage) {
    std::vector<std::string> converted;
    for (const std::string& l : added) {
      bool lossy = false;
      converted.push_back(Utf8ToCodePage(l, &lossy));
      toUtf8 = toUtf8 || lossy;
    }
    if (toUtf8) {
      body.encoding = TextEncoding::Utf8Bom;
    } else {
      added = std::move(converted);
    }
  }

  const std::string_view text = body.text;
  std::string out;
  out.reserve(text.size() + 64);
  if (toUtf8) {
    AppendAsUtf8(out, text.substr(0, from));
  } else {
    out.append(text.substr(0, from));
  }
  if (breakBefore) out += "\r\n";
  for (std::size_t i = 0; i < added.size(); ++i)
    out += added[i] + (i + 1 < added.size() ? "\r\n" : lastBreak);
  if (toUtf8) {
    AppendAsUtf8(out, text.substr(to));
  } else {
    out.append(text.substr(to));
  }
  std::string().swap(body.text);
  if (body.encoding != TextEncoding::SystemCodePage) {
    TextEncoding used;
    out = EncodeProfileText(out, body.encoding, &used);  // a profile file in the code page has no mark
  }
  try {
    WriteFileAtomically(file, out);
  } catch (const ConfigError&) {
    UnableToWrite(file);
  }
}

}  // namespace pv
