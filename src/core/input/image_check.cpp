#include "core/input/image_check.h"

#include <new>

#include "core/imaging/image_loading.h"
#include "core/imaging/image_processor.h"

namespace mirvalto {

ImageCheck check_image_file(const std::string& path, int box) {
    ImageCheck c;
    try {
        // Strict: a file the decoder had to patch up is not the user's picture.
        c.image = detail::decode_image_file(path, QSize(box, box), /*strict=*/true);
        c.ok = !c.image.isNull();
        if (!c.ok) c.error = "empty image";
    } catch (const ImageMemoryError& e) {
        c.out_of_memory = true;
        c.error = e.what();
    } catch (const ImageTooLargeError& e) {
        c.out_of_memory = true;
        c.error = e.what();
    } catch (const std::bad_alloc&) {
        c.out_of_memory = true;
        c.error = "out of memory";
    } catch (const std::exception& e) {
        c.error = e.what();
    }
    return c;
}

}  // namespace mirvalto
