/*
 * Pins the canonical JSON form byte for byte: number text, key order, string escapes, the values
 * it must refuse, and the counter that measures bracket nesting. Hand-written cases come first, so
 * a failure there points at one rule. The last test builds a random document, has Python's json
 * module write it too, and compares the two outputs whole. The tests share no state and need no
 * order.
 */
#include "core/project/canonical_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace mirvalto::project {
namespace {

TEST(CanonicalJson, FloatsInShortestRoundTripFormWithAFraction) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {12.0, "12.0"},
        {170.125, "170.125"},
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.0001, "0.0001"},                    // exponent -4 still plain
        {1e-05, "1e-05"},                      // below -4: exponent with two digits
        {1.5e-07, "1.5e-07"},
        {1e15, "1000000000000000.0"},          // nlohmann prints 1e+15
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {2.5e16, "2.5e+16"},
        {-2.5e16, "-2.5e+16"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {1700000000.123, "1700000000.123"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        // Only this text check tells -0.0 from 0.0, since the two are equal as doubles. The round
        // trip below leaves out NaN, which is not even equal to itself, and the infinities.
        EXPECT_EQ(canonical_float_text(c.value), c.text) << c.text;
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::strtod(canonical_float_text(c.value).c_str(), nullptr), c.value) << c.text;
        }
    }
}

TEST(CanonicalJson, KeysSortedByCodePointAtEveryLevelWithoutWhiteSpace) {
    Value v = Value::parse(R"({"b": 1, "a": {"z": [3, 2.0, {"y": null, "x": true}], "B": false},
                              "é": "x", "ا": "y", "Z": "", "😀": 0})");
    // Capitals precede small letters, so Z (U+005A) comes before a (U+0061) and B before z; é
    // (U+00E9), ا (U+0627) and 😀 (U+1F600) follow in that order.
    EXPECT_EQ(canonical_json_bytes(v),
              "{\"Z\":\"\",\"a\":{\"B\":false,\"z\":[3,2.0,{\"x\":true,\"y\":null}]},\"b\":1,"
              "\"é\":\"x\",\"ا\":\"y\",\"😀\":0}");
    // Integers and floats keep their kind; big and negative integers stay exact.
    Value n = Value::array({5, 5.0, -7, 18446744073709551615ull, -9223372036854775807ll - 1});
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer and not exact as a
    // double, so a detour through either type would show here.
    EXPECT_EQ(canonical_json_bytes(n), "[5,5.0,-7,18446744073709551615,-9223372036854775808]");
}

TEST(CanonicalJson, TextEscapes) {
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00", 1), R"("\u0000")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"\x1b", R"("\u001b")"},
        {"\x7f/", "\"\x7f/\""},                 // DEL and the slash stand as themselves
        {"کاتالوگ ۱۲", "\"کاتالوگ ۱۲\""},
        {"\u200c\u200f😀", "\"\u200c\u200f😀\""},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical_json_bytes(Value(c.text)), c.json) << c.json;
}

TEST(CanonicalJson, RefusesValuesWithoutJsonForm) {
    EXPECT_THROW(canonical_json_bytes(Value(std::string("\xff\xfe"))), std::invalid_argument);
    EXPECT_THROW(canonical_json_bytes(Value(std::string("\xed\xa0\x80"))), std::invalid_argument);  // a surrogate
    EXPECT_THROW(canonical_json_bytes(Value(std::string("\xc0\xaf"))), std::invalid_argument);      // overlong
    EXPECT_THROW(canonical_json_bytes(Value::binary({1, 2})), std::invalid_argument);
    Value deep = Value::array();
    // The innermost array is one level and every turn adds another, which ends at MAX_JSON_DEPTH +
    // 3 levels.
    for (int i = 0; i < MAX_JSON_DEPTH + 2; ++i) deep = Value::array({deep});
    EXPECT_THROW(canonical_json_bytes(deep), std::invalid_argument);
}

TEST(CanonicalJson, NestingDepthSkipsTexts) {
    // The object is level 1, the array under "a" level 2, and both [1] and the inner object level
    // 3. Brackets inside the text of "b" add nothing.
    EXPECT_EQ(json_nesting_depth(R"({"a": [[1], {"b": "[[[{{{"}]})"), 3);
    EXPECT_EQ(json_nesting_depth(R"(["\"[[[", 1])"), 1);
    EXPECT_EQ(json_nesting_depth("3"), 0);
    // The brackets are never closed: the counter works on raw text and needs no valid JSON.
    EXPECT_EQ(json_nesting_depth(std::string(100000, '[')), 100000);
}

// Python's json module, told to sort keys and drop white space, writes the
// same form: an independent writer to check ours against on random doubles
// and awkward texts.
TEST(CanonicalJson, MatchesAnIndependentWriter) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
    std::mt19937_64 rng(20240101);
    Value doc = Value::object();
    Value numbers = Value::array();
    for (int i = 0; i < 3000; ++i) {
        double d;
        if (i % 3 == 0) {
            // Raw random bits reach the whole exponent range, subnormals included; patterns that
            // come out as NaN or infinity are dropped.
            const std::uint64_t bits = rng();
            std::memcpy(&d, &bits, sizeof d);
            if (!std::isfinite(d)) continue;
        } else {
            // 53 random bits give a fraction in [0, 1), scaled by 2^-70 to 2^69. These ordinary
            // sizes fall on both sides of the switches between plain and exponent form.
            d = std::ldexp(static_cast<double>(rng() >> 11) / 9007199254740992.0, static_cast<int>(rng() % 140) - 70);
            if (i % 2) d = -d;
        }
        numbers.push_back(d);
    }
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold.
    for (long long n : {0LL, -1LL, 9007199254740993LL}) numbers.push_back(n);
    doc["numbers"] = numbers;
    doc["texts"] = Value::array({"a\"b\\c\u0001\u001f\b\f\n\r\t/\u007f", "فارسی\u200c‌متن", "😀\uffff"});
    // By code point U+FFFF sorts before 😀 (U+1F600); by UTF-16 units the emoji's surrogate 0xD83D
    // would come first.
    doc["\uffff"] = 1;
    doc["😀"] = 2;
    doc["Z"] = Value::object({{"b", 1.0}, {"a", nullptr}, {"c", true}});
    test::TempDir dir;
    test::write_file(dir / "in.json", doc.dump());
    const std::string cmd = "/usr/bin/python3 -c \"import json,sys; sys.stdout.buffer.write(json.dumps(json.load(open(sys.argv[1],"
                            "encoding='utf-8')),sort_keys=True,separators=(',',':'),ensure_ascii=False).encode())\" " +
                            (dir / "in.json").string() + " > " + (dir / "out.json").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Both writers start from the text in in.json, so the way dump() formats doc cannot cause a
    // difference.
    EXPECT_EQ(canonical_json_bytes(Value::parse(test::read_file(dir / "in.json"))), test::read_file(dir / "out.json"));
}

}  // namespace
}  // namespace mirvalto::project
