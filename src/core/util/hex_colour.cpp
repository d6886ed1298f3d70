/*
 * Applies the form's rules on blanks, hash and length, then hands the remaining characters to
 * parse_hex_rgb.
 */
#include "core/util/hex_colour.h"

#include <string>

#include "core/text/text_utils.h"

namespace mirvalto {

std::optional<Rgb8> read_hex_colour(std::string_view text, const HexColourForm& form) {
    // Declared outside the branch because text becomes a view into it and is read until the
    // return.
    std::string trimmed;
    if (form.trim_blanks) {
        trimmed = strip_blanks(text);
        text = trimmed;
    }
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    else if (form.hash_required) return std::nullopt;
    // Counted after the hash is removed.
    if (form.exact_length && text.size() != 6) return std::nullopt;
    return parse_hex_rgb(text);
}

}  // namespace mirvalto
