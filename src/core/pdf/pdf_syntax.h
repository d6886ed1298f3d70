#pragma once
// Small pieces of PDF syntax shared by the writer and the form fields:
// numbers, names, strings, and deflate. Stateless, safe on any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirvalto::pdf {

// A real number as PDF writes it: at most `decimals` places, no exponent,
// no trailing zeros ("12", "0.5", "-3.25").
std::string num(double v, int decimals = 4);

// "/Name" with every byte outside the regular characters written as #XX.
std::string name(std::string_view raw);

// A text string object: a literal "(...)" when the text is printable ASCII,
// else "<FEFF...>" (UTF-16BE with its byte-order mark).
std::string text_string(const std::string& utf8);

// A literal "(...)" holding the bytes as given (for PDFDoc/ASCII content).
std::string literal_string(std::string_view bytes);

// "<...>" holding the bytes as given.
std::string hex_string(std::string_view bytes);

// UTF-16BE without a byte-order mark.
std::string utf16be(const std::u32string& text);

bool is_ascii(std::string_view s);

// Deflate (zlib format, as FlateDecode reads it). Uses libdeflate where the
// build has it: it is markedly faster than zlib at the same ratio.
std::string deflate(const std::uint8_t* data, std::size_t size, int level);
inline std::string deflate(std::string_view s, int level) {
    return deflate(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), level);
}

// The level we compress page content and images with, chosen for speed. On an
// A4 page at 300 dpi (photos, flat areas, text) libdeflate 4 takes 0.14 s and
// is 2 % larger than its level 6 (0.20 s); zlib 3 takes 0.23 s and is 7 %
// larger than zlib 6 (0.71 s).
#ifdef MIRVALTO_HAVE_LIBDEFLATE
inline constexpr int DEFAULT_DEFLATE_LEVEL = 4;
#else
inline constexpr int DEFAULT_DEFLATE_LEVEL = 3;
#endif

}  // namespace mirvalto::pdf
