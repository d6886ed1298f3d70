/*
 * Checks the path from the tutorial JSON to the sections shown in the help window. Parsing turns
 * bytes into sections in file order, leaving out malformed ones and throwing when the document as
 * a whole is unusable; sorting is a separate step. Loading joins the two, takes the first file
 * that exists, and falls back to built-in data with a log entry. The last tests cover which video
 * addresses may be played and the file shipped with the program.
 */
#include <gtest/gtest.h>

#include "core/help/tutorial_data.h"
#include "core/logging/logger.h"
#include "core/platform/app_paths.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::help;

namespace {

std::vector<std::string> titles(const std::vector<TutorialSection>& sections) {
    std::vector<std::string> out;
    for (const auto& s : sections) out.push_back(s.title);
    return out;
}

// Gives the message texts alone, oldest first, so that tests can compare them as a plain list.
std::vector<std::string> messages(const AppLogger& log, const char* level) {
    std::vector<std::string> out;
    for (const auto& e : log.get_recent_logs(level, 100)) out.push_back(e.message);
    return out;
}

}  // namespace

// Orders are numbers, not just integers: 1.5 falls between 1 and 2, while 2 and 2.0 are equal and
// so keep their file order. A section without an order gets the default, which places it after 3.
TEST(TutorialData, SortsByOrderKeepingTheFileOrderOfEqualOnes) {
    const auto data = parse_tutorial_data(R"({"sections": [
        {"title": "three", "order": 3},
        {"title": "one", "order": 1},
        {"title": "none"},
        {"title": "two", "order": 2},
        {"title": "two again", "order": 2.0},
        {"title": "half", "order": 1.5},
        {"title": "negative", "order": -4}
    ]})");
    EXPECT_EQ(titles(sorted_sections(data.sections)),
              (std::vector<std::string>{"negative", "one", "half", "two", "two again", "three", "none"}));
    // Index 2 is still the section titled none, because sorting did not touch the parsed data.
    EXPECT_EQ(data.sections[2].order, TUTORIAL_DEFAULT_ORDER);
    EXPECT_EQ(data.version, "N/A");
    EXPECT_EQ(data.last_updated, "N/A");
}

// One bad section must not cost the others: eight of the ten are dropped, each with a reason, and
// the first and last are kept. Types are not treated alike. A number is accepted as an id and
// turned into text, but a number as title drops the section, and a null description becomes empty
// text.
TEST(TutorialData, SectionsThatAreNotWhatIsExpectedAreLeftOut) {
    std::vector<std::string> skipped;
    const auto data = parse_tutorial_data(R"({"version": 2, "last_updated": "2026-01-01", "sections": [
        {"id": "ok", "title": "kept", "description": "d", "video_url": "https://v.example/1", "order": 1, "expanded": true},
        "a text",
        42,
        [1, 2],
        null,
        {"title": 7},
        {"title": "order as text", "order": "2"},
        {"title": "bad flag", "expanded": "yes"},
        {"title": "bad video", "video_url": {"href": "x"}},
        {"id": 9, "title": "kept too", "description": null}
    ]})",
                                          &skipped);
    ASSERT_EQ(titles(data.sections), (std::vector<std::string>{"kept", "kept too"}));
    EXPECT_EQ(data.sections[0], (TutorialSection{"ok", "kept", "d", "https://v.example/1", 1, true}));
    EXPECT_EQ(data.sections[1].id, "9");
    EXPECT_EQ(data.sections[1].description, "");
    EXPECT_EQ(data.version, "2");
    EXPECT_EQ(data.last_updated, "2026-01-01");
    ASSERT_EQ(skipped.size(), 8u);
    // Section numbers in the reasons count from 1 and include the kept ones, so the text in second
    // place is section 2 and the sixth reason belongs to section 7.
    EXPECT_EQ(skipped[0], "section 2: not an object");
    EXPECT_EQ(skipped[5], "section 7: \"order\" is not a number");
}

TEST(TutorialData, FilesThatAreNotTutorialDataAreRefused) {
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "[";
    std::string many = R"({"sections": [)";
    // The loop runs up to and including the limit, which gives one section more than is allowed.
    for (std::size_t i = 0; i <= TUTORIAL_SECTION_LIMIT; ++i) {
        if (i) many += ',';
        many += "{}";
    }
    many += "]}";
    // Besides wrong JSON shapes, the list holds input over the section and file size limits, forty
    // brackets that are never closed, and a string with broken UTF-8: the byte C3 needs a
    // continuation byte, and 28 is not one.
    const std::vector<std::string> bad = {
        "", "not json", "[1, 2]", "\"text\"", R"({"sections": {"title": "x"}})", R"({"sections": "x"})",
        R"({"sections": [)" + deep, many, std::string(TUTORIAL_FILE_LIMIT + 1, ' '),
        std::string("{\"version\": \"\xC3\x28\"}"),
    };
    // Only the first 40 bytes go into a failure message, since two of the inputs are very long.
    for (const auto& bytes : bad) EXPECT_THROW(parse_tutorial_data(bytes), std::runtime_error) << bytes.substr(0, 40);
    // No sections, or an empty list, is not an error: the window says so.
    EXPECT_TRUE(parse_tutorial_data(R"({"version": "1"})").sections.empty());
    EXPECT_TRUE(parse_tutorial_data(R"({"sections": []})").sections.empty());
}

// The steps share one logger and rewrite the same two files, so their order matters. Existence
// decides which file is used: a broken first file leads to the built-in data, not to the second
// file.
TEST(TutorialData, TheFirstFileFoundIsUsedAndABadOneGivesTheBuiltInData) {
    test::TempDir dir;
    const auto resource = dir / "resources" / "data" / "tutorials.json";
    const auto user = dir / "user" / "data" / "tutorials.json";
    const std::vector<std::filesystem::path> both = {resource, user};
    auto log = AppLogger::with_private_sinks(dir / "logs", false);

    test::write_file(resource, R"({"sections": [{"title": "from resources", "order": 2}, {"title": "first", "order": 1}]})");
    test::write_file(user, R"({"sections": [{"title": "from the user"}]})");
    auto loaded = load_tutorials(both, *log);
    EXPECT_EQ(loaded.source, resource);
    EXPECT_EQ(titles(loaded.data.sections), (std::vector<std::string>{"first", "from resources"}));

    // A broken resource file: the built-in section, even with a sound user file.
    test::write_file(resource, R"({"sections": [)");
    loaded = load_tutorials(both, *log);
    EXPECT_FALSE(loaded.source);
    ASSERT_EQ(loaded.data.sections.size(), 1u);
    EXPECT_EQ(loaded.data.sections[0].title, "شروع کار با Mirvalto");
    EXPECT_EQ(loaded.data.version, "1.0");
    const auto errors = messages(*log, "ERROR");
    ASSERT_EQ(errors.size(), 2u);
    // A search from position 0 that returns 0 means the message starts with this text. What
    // follows is the detail of the error, which the test leaves open.
    EXPECT_EQ(errors[0].rfind("خطا در بارگذاری دادههای آموزش: ", 0), 0u);
    EXPECT_EQ(errors[1].rfind("خطا در بارگذاری tutorials.json: ", 0), 0u);

    // Only the user's file.
    std::filesystem::remove(resource);
    loaded = load_tutorials(both, *log);
    EXPECT_EQ(loaded.source, user);
    EXPECT_EQ(titles(loaded.data.sections), (std::vector<std::string>{"from the user"}));

    // None at all.
    std::filesystem::remove(user);
    // Removes what the broken file logged, so that the comparison below sees this load alone.
    log->clear_recent_logs();
    loaded = load_tutorials(both, *log);
    EXPECT_FALSE(loaded.source);
    EXPECT_EQ(loaded.data.sections, builtin_tutorial_data().sections);
    EXPECT_EQ(messages(*log, "WARNING"), (std::vector<std::string>{"فایل tutorials.json یافت نشد، استفاده از دادههای پیشفرض"}));
}

// An address that may be played is returned with its outer spaces removed; anything that is not
// http or https gives no value, including an empty address and a local path.
TEST(TutorialData, OnlyWebVideosArePlayed) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://www.aparat.com/v/abc", "https://www.aparat.com/v/abc"},
        {"  http://v.example/1  ", "http://v.example/1"},
        {"", std::nullopt},
        {"file:///home/user/secret.pdf", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"C:\\videos\\intro.mp4", std::nullopt},
    };
    for (const auto& [url, playable] : cases) {
        TutorialSection s;
        s.video_url = url;
        EXPECT_EQ(playable_video_address(s), playable) << url;
    }
    // The words embed and iframe are recognised in any letter case.
    EXPECT_TRUE(is_embedded_video_address("https://www.aparat.com/video/video/EMBED/videohash/abc"));
    EXPECT_TRUE(is_embedded_video_address("https://x.example/<IFrame>"));
    EXPECT_FALSE(is_embedded_video_address("https://www.aparat.com/v/abc"));
}

TEST(TutorialData, TheShippedFileIsSoundAndInOrder) {
    test::TempDir dir;
    auto log = AppLogger::with_private_sinks(dir / "logs", false);
    const auto resource = get_resource_path({"data", "tutorials.json"});
    const auto loaded = load_tutorials({resource}, *log);
    // Also proves that the shipped file parsed, since the built-in data comes without a source.
    ASSERT_EQ(loaded.source, resource);
    EXPECT_TRUE(messages(*log, "WARNING").empty());
    ASSERT_GE(loaded.data.sections.size(), 5u);
    EXPECT_EQ(loaded.data.sections[0].title, "شروع کار با Mirvalto");
    // Loading already sorts, so this strict comparison catches two shipped sections that share an
    // order number.
    for (std::size_t i = 1; i < loaded.data.sections.size(); ++i)
        EXPECT_LT(loaded.data.sections[i - 1].order, loaded.data.sections[i].order);
}
