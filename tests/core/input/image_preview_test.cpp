/*
 * Checks make_preview_picture on pictures written to a temporary folder: the fitted size, the
 * clockwise turn, the colour under transparent pixels, the info line and the exception for files
 * that cannot be loaded.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <QImage>
#include <QImageWriter>

#include "core/imaging/image_processor.h"
#include "core/input/image_grid.h"
#include "input_fixtures.h"
#include "support/test_support.h"

namespace mirvalto {
namespace {

using test::TempDir;

TEST(ImagePreview, FitsTheWindowTurnsClockwiseAndLaysTransparencyOnLightGrey) {
    TempDir dir;
    // Half transparent on the left, opaque red on the right; wide enough to be reduced.
    QImage src(1700, 650, QImage::Format_ARGB32);
    src.fill(Qt::transparent);
    for (int y = 0; y < src.height(); ++y)
        for (int x = src.width() / 2; x < src.width(); ++x) src.setPixelColor(x, y, Qt::red);
    const std::string path = (dir / "wide.png").string();
    ASSERT_TRUE(QImageWriter(QString::fromStdString(path), "png").write(src));

    const struct {
        int rotation;
        QSize size;
        QPoint transparent_spot;  // where the transparent half lands
        const char* info;
    } cases[] = {
        {0, {850, 325}, {10, 160}, "ابعاد: 1700 × 650 | فرمت: PNG | حجم: "},
        {90, {248, 650}, {120, 10}, "ابعاد: 1700 × 650 | فرمت: PNG | حجم: "},
    };
    for (const auto& c : cases) {
        // Unturned, 1700 x 650 halves to 850 x 325. Turned, it is 650 x 1700, and the scale
        // 650/1700 gives a width of 248.5, expected as 248. The clear left half then lies at the
        // top, while the info line still gives the stored size.
        const PreviewPicture p = make_preview_picture(path, c.rotation);
        EXPECT_EQ(p.image.size(), c.size) << c.rotation;
        EXPECT_FALSE(p.image.hasAlphaChannel());
        EXPECT_EQ(p.image.pixelColor(c.transparent_spot), QColor(242, 242, 242)) << c.rotation;
        ASSERT_TRUE(p.info);
        // rfind with position 0 is a prefix test; the file size that follows is left open.
        EXPECT_EQ(p.info->rfind(c.info, 0), 0u) << *p.info;
        EXPECT_EQ(p.info->find("چرخش") != std::string::npos, c.rotation != 0) << *p.info;
    }
    // A small picture keeps its size.
    const std::string small = test::save_image(dir / "small.jpg", 120, 80);
    EXPECT_EQ(make_preview_picture(small, 0).image.size(), QSize(120, 80));
}

TEST(ImagePreview, AFileThatCannotBeLoadedThrows) {
    TempDir dir;
    // A missing file and an undecodable one must give the same exception type, so callers need one
    // handler.
    EXPECT_THROW(make_preview_picture((dir / "gone.png").string(), 0), ImageLoadError);
    const std::string broken = test::make_corrupt_jpeg(dir / "broken.jpg");
    EXPECT_THROW(make_preview_picture(broken, 0), ImageLoadError);
}

}  // namespace
}  // namespace mirvalto
