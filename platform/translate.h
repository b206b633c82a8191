#pragma once
// Port: the user's language. The English texts are the message ids; a
// backend without catalogues answers them unchanged, so English needs
// nothing installed. Texts are extracted by xgettext with the keywords tr,
// trn:1,2 and N_ (see po/CMakeLists.txt).
//
// Placeholders are named markers, "{title}", filled by fill() after the
// translation so that a language may put them in its own order.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendo {

// Marks a text for extraction where it is stored in a table and translated
// where it is used.
#define N_(text) text

// Takes the user's locale and picks the catalogue of their language; call
// once at start, before any thread translates. Until then texts stay English.
void translate_init();

std::string tr(std::string_view msgid);
std::string trn(std::string_view singular, std::string_view plural, uint64_t n);

// Replaces each "{name}" of `text` by its value; unknown markers stay.
using Fill = std::initializer_list<std::pair<std::string_view, std::string_view>>;
std::string fill(std::string_view text, Fill values);

// A catalogue's messages: each English text (the singular for a plural one)
// with its forms, one for a plain text and as many as the language has plural
// forms for a plural one. The header is the entry of the empty text.
struct CatalogueMessage {
    std::string id;
    std::string plural_id;  // empty for a plain text
    std::vector<std::string> forms;
};
using Catalogue = std::vector<CatalogueMessage>;

// What the pages need to speak and write times like the desktop.
struct LocaleInfo {
    std::string language = "en";  // the catalogue in use ("de", "pt_BR"); "en" without one
    std::string tag;               // BCP 47 tag for dates and times ("de-DE"); empty: the page's own
    std::optional<bool> hour12;    // a 12-hour clock (with AM/PM); unset leaves it to the tag
    int first_weekday = 0;         // 0 = Monday ... 6 = Sunday
    std::string plural_forms = "nplurals=2; plural=(n != 1);";
    Catalogue messages;
};
LocaleInfo locale_info();

// Reads a compiled catalogue (the .mo format); nullopt when it is not one.
std::optional<Catalogue> read_catalogue(std::string_view bytes);

// The catalogue's header field `name` ("Plural-Forms"), or empty.
std::string catalogue_header(const Catalogue& catalogue, std::string_view name);

}  // namespace wendo
