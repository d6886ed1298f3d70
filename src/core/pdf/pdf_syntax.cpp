/*
 * Turns C++ values into the bytes of PDF tokens: numbers, names, strings and compressed stream
 * data. The functions hold no state and return complete tokens with their delimiters, except
 * utf16be and deflate, which return raw bytes. Text meant for a reader goes through text_string,
 * which picks between the literal and the hexadecimal form.
 */
#include "core/pdf/pdf_syntax.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/text/text_utils.h"

#ifdef MIRVALTO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace mirvalto::pdf {

// Fixed notation, since PDF numbers have no exponent form. With 4 decimals 0.5 becomes "0.5000"
// and then "0.5", and 12 ends as "12". NaN and infinity, which PDF cannot express, are written as
// 0.
std::string num(double v, int decimals) {
    if (!std::isfinite(v)) v = 0.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s(buf);
    // Without a point the zeros are significant: with 0 decimals, stripping "100" would leave "1".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A tiny negative such as -0.00001 at 4 decimals prints "-0.0000" and is stripped to "-0".
    if (s == "-0" || s.empty()) return std::string(1, '0');
    return s;
}

// Works byte by byte, so a space becomes #20 and a two-byte UTF-8 character becomes two escapes.
// '#' is escaped as well, or a reader would take it for the start of one.
std::string name(std::string_view raw) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "/";
    for (unsigned char c : raw) {
        const bool delimiter = c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
                               c == '{' || c == '}' || c == '/' || c == '%' || c == '#';
        if (c < 0x21 || c > 0x7E || delimiter) {
            out.push_back('#');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

std::string literal_string(std::string_view bytes) {
    std::string out = "(";
    for (unsigned char c : bytes) {
        switch (c) {
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char buf[8];
                    // Always three octal digits: byte 1 followed by the character '2' gives \0012,
                    // whereas a shorter \12 would read as a single line feed.
                    std::snprintf(buf, sizeof buf, "\\%03o", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back(')');
    return out;
}

std::string hex_string(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "<";
    out.reserve(bytes.size() * 2 + 2);
    for (unsigned char c : bytes) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    out.push_back('>');
    return out;
}

std::string utf16be(const std::u32string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto unit = [&](unsigned u) {
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
        out.push_back(static_cast<char>(u & 0xFF));
    };
    for (char32_t c : text) {
        // Lone surrogates and values beyond Unicode have no UTF-16 form and become the replacement
        // character.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            // For U+1F600, v is 0xF600: the upper ten bits give D83D, the lower ten DE00.
            const unsigned v = static_cast<unsigned>(c) - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(static_cast<unsigned>(c));
        }
    }
    return out;
}

std::string text_string(const std::string& utf8) {
    bool printable = true;
    for (unsigned char c : utf8)
        if (c >= 0x7F || (c < 0x20 && c != '\n' && c != '\r' && c != '\t')) printable = false;
    if (printable) return literal_string(utf8);
    // The FE FF mark in front tells the reader the bytes are UTF-16BE. A lone é (U+00E9) gives
    // <FEFF00E9>.
    return hex_string("\xFE\xFF" + utf16be(utf8_to_u32(utf8)));
}

// Both branches produce a zlib-wrapped stream, but their bytes may differ for the same input.
// Levels above 9 exist only in libdeflate; zlib refuses them, which ends in the throw.
std::string deflate(const std::uint8_t* data, std::size_t size, int level) {
#ifdef MIRVALTO_HAVE_LIBDEFLATE
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c) throw std::runtime_error("deflate: cannot allocate a compressor");
    std::string out(libdeflate_zlib_compress_bound(c, size), '\0');
    const size_t n = libdeflate_zlib_compress(c, data, size, out.data(), out.size());
    libdeflate_free_compressor(c);
    if (n == 0) throw std::runtime_error("deflate failed");
    out.resize(n);
    return out;
#else
    uLongf bound = compressBound(static_cast<uLong>(size));
    std::string out(bound, '\0');
    // `bound` goes in as the buffer's capacity and comes back as the length written, which the
    // resize below relies on.
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound, data, static_cast<uLong>(size), level);
    if (rc != Z_OK) throw std::runtime_error("deflate failed");
    out.resize(bound);
    return out;
#endif
}

}  // namespace mirvalto::pdf
