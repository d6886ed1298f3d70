#pragma once
// Right-to-left screen texts that hold Latin words, numbers with units, file
// names and paths: the bidirectional algorithm would otherwise break such a
// run apart in a Persian line ("1204-RED-XL" shown as "RED-XL-1204", a
// path's leading slash at its far end, "0.30 MB" as "MB 0.30").
#include <string>

namespace mirvalto {

// Wraps every Latin run in a left-to-right isolate (U+2066 ... U+2069). A run
// starts with a Latin letter, a digit, '/', '\' or '~', goes on over Latin
// letters, digits, the characters / \ : . _ - ~ + and single spaces between
// them, and holds at least one Latin letter or slash; plain numbers are left
// to the algorithm. The visible characters are unchanged.
std::string isolate_latin_runs(const std::string& text);

// The whole text in one left-to-right isolate: a path or a file name shown
// inside a Persian sentence keeps its own order ("/home/user/a.pdf" stays so,
// "کفش--42.jpg" is not turned into "jpg.42--کفش").
std::string isolate_ltr(const std::string& text);

// The text without the isolates that isolate_latin_runs adds.
std::string strip_bidi_isolates(const std::string& text);

}  // namespace mirvalto
