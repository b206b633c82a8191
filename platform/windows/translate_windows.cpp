// Windows backend of the translation port: English only for now. The
// catalogues are the same gettext files as on Linux; reading them here (and
// the user's UI language, GetUserDefaultUILanguage) comes with the window
// host, which has no pages to hand them to yet.
#include "platform/translate.h"

namespace wendo {

void translate_init() {}

std::string tr(std::string_view msgid) { return std::string(msgid); }

std::string trn(std::string_view singular, std::string_view plural, uint64_t n) {
    return std::string(n == 1 ? singular : plural);
}

LocaleInfo locale_info() { return {}; }

}  // namespace wendo
