// Profile (INI) values, read and written one at a time with the rules of the Windows
// private-profile functions: section and key names match without regard to case, blanks around
// names and "=" do not count, a value in matching quotes reads without them, ";" starts a comment,
// the first of duplicate keys (in the first section of that name) wins. A write changes one line
// (or adds the key, or the section and the key) and keeps every other byte of the file.
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "config/AtomicFile.h"
#include "config/CodePage.h"
#include "config/Public.h"
#include "config/TextFile.h"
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

// One line of the file: its bytes as stored (in the file's code page, or UTF-8 for Unicode
// files), its line break, and what it means once decoded.
struct Line {
  std::string raw;
  std::string brk;  // "\r\n", "\r", "\n", or "" for a last line without a break
  Kind kind = Kind::Other;
  std::string name;   // section or key name, UTF-8, trimmed
  std::string value;  // key value, UTF-8, trimmed, quotes still on
  // A line that begins with ";". The Windows functions know no comments: they read such a line
  // as the key ";name". It is found by that name, but a write never lands on it or after it.
  bool commentKey = false;
};

struct Document {
  TextEncoding encoding = TextEncoding::SystemCodePage;
  std::vector<Line> lines;
};

void Classify(Line& line, const std::string& utf8) {
  std::string_view s = Trim(utf8);
  if (s.empty()) return;
  const bool comment = s.front() == ';';
  if (!comment && s.front() == '[') {
    s.remove_prefix(1);
    const auto close = s.find(']');
    line.kind = Kind::Section;
    line.name = Trim(s.substr(0, close));
    return;
  }
  const auto eq = s.find('=');
  line.kind = comment ? Kind::Other : Kind::Key;
  line.commentKey = comment;
  line.name = Trim(s.substr(0, eq));
  if (eq != std::string_view::npos) line.value = Trim(s.substr(eq + 1));
}

Document Parse(const std::string& bytes) {
  Document doc;
  DecodedText text;
  std::string body;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 || bytes.compare(0, 2, "\xFF\xFE") == 0 ||
      bytes.compare(0, 2, "\xFE\xFF") == 0) {
    text = DecodeText(bytes);
    body = std::move(text.utf8);
    doc.encoding = text.encoding;
  } else {
    body = bytes;  // lines are split on the stored bytes and decoded one by one
  }
  const bool codePage = doc.encoding == TextEncoding::SystemCodePage;
  std::size_t start = 0;
  while (start < body.size()) {
    Line line;
    std::size_t brk = body.find_first_of("\r\n", start);
    if (brk == std::string::npos) brk = body.size();
    line.raw = body.substr(start, brk - start);
    std::size_t next = brk;
    if (brk < body.size())
      next += body[brk] == '\r' && brk + 1 < body.size() && body[brk + 1] == '\n' ? 2 : 1;
    line.brk = body.substr(brk, next - brk);
    Classify(line, codePage ? CodePageToUtf8(line.raw) : line.raw);
    doc.lines.push_back(std::move(line));
    start = next;
  }
  return doc;
}

struct Location {
  bool sectionFound = false;
  std::size_t section = 0;  // index of the section's header line
  bool keyFound = false;
  std::size_t key = 0;      // index of the key's line
  std::size_t lastKey = 0;  // the section's last key line, or its header
};

Location Find(const Document& doc, std::string_view section, std::string_view key) {
  Location loc;
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    const Line& l = doc.lines[i];
    if (l.kind == Kind::Section && SameName(l.name, section)) {
      loc.sectionFound = true;
      loc.section = loc.lastKey = i;
      for (std::size_t j = i + 1; j < doc.lines.size() && doc.lines[j].kind != Kind::Section; ++j) {
        if (doc.lines[j].kind == Kind::Key)
          loc.lastKey = j;
        else if (!doc.lines[j].commentKey)
          continue;
        if (!loc.keyFound && SameName(doc.lines[j].name, key)) {
          loc.keyFound = true;
          loc.key = j;
        }
      }
      break;
    }
  }
  return loc;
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

std::string ReadINI(const std::string& strIniFile, const std::string& strSegment,
                    const std::string& strNode) {
  std::string bytes;
  if (strIniFile.empty() || !ReadWholeFile(strIniFile, bytes)) return "";
  const Document doc = Parse(bytes);
  const Location loc = Find(doc, Trim(strSegment), Trim(strNode));
  if (!loc.keyFound) return "";
  return Truncate(Unquote(doc.lines[loc.key].value));
}

void WriteINI(const std::string& strIniFile, const std::string& strSegment, const std::string& strNode,
              const std::string& strValue) {
  const std::string section(Trim(strSegment));
  const std::string key(Trim(strNode));
  // Names and values that the file could not hold as one line that reads back the same are
  // refused: a line break would split the line (and could forge other keys or sections).
  if (strIniFile.empty() || HasLineBreakOrNul(strSegment) || HasLineBreakOrNul(strNode) ||
      HasLineBreakOrNul(strValue) || section.find(']') != std::string::npos || key.empty() ||
      key.find('=') != std::string::npos || key.front() == ';' || key.front() == '[')
    UnableToWrite(strIniFile);

  std::string bytes;
  if (!ReadWholeFile(strIniFile, bytes)) {
    // Only a missing file may be created; one that exists but cannot be read is not overwritten.
    if (errno != ENOENT) UnableToWrite(strIniFile);
    bytes.clear();
  }
  Document doc = Parse(bytes);
  const Location loc = Find(doc, section, key);

  // The new text, UTF-8 for now; one or two lines.
  std::vector<Line> added;
  const auto keyLine = [&](const std::string& name) {
    Line l;
    l.raw = name + "=" + StoredValue(strValue);
    l.brk = "\r\n";
    return l;
  };
  std::size_t at;  // where the added lines go, or the line that is replaced
  if (loc.keyFound) {
    at = loc.key;
    added.push_back(keyLine(doc.lines[at].name));
    added.front().brk = doc.lines[at].brk.empty() ? "\r\n" : doc.lines[at].brk;
  } else if (loc.sectionFound) {
    at = loc.lastKey + 1;
    added.push_back(keyLine(key));
  } else {
    at = doc.lines.size();
    Line header;
    header.raw = "[" + section + "]";
    header.brk = "\r\n";
    added.push_back(header);
    added.push_back(keyLine(key));
  }

  // Bring the new text into the file's encoding. When a non-UTF-8 code page cannot hold it, the
  // whole file changes to UTF-8 with a byte-order mark rather than storing "?".
  if (doc.encoding == TextEncoding::SystemCodePage) {
    bool lossy = false;
    std::vector<std::string> converted;
    for (const Line& l : added) {
      bool lineLossy = false;
      converted.push_back(Utf8ToCodePage(l.raw, &lineLossy));
      lossy = lossy || lineLossy;
    }
    if (lossy) {
      for (Line& l : doc.lines) l.raw = CodePageToUtf8(l.raw);
      doc.encoding = TextEncoding::Utf8Bom;
    } else {
      for (std::size_t i = 0; i < added.size(); ++i) added[i].raw = std::move(converted[i]);
    }
  }

  if (loc.keyFound) {
    doc.lines[at] = std::move(added.front());
  } else {
    // The line before the new ones needs a break of its own.
    if (at > 0 && doc.lines[at - 1].brk.empty()) doc.lines[at - 1].brk = "\r\n";
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  }

  std::string text;
  for (const Line& l : doc.lines) text += l.raw + l.brk;
  std::string out;
  if (doc.encoding == TextEncoding::SystemCodePage) {
    out = std::move(text);  // a profile file in the code page has no byte-order mark
  } else {
    TextEncoding used;
    out = EncodeProfileText(text, doc.encoding, &used);
  }
  try {
    WriteFileAtomically(strIniFile, out);
  } catch (const ConfigError&) {
    UnableToWrite(strIniFile);
  }
}

}  // namespace pv
