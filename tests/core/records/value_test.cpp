/*
 * Guards the handling of JSON from outside. Nesting depth is measured on the raw text before the
 * parser runs, so very deep input is refused with its own error and broken input still gives the
 * usual parse error. Values quoted in log lines are shortened, and the record readers have to use
 * that short form in their warnings.
 */
#include <gtest/gtest.h>

#include "core/logging/logger.h"
#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

using namespace mirvalto;

namespace {

// The openers followed by as many closers: nested(3) is "[[[]]]".
std::string nested(int depth, char open = '[', char close = ']') {
    return std::string(static_cast<size_t>(depth), open) + std::string(static_cast<size_t>(depth), close);
}

}  // namespace

TEST(OutsideJson, DepthIsCheckedBeforeParsing) {
    // The limit is 256 levels inclusive, so 257 is refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {nested(256), true},
        {nested(257), false},
        {"{\"a\":" + std::string(300, '[') + "1" + std::string(300, ']') + "}", false},
        // Brackets inside strings are text, escaped quotes do not end them.
        {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
        {std::string(100000, '{'), false},  // not even JSON: refused all the same
        {"", true},
    };
    for (const auto& [text, within] : cases) EXPECT_EQ(json_depth_within(text), within) << text.substr(0, 40);

    EXPECT_THROW(parse_outside_json(nested(100000)), JsonTooDeepError);
    EXPECT_EQ(parse_outside_json(nested(3)), Value::parse("[[[]]]"));
    EXPECT_THROW(parse_outside_json("{oops"), Value::parse_error);
}

TEST(OutsideJson, LogLinesHoldABoundedPartOfAValue) {
    EXPECT_EQ(value_for_log(Value(12)), "12");
    EXPECT_EQ(value_for_log(Value("short")), "\"short\"");
    EXPECT_EQ(value_for_log(Value::array({1, 2, 3})), "[array of 3]");
    EXPECT_EQ(value_for_log(Value{{"a", 1}}), "{object of 1 keys}");
    const std::string persian(1000, 'x');
    // The letter after the 50 a's takes two bytes in UTF-8 and lies at the limit of 51. The
    // ellipsis adds three bytes on top of the limit.
    const std::string cut = value_for_log(Value(std::string(50, 'a') + "ب" + persian), 51);
    EXPECT_LE(cut.size(), 51u + 3);
    EXPECT_EQ(cut.substr(cut.size() - 3), "…");  // cut before the letter, never inside it

    // The readers' warnings about a wrong value do not write the value out whole.
    const Value huge(std::string(1 << 20, 'z'));
    // The megabyte string is wrapped in an array because a plain string would be a valid display
    // name and give no warning.
    ImageModel::from_dict(Value{{"path", "/a.png"}, {"display_name", Value::array({huge})}, {"metadata", huge}});
    CatalogConfig::from_dict(Value{{"catalog_name", Value::array({huge, huge})}});
    for (const auto& e : app_logger().get_recent_logs("WARNING", 5)) EXPECT_LT(e.message.size(), 400u) << e.message.substr(0, 80);
}
