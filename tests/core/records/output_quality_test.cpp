/*
 * Pins the table that turns an output quality into concrete settings: render scale, page encoding,
 * JPEG qualities, and whether photo files are kept or the PDF is saved again. Stored keys are
 * parsed strictly, and a second lookup turns a failed parse into Standard. The quality used for a
 * run is then worked out from the stored number and the chosen row.
 */
#include <gtest/gtest.h>

#include "core/records/output_quality.h"

using namespace mirvalto;

TEST(OutputQualityTable, EachQualityDecidesScaleEncodingAndResave) {
    struct Case {
        OutputQuality quality;
        const char* key;
        // Dots per inch over the 72 points of a PDF inch: 150 / 72 draws about 2.08 pixels per
        // point.
        double scale;
        PageEncoding pages;
        int list_quality;
        // Can differ from the page encoding: Print writes lossless pages but JPEG for image lists.
        PageEncoding list_pages;
        bool keeps_files;
        bool resaves;
    };
    const Case cases[] = {
        {OutputQuality::Print, "print", 300.0 / 72, PageEncoding::Lossless, 95, PageEncoding::Jpeg, true, false},
        {OutputQuality::Standard, "standard", 150.0 / 72, PageEncoding::Jpeg, 90, PageEncoding::Jpeg, false, false},
        {OutputQuality::Compressed, "compressed", 118.0 / 72, PageEncoding::AdaptiveJpeg, 85,
         PageEncoding::AdaptiveJpeg, false, true},
    };
    ASSERT_EQ(output_quality_table().size(), 3u);
    // The index ties each case to its table row, so reordering the table fails here even if the
    // settings are right.
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.key);
        const OutputQualitySettings& s = output_quality_settings(c.quality);
        EXPECT_EQ(output_quality_table()[i].quality, c.quality);  // selector order
        EXPECT_STREQ(s.key, c.key);
        EXPECT_DOUBLE_EQ(s.render_scale, c.scale);
        EXPECT_EQ(s.page_encoding, c.pages);
        EXPECT_EQ(s.image_list_jpeg_quality, c.list_quality);
        EXPECT_EQ(s.image_list_encoding(), c.list_pages);
        EXPECT_EQ(s.keeps_photo_files, c.keeps_files);
        EXPECT_EQ(s.resaves_pdf, c.resaves);
        EXPECT_EQ(parse_output_quality(c.key), c.quality);
    }
    EXPECT_STREQ(output_quality_settings(OutputQuality::Compressed).selector_description,
                 "اشتراکگذاری (کیفیت خوب، حجم ~نصف استاندارد)");
    EXPECT_STREQ(output_quality_settings(OutputQuality::Compressed).summary_description, "نسخه کمحجم (اشتراکگذاری)");
}

TEST(OutputQualityTable, KeysOutsideTheTableCountAsStandard) {
    // Matching heeds case and spaces, so "Print" and " print" are as unknown as "ultra".
    for (const char* key : {"", "ultra", "Print", " print"}) {
        EXPECT_FALSE(parse_output_quality(key)) << key;
        EXPECT_EQ(output_quality_from_key(key), OutputQuality::Standard) << key;
    }
}

TEST(OutputQualityTable, TheRunsJpegQualityFollowsTheStoredOne) {
    struct Case {
        OutputQuality quality;
        int stored, run;
    };
    // Low stored values are raised: 70 becomes 90 for Standard and 78 for Compressed. Compressed
    // also has a ceiling, which turns 95 into 88 and leaves 80 alone, while Print lifts 95 to 100.
    const Case cases[] = {
        {OutputQuality::Print, 95, 100},       {OutputQuality::Print, 120, 120},
        {OutputQuality::Standard, 95, 95},     {OutputQuality::Standard, 70, 90},
        {OutputQuality::Compressed, 95, 88},   {OutputQuality::Compressed, 70, 78},
        {OutputQuality::Compressed, 80, 80},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_quality_settings(c.quality).run_jpeg_quality(c.stored), c.run)
            << output_quality_key(c.quality) << " " << c.stored;
}
