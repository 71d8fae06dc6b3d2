// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File masks: which names a directory watcher reports.
//
// A mask is a wildcard pattern for the last component of a name: "*" matches any run of bytes,
// "?" one byte (not across a dot), and the system's own "<", ">" and "\"" wildcards work as the
// Windows file system matches them. "*.*" matches every name. Masks and names are compared in
// the system code page, exactly as given (callers upper-case both to match without regard to
// case). A mask text ("txt; .doc,a*.pdf") is a comma- or semicolon-separated
// list in which a bare extension stands for "*.<extension>".
//
// Texts are UTF-8 byte strings.
#include <string>
#include <vector>

#include "watch/PathText.h"

namespace pv {

// The wildcard matcher on 8-bit texts ending in byte 0: 0 for a match, -1 for none.
int WildcardMatch(const char* pattern, const char* name);

// One mask against one name; "*.*" matches every name. Both are converted to the system code
// page first; the comparison is exact.
bool MaskMatches(const std::string& mask, const std::string& name);

// Splits a mask text ("txt; .doc,a*.pdf") by the comma-text rules into masks ("*.TXT", "*.DOC",
// "A*.PDF"); without the case-sensitive flag the masks are upper-cased. A "*.*" among them is
// moved to the front.
void SplitMaskText(const std::string& maskText, std::vector<std::string>& masks, bool caseSensitive);

// Whether the last component of fileName matches one of the masks of a mask text.
bool FileMatchesMasks(const std::string& fileName, const std::string& maskText, bool caseSensitive,
                      PathStyle style = kNativePathStyle);
// Whether the last component of fileName matches one of the masks as they stand, without regard
// to case.
bool FileMatchesMasks(const std::string& fileName, const std::vector<std::string>& masks,
                      PathStyle style = kNativePathStyle);

// The text itself when the flag is set, else its upper-case form.
std::string CaseForMatching(bool caseSensitive, const std::string& text);

}  // namespace pv
