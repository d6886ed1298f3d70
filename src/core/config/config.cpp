#include "core/config/config.h"

namespace mirvalto::config {

bool is_installed() {
#ifdef MIRVALTO_INSTALLED
    return true;
#else
    return false;
#endif
}

}  // namespace mirvalto::config
