/*
 * Keeps one dialog function for the whole process: the setter swaps it, and the getter hands out a
 * reference that also shows later registrations.
 */
#include "ui/stages/image_info/image_list_builder_seam.h"

namespace mirvalto {

namespace {

ImageListBuilderDialog& registered() {
    static ImageListBuilderDialog dialog;
    return dialog;
}

}  // namespace

ImageListBuilderDialog set_image_list_builder_dialog(ImageListBuilderDialog dialog) {
    ImageListBuilderDialog previous = std::move(registered());
    registered() = std::move(dialog);
    return previous;
}

const ImageListBuilderDialog& image_list_builder_dialog() { return registered(); }

}  // namespace mirvalto
