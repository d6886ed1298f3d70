#pragma once
// The pictures the design canvas keeps between redraws, so that a redraw
// reads no file and lays out no text that has not changed:
//  - overlay pictures, read once per path when a decoration first names it
//    (so undoing a change of picture draws the old one again), each also
//    kept as it is drawn at the current zoom;
//  - the page's background at the current zoom (the file read once);
//  - every field's text and every label of the canvas as drawn bitmaps.
// Entries not used by the last redraw are dropped after it, so the caches
// hold what one redraw needs. UI thread only.
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/records/value.h"
#include "core/templates/field_text_renderer.h"

namespace mirvalto {
class TemplateManager;
}

namespace mirvalto::designer {

// A text drawn for the canvas: its bitmap, where the bitmap's corner lies
// relative to the text's ink box, and that box's size.
struct CanvasLabel {
    QImage image;
    QPointF ink_offset;  // corner of the bitmap minus the ink box's corner
    QSizeF ink_size;
};

class CanvasResources {
public:
    // `store` resolves relative picture paths (may be null: absolute paths only).
    explicit CanvasResources(const TemplateManager* store = nullptr);

    // --- overlay pictures ---------------------------------------------------
    // The picture a decoration's `path` names, read on first use; null when
    // it cannot be read (logged once).
    const QImage* overlay_source(const std::string& path);
    // A picture already opened (the image tool, the properties panel).
    void put_overlay(const std::string& path, QImage image);
    void forget_overlay(const std::string& path);
    // The overlay as it is drawn at `scale`: background removal, size,
    // opacity and rotation applied. Null when the source cannot be read.
    const QImage* prepared_overlay(const Value& decoration, double scale);
    // How many times a picture file has been read (tests).
    std::size_t files_read() const { return files_read_; }

    // --- background ---------------------------------------------------------
    // The page's colour and background picture at `page_px`, as one opaque
    // picture; null without a background picture (the page colour alone).
    const QImage* background(const Value* page_block, QSize page_px, QRgb page_colour);

    // --- texts --------------------------------------------------------------
    // A field's text as the print draws it: null when it cannot be laid out,
    // an empty image when there is nothing to draw.
    const PlacedFieldBitmap* field_text(const Value& field, const std::string& text, double scale);
    // estimate_text_field_bounds of a field (it lays the text out).
    const FieldBounds& field_bounds(const Value& field);
    // A label of the canvas in the program's font: `px` pixels, `colour`,
    // turned clockwise by `rotation` degrees.
    const CanvasLabel& label(const std::string& text, double px, QRgb colour, double rotation = 0);

    // Drops what the redraw since the last call did not use.
    void end_redraw();

private:
    template <class T>
    struct Entry {
        T value;
        std::uint64_t used = 0;
    };
    std::filesystem::path resolve(const std::string& path) const;

    const TemplateManager* store_;
    std::uint64_t generation_ = 1;
    std::size_t files_read_ = 0;

    std::map<std::string, std::optional<QImage>> overlay_sources_;
    std::unordered_map<std::string, Entry<QImage>> prepared_;

    struct BackgroundSource {
        std::string key;  // resolved path and modification time
        QImage image;
        bool failed = false;
    };
    std::optional<BackgroundSource> background_source_;
    std::string background_key_;
    QImage background_;

    std::unordered_map<std::string, Entry<std::optional<PlacedFieldBitmap>>> fields_;
    std::unordered_map<std::string, Entry<CanvasLabel>> labels_;
    std::unordered_map<std::string, Entry<FieldBounds>> bounds_;
};

}  // namespace mirvalto::designer
