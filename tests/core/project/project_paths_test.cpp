/*
 * Checks the path rules a project package depends on: how a stored name becomes a clean relative
 * path, when a path lies within a folder, and when a file may be deleted as a temporary. The first
 * test works on strings alone. The other two build real folders, links and a FIFO in a temporary
 * directory, because the answers depend on what is on disk. A refused name raises
 * ProjectFileError, while the two predicates simply answer false.
 */
#include "core/project/project_paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/project/project_format.h"
#include "support/test_support.h"

namespace mirvalto::project {
namespace {

namespace fs = std::filesystem;

// A ".." is refused only as a whole component, so "..." and "a..b/c" pass. "a/../x" is refused
// even though it would resolve to plain "x".
TEST(SafeRelpath, CleansNamesAndRefusesParentSteps) {
    const struct {
        const char* name;
        const char* cleaned;  // nullptr: refused
    } cases[] = {
        {"a/b", "a/b"},
        {"./a//b", "a/b"},
        {"\\a\\b", "a/b"},
        {"///etc/passwd", "etc/passwd"},
        {"a/./b/", "a/b"},
        {"", ""},
        {"./", ""},
        {"...", "..."},
        {"a..b/c", "a..b/c"},
        {"a/../x", nullptr},
        {"../x", nullptr},
        {"a\\..\\x", nullptr},
        {"..", nullptr},
    };
    for (const auto& c : cases) {
        if (c.cleaned) {
            EXPECT_EQ(safe_relpath(c.name), c.cleaned) << c.name;
        } else {
            // Written out instead of EXPECT_THROW because the message is checked too: it must end
            // with the name as given, backslashes included.
            try {
                safe_relpath(c.name);
                ADD_FAILURE() << c.name << " was accepted";
            } catch (const ProjectFileError& e) {
                EXPECT_EQ(std::string(e.what()), std::string("مسیر نامعتبر در پروژه: ") + c.name);
            }
        }
    }
}

TEST(ContainedPath, ComparesWholeComponentsAndFollowsLinks) {
    test::TempDir dir;
    const fs::path work = dir / "proj_a";
    fs::create_directories(work);
    fs::create_directories(dir / "proj_ab");
    fs::create_symlink(dir / "proj_ab", work / "out");

    EXPECT_EQ(contained_path(work, "assets/x.png"), work / "assets/x.png");
    // "out" looks like a child of the work folder but is a link to its sibling, so both the link
    // and a file reached through it are refused.
    for (const char* refused : {"C:/x", "assets/a.png:zone", "out/x.png", "out"}) {
        EXPECT_THROW(contained_path(work, refused), ProjectFileError) << refused;
    }
    EXPECT_TRUE(is_inside_folder(dir / "proj_a/x", dir / "proj_a"));
    EXPECT_TRUE(is_inside_folder(dir / "proj_a/x", dir / "proj_a/"));
    // "proj_ab" begins with the text "proj_a", so a plain prefix comparison would wrongly accept
    // it.
    EXPECT_FALSE(is_inside_folder(dir / "proj_ab/x", dir / "proj_a"));
    EXPECT_FALSE(is_inside_folder(dir / "proj_a", dir / "proj_a"));
    // The parent step is resolved before comparing, which leaves proj_ab/x.
    EXPECT_FALSE(is_inside_folder(dir / "proj_a/../proj_ab/x", dir / "proj_a"));
    EXPECT_FALSE(is_inside_folder("", dir / "proj_a"));
}

TEST(TempFileTrust, OnlyPlainFilesInOurFoldersMayBeDeleted) {
    test::TempDir dir;
    const fs::path pages = dir / "mirvalto_pdf_1", work = dir / "open/proj_1", user = dir / "Pictures";
    for (const auto& d : {pages, work, user}) fs::create_directories(d);
    test::write_file(pages / "a_Page_0001.png", "p");
    test::write_file(work / "assets/media_cache/pdf_page_0001.png", "p");
    test::write_file(user / "holiday.png", "mine");
    fs::create_directories(dir / "mirvalto_pdf_10");
    test::write_file(dir / "mirvalto_pdf_10" / "x.png", "a sibling with a longer name");
    fs::create_symlink(user / "holiday.png", pages / "link.png");
    // The FIFO must really exist: without it this row would pass merely as a missing file.
    ASSERT_EQ(::mkfifo((pages / "fifo.png").c_str(), 0644), 0);
    const struct {
        fs::path path;
        bool trusted;
    } cases[] = {
        {pages / "a_Page_0001.png", true},
        {work / "assets/media_cache/pdf_page_0001.png", true},
        {user / "holiday.png", false},
        {pages / "link.png", false},
        {pages / "fifo.png", false},
        {pages / "missing.png", false},
        {pages / ".." / "Pictures" / "holiday.png", false},
        {dir / "mirvalto_pdf_10" / "x.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_trusted_temp_file(c.path.string(), pages, work), c.trusted) << c.path;
    // An empty work folder must match nothing, not everything.
    EXPECT_FALSE(is_trusted_temp_file((user / "holiday.png").string(), pages, ""));
}

}  // namespace
}  // namespace mirvalto::project
