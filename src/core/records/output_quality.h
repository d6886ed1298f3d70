#pragma once
// The three output qualities of a catalogue and everything each one decides:
// the scale pages are drawn at, how a template page is encoded, the JPEG
// quality a run uses, the quality of image-list pages, whether a photo's own
// file goes into the PDF unchanged, and whether the finished PDF is re-saved.
// Stored records name a quality by its key ("print", "standard",
// "compressed"); every reader takes it through this table.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mirvalto {

enum class OutputQuality { Print, Standard, Compressed };

enum class PageEncoding {
    Lossless,      // Flate with a row predictor
    Jpeg,          // one encode at the run's quality
    AdaptiveJpeg,  // the compressed encoder, the run's quality as its hint
};

struct OutputQualitySettings {
    OutputQuality quality;
    const char* key;
    double render_scale;            // pixels per point of a composed page
    PageEncoding page_encoding;     // template pages, and photos re-encoded on the no-template road
    int image_list_jpeg_quality;    // table pages of an image list
    bool keeps_photo_files;         // no template: each photo's file goes in as it is
    bool resaves_pdf;               // the finished PDF is re-saved compactly
    const char* selector_description;  // under step 3's selector
    const char* summary_description;   // in step 5's summary

    // The JPEG quality of a run from the catalogue's stored one.
    int run_jpeg_quality(int stored_quality) const;
    // The encoding of an image-list table page.
    PageEncoding image_list_encoding() const {
        return page_encoding == PageEncoding::AdaptiveJpeg ? PageEncoding::AdaptiveJpeg : PageEncoding::Jpeg;
    }
};

// In selector order: print, standard, compressed.
const std::array<OutputQualitySettings, 3>& output_quality_table();
const OutputQualitySettings& output_quality_settings(OutputQuality quality);

const char* output_quality_key(OutputQuality quality);
// The quality a key names exactly; none for any other text.
std::optional<OutputQuality> parse_output_quality(std::string_view key);
// The quality a stored key stands for: any key but "print" and
// "compressed" (a missing or empty one included) counts as standard.
OutputQuality output_quality_from_key(std::string_view key);

}  // namespace mirvalto
