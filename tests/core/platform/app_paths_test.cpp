/*
 * Checks where the application keeps its data, when the folders are created, and how the data of a
 * legacy folder is taken over. The resolved folder is remembered for the whole process, so a test
 * sets the environment first, then resets if anything was resolved before, and only then asks for
 * a path. Temporary folders stand in for the base folder in the copy tests, so the trees can be
 * compared entry by entry.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/config/config.h"
#include "core/platform/app_paths.h"
#include "support/test_support.h"

using namespace mirvalto;

namespace {

// Every test resolves the folders afresh and leaves them to be resolved
// afresh after it.
class AppPaths : public testing::Test {
protected:
    void SetUp() override { app_paths_detail::reset_for_tests(); }
    void TearDown() override { app_paths_detail::reset_for_tests(); }
};

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).generic_string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

// Lists one level only, which is enough to reveal a working folder left beside the data folder.
std::vector<std::string> top_level(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST_F(AppPaths, BaseFolderFromTheEnvironment) {
    test::TempDir local, roaming;
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    struct Case { const char* local; const char* appdata; fs::path base; };
    // LOCALAPPDATA wins over APPDATA, and the home folder is used when neither holds a value.
    const std::vector<Case> cases = {
        {local.path().c_str(), roaming.path().c_str(), local.path()},
        {"", roaming.path().c_str(), roaming.path()},  // empty counts as not set
        {nullptr, roaming.path().c_str(), roaming.path()},
        {"", "", fs::path(home)},
        {nullptr, nullptr, fs::path(home)},
    };
    for (const auto& c : cases) {
        test::ScopedEnv l("LOCALAPPDATA", c.local), a("APPDATA", c.appdata);
        // Without this reset, each later row would get the folder remembered from the row before.
        app_paths_detail::reset_for_tests();
        EXPECT_EQ(app_paths_detail::resolve_base_dir(), c.base);
        const fs::path dir = get_app_data_dir();
        EXPECT_EQ(dir, c.base / "Mirvalto");
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_EQ(get_app_data_path(), dir);
    }
}

TEST_F(AppPaths, ResolvedOncePerRunWithItsSubfolders) {
    test::TempDir first, second;
    test::ScopedEnv l("LOCALAPPDATA", first.path().c_str());
    const fs::path dir = get_app_data_dir();
    {
        test::ScopedEnv moved("LOCALAPPDATA", second.path().c_str());
        EXPECT_EQ(get_app_data_dir(), dir);
        // The logs folder is asked for the first time while the variable points elsewhere, and
        // still has to land under the folder already resolved.
        EXPECT_EQ(get_logs_dir(), dir / "logs");
    }
    EXPECT_EQ(get_templates_dir(), dir / "templates");
    EXPECT_EQ(get_user_assets_dir(), dir / "templates" / "assets");
    EXPECT_EQ(get_user_previews_dir(), dir / "templates" / "previews");
    EXPECT_EQ(get_user_temp_dir(), dir / "temp");
    EXPECT_EQ(get_projects_open_dir(), dir / "projects" / "open");
    // The getters create what they return, parents included: "projects" is there only because
    // "projects/open" was asked for.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"logs", "projects", "projects/open", "temp", "templates",
                                                       "templates/assets", "templates/previews"}));
    EXPECT_FALSE(fs::exists(second.path() / "Mirvalto"));
}

TEST_F(AppPaths, LegacyFolderIsCopiedOnceAndKept) {
    test::TempDir base;
    test::ScopedEnv l("LOCALAPPDATA", base.path().c_str());
    test::write_file(base / "Tolvarine" / "announcement_state.json", R"({"last_seen": 5})");
    test::write_file(base / "Tolvarine" / "templates" / "assets" / "logo.png", "png");

    const fs::path dir = get_app_data_dir();
    EXPECT_EQ(test::read_file(dir / "announcement_state.json"), R"({"last_seen": 5})");
    EXPECT_EQ(test::read_file(dir / "templates" / "assets" / "logo.png"), "png");
    EXPECT_TRUE(fs::exists(base / "Tolvarine" / "templates" / "assets" / "logo.png"));
    // Comparing the whole trees also catches an extra or missing folder that the two file checks
    // above would not notice.
    EXPECT_EQ(entries(dir), entries(base / "Tolvarine"));
    EXPECT_EQ(top_level(base.path()), (std::vector<std::string>{"Mirvalto", "Tolvarine"}));  // no leftovers

    // A second start with both folders present copies nothing.
    test::write_file(base / "Tolvarine" / "later.txt", "x");
    // Stands for a new start of the program. Without it the remembered path would be returned and
    // the check for a legacy folder would not run again.
    app_paths_detail::reset_for_tests();
    EXPECT_EQ(get_app_data_dir(), dir);
    EXPECT_FALSE(fs::exists(dir / "later.txt"));
}

TEST_F(AppPaths, FailedLegacyCopyLeavesNothingHalfDone) {
    test::TempDir base;
    test::ScopedEnv l("LOCALAPPDATA", base.path().c_str());
    // An ordinary file next to the pipe, so that the failing copy has something it could leave
    // behind half done.
    test::write_file(base / "Tolvarine" / "a" / "kept.txt", "x");
    // A named pipe cannot be copied, whoever runs the test.
    ASSERT_EQ(mkfifo((base / "Tolvarine" / "a" / "pipe").c_str(), 0600), 0);

    // The capture has to surround the first request for the data folder, because that call tries
    // the copy and reports its failure on stderr.
    testing::internal::CaptureStderr();
    const fs::path dir = get_app_data_dir();
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("could not copy the legacy data folder"), std::string::npos) << console;
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir));  // a fresh folder, not a partial copy
    // No working folder may remain from the failed copy, and the legacy folder has to stay where
    // it was.
    EXPECT_EQ(top_level(base.path()), (std::vector<std::string>{"Mirvalto", "Tolvarine"}));
    EXPECT_TRUE(fs::exists(base / "Tolvarine" / "a" / "kept.txt"));
}

TEST_F(AppPaths, ResourcePathsJoinTheirParts) {
    const fs::path root = get_resource_root();
    // The parts are joined below the resource root in the order given.
    EXPECT_EQ(get_resource_path({"fonts", "Vazir.ttf"}), root / "fonts" / "Vazir.ttf");
    EXPECT_EQ(get_resource_path({"data", "missing.json"}), root / "data" / "missing.json");  // not tested for existence
    EXPECT_FALSE(config::is_installed());
    // Shows that the root is a real resource folder, which the joined paths above do not prove.
    EXPECT_TRUE(fs::is_directory(root / "fonts"));
}
