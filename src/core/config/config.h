#pragma once
// Built-in settings. The program has no settings file, no command-line options
// and no registry values.
#include <string>

namespace mirvalto::config {

inline constexpr const char* APP_NAME = "Mirvalto";
inline constexpr const char* APP_VERSION = "5.6.20";
inline constexpr bool PDF_COMPRESSION = true;
inline constexpr int COMPRESSED_RENDER_DPI = 118;
inline constexpr bool ENABLE_PDF_FORMS = true;

// The HMAC key of project packages (its UTF-8 bytes). Every copy of the
// program carries the same key, so a valid signature only shows that a package
// was not damaged by accident: it proves nothing about who wrote it, and every
// package is read as untrusted input. Never written to a log or shown.
inline constexpr const char* PROJECT_INTEGRITY_KEY = "mirvalto-project-v1:684f5f8f83cf4cf1399501afc1e0a3e69cac64d683177c40";

inline constexpr const char* SITE_BASE_URL = "https://mirvalto.ir";
inline const std::string WEBSITE_UPDATE_URL = std::string(SITE_BASE_URL) + "/download";
inline const std::string WEBSITE_ANNOUNCEMENT_URL = std::string(SITE_BASE_URL) + "/app/payam/api.php";
inline const std::string WEBSITE_SUPPORT_URL = std::string(SITE_BASE_URL) + "/support";
inline constexpr const char* TELEGRAM_SUPPORT_URL = "https://t.me/mirvalto_support";
inline constexpr const char* TELEGRAM_SUPPORT_HANDLE = "@mirvalto_support";
// The account used when neither the handle nor the link above names one.
inline constexpr const char* TELEGRAM_DEFAULT_ACCOUNT = "mirvalto_support";

// The address the start-up announcement is fetched from:
// WEBSITE_ANNOUNCEMENT_URL unless this process replaced it (test programs
// point it at a server of their own, or nowhere, so no test reaches the site).
std::string announcement_url();
void set_announcement_url(std::string url);

// True in an installed, packaged program; false when running from the source
// tree. Decides the log levels and where the resources are found.
bool is_installed();

}  // namespace mirvalto::config
