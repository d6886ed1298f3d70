/*
 * Adds and removes the invisible Unicode marks that keep left-to-right pieces, such as file names
 * and paths, in order inside right-to-left text. The run search works on code points rather than
 * UTF-8 bytes, so the text is converted on the way in and back on the way out.
 */
#include "core/input/display_text.h"

#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

constexpr char32_t LRI = 0x2066;
constexpr char32_t PDI = 0x2069;

bool latin_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool run_start(char32_t c) { return latin_letter(c) || ascii_digit(c) || c == U'/' || c == U'\\' || c == U'~'; }
bool run_inner(char32_t c) {
    if (run_start(c)) return true;
    switch (c) {
        case U':': case U'.': case U'_': case U'-': case U'+': return true;
        default: return false;
    }
}

}  // namespace

std::string isolate_latin_runs(const std::string& text) {
    const std::u32string s = utf8_to_u32(text);
    std::u32string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        if (!run_start(s[i])) {
            out.push_back(s[i++]);
            continue;
        }
        std::size_t end = i;  // one past the last character of the run
        std::size_t j = i;
        // A space joins two parts only if a run can start right after it, so "IMG 12" is one run
        // while a trailing space stays outside.
        while (j < s.size()) {
            if (run_inner(s[j])) {
                end = ++j;
            } else if (s[j] == U' ' && j + 1 < s.size() && run_start(s[j + 1])) {
                ++j;
            } else {
                break;
            }
        }
        // A run does not end on punctuation that belongs to the sentence.
        while (end > i + 1 && (s[end - 1] == U'.' || s[end - 1] == U':')) --end;
        // Runs of digits and punctuation alone, such as "12:30", are copied without marks.
        bool worth = false;
        for (std::size_t k = i; k < end; ++k)
            if (latin_letter(s[k]) || s[k] == U'/' || s[k] == U'\\') worth = true;
        if (worth) out.push_back(LRI);
        out.append(s, i, end - i);
        if (worth) out.push_back(PDI);
        // Trimmed punctuation is not lost: it cannot start a run, so the next round copies it as
        // ordinary text.
        i = end;
    }
    return u32_to_utf8(out);
}

std::string isolate_ltr(const std::string& text) {
    // Empty text stays empty instead of becoming two invisible characters.
    if (text.empty()) return text;
    return "\u2066" + text + "\u2069";
}

std::string strip_bidi_isolates(const std::string& text) {
    std::u32string s = utf8_to_u32(text);
    std::u32string out;
    out.reserve(s.size());
    for (char32_t c : s)
        if (c != LRI && c != PDI) out.push_back(c);
    return u32_to_utf8(out);
}

}  // namespace mirvalto
