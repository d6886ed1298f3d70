#pragma once
// Where the image-list builder dialog plugs into step 3. When the user
// answers the multi-product question with "image list", Next runs the
// dialog registered here with the sheet, its match column and the photos;
// the dialog builds the tables and hands back its configuration and the
// built builder, which step 3 stores in itself and in the context.
//
// Until a dialog is registered, step 3 tells the user plainly that
// image-list catalogues are not in this version yet, and writes nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "core/excel/sheet_table.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

class ImageListTableBuilder;

struct ImageListBuildResult {
    std::optional<Value> config;                             // the ImageListConfig, or none
    std::shared_ptr<ImageListTableBuilder> table_builder;    // the built builder, or none
    bool built() const { return config.has_value() && table_builder != nullptr; }
};

// Opens the builder dialog over `parent` and returns once it is closed.
using ImageListBuilderDialog = std::function<ImageListBuildResult(
    QWidget* parent, std::shared_ptr<const SheetTable> excel_df, const std::string& excel_file_column,
    const ImageList& images)>;

// Registers the dialog (an empty function removes it); returns the previous one.
ImageListBuilderDialog set_image_list_builder_dialog(ImageListBuilderDialog dialog);
// The registered dialog; empty while image lists cannot be built.
const ImageListBuilderDialog& image_list_builder_dialog();

}  // namespace mirvalto
