/*
 * Checks the two stages that guard against hostile or damaged archives. check_zip_limits judges a
 * whole file by its entry count, declared sizes, names and types, and reports one problem.
 * ZipArchive then holds the actual data to the declared size while reading or extracting. The
 * archives are crafted in memory, so that their headers can disagree with their contents.
 */
#include "core/platform/zip_archive.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/crafted_zip.h"
#include "support/test_support.h"

namespace mirvalto {
namespace {

namespace fs = std::filesystem;
using test::CraftedEntry;

TEST(ZipLimitsCheck, WorkbookBombGuards) {
    test::TempDir dir;
    // In order: at most 3 entries, 1000 bytes for one entry and 1500 bytes for all of them
    // together.
    const ZipLimits limits{3, 1000, 1500};
    std::vector<CraftedEntry> many;
    for (int i = 0; i < 4; ++i) many.emplace_back("xl/part" + std::to_string(i) + ".xml", "x");
    // Sizes are judged as declared: the oversize entries hold one byte of data but claim 1001, or
    // 1000 and 501, which makes 1501 in total while each passes alone. Mode 0120777 marks a
    // symbolic link.
    const struct {
        const char* what;
        std::string bytes;
        ZipProblem problem;
    } cases[] = {
        {"a plain workbook", test::crafted_zip({{"[Content_Types].xml", "<x/>"}, {"xl/workbook.xml", "<w/>"}}),
         ZipProblem::None},
        {"too many entries", test::crafted_zip(many), ZipProblem::TooManyEntries},
        {"one part too large", test::crafted_zip({{"xl/sheet.xml", "x", true, 1001}}), ZipProblem::EntryTooLarge},
        {"parts too large together",
         test::crafted_zip({{"xl/a.xml", "x", true, 1000}, {"xl/b.xml", "x", true, 501}}), ZipProblem::TotalTooLarge},
        {"a parent step", test::crafted_zip({{"xl/../../a.xml", "x"}}), ZipProblem::UnsafeName},
        {"an absolute name", test::crafted_zip({{"/tmp/a.xml", "x"}}), ZipProblem::UnsafeName},
        {"a link", test::crafted_zip({{"xl/a.xml", "/etc/passwd", false, {}, {}, 0120777}}),
         ZipProblem::NotRegularFile},
        {"not an archive", "PK garbage", ZipProblem::NotAnArchive},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / (std::string(c.what) + ".xlsx");
        test::write_file(p, c.bytes);
        EXPECT_EQ(check_zip_limits(p, limits).problem, c.problem) << c.what;
    }
    // A FIFO is refused without blocking.
    ASSERT_EQ(::mkfifo((dir / "fifo.xlsx").c_str(), 0644), 0);
    EXPECT_EQ(check_zip_limits(dir / "fifo.xlsx", limits).problem, ZipProblem::NotAnArchive);
}

TEST(ZipArchiveRead, DataIsHeldToItsDeclaredSize) {
    test::TempDir dir;
    test::write_file(dir / "a.zip", test::crafted_zip({{"long", std::string(3000, 'a'), true, 10},
                                                       {"short", "abc", true, 10},
                                                       {"fine", "hello"}}));
    ZipArchive zip(dir / "a.zip");
    const auto e = zip.entries();
    // The cap of 1 MiB is far above both entries, so what fails is the mismatch with the declared
    // 10 bytes: 3000 are too many and 3 too few.
    EXPECT_THROW(zip.read(e[0], 1 << 20), ZipDamagedError);
    EXPECT_THROW(zip.read(e[1], 1 << 20), ZipDamagedError);
    // The caller's cap is inclusive: five bytes fail against 4 and pass against 5.
    EXPECT_THROW(zip.read(e[2], 4), std::length_error);
    EXPECT_EQ(zip.read(e[2], 5), "hello");
    // A failed extraction leaves no partial file; the target is never replaced.
    EXPECT_THROW(zip.extract(e[0], dir / "long.out"), ZipDamagedError);
    EXPECT_FALSE(fs::exists(dir / "long.out"));
    test::write_file(dir / "taken", "mine");
    EXPECT_THROW(zip.extract(e[2], dir / "taken"), std::runtime_error);
    EXPECT_EQ(test::read_file(dir / "taken"), "mine");
}

}  // namespace
}  // namespace mirvalto
