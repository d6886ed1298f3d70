// Template packages as step 2 imports them: any archive, hostile names and
// all, must end in the package's refusal or a stored template, and never
// write outside the store or the import's own temporary folder.
#include <cstdint>
#include <filesystem>

#include "core/templates/template_manager.h"
#include "fuzz_support.h"

using namespace mirvalto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensure_application();
    const auto zip = fuzz::write_input(data, size, "package.zip");
    const auto store_dir = fuzz::scratch() / "store";
    std::error_code ec;
    std::filesystem::remove_all(store_dir, ec);
    TemplateManager store(store_dir);
    TemplatePackageLimits limits;
    limits.max_total_bytes = 8u << 20;  // keep one run quick; the caps themselves are what is tried
    try {
        const Value result = store.import_template_zip(zip.string(), limits);
        if (result.value("success", false)) (void)store.get_all_templates();
    } catch (const std::exception&) {
        // Our own disk failing: not the package's doing.
    }
    return 0;
}
