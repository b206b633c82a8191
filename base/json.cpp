// The one reader for JSON that comes from outside: the data file, command
// arguments and the release manifest. nlohmann's own DOM parser builds values
// top-down into ordered_json objects, whose members sit in a vector of pairs
// with a const key: each new key is looked up linearly (many keys cost their
// square), and a vector that grows copies its members, which recurses through
// a deeply nested sibling until the stack overflows. This reader builds
// bottom-up instead: members wait in a plain vector, keys in a hash set, and a
// finished object is moved into place once; nesting is refused past a limit.

#include <exception>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json.h"

namespace wendo {
namespace {

class BoundedBuilder {
public:
    using string_t = Json::string_t;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return refuse("binary values are not JSON text"); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }

    bool key(string_t& k) {
        Open& top = open_.back();
        if (!top.keys.insert(k).second) return refuse("duplicate field \"" + k + "\"");
        top.key = std::move(k);
        return true;
    }

    bool end_object() {
        Open top = std::move(open_.back());
        open_.pop_back();
        Json object = Json::object();
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(top.members.size());
        for (auto& [k, v] : top.members) members.emplace_back(std::move(k), std::move(v));
        return put(std::move(object));
    }

    bool end_array() {
        Open top = std::move(open_.back());
        open_.pop_back();
        Json array = Json::array();
        array.get_ref<Json::array_t&>() = std::move(top.items);
        return put(std::move(array));
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) { return refuse(e.what()); }

    Result<Json> result() && {
        if (error_) return Error{std::move(*error_)};
        return std::move(root_);
    }

private:
    struct Open {
        bool object = false;
        std::vector<std::pair<std::string, Json>> members;  // objects, in document order
        std::unordered_set<std::string> keys;
        std::string key;          // the member whose value comes next
        std::vector<Json> items;  // arrays
    };

    bool open(bool object) {
        if (open_.size() >= kMaxJsonDepth)
            return refuse("the value is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
        open_.emplace_back().object = object;
        return true;
    }

    bool put(Json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (Open& top = open_.back(); top.object) {
            top.members.emplace_back(std::move(top.key), std::move(value));
        } else {
            top.items.push_back(std::move(value));
        }
        return true;
    }

    bool refuse(std::string why) {
        if (!error_) error_ = std::move(why);
        return false;
    }

    std::vector<Open> open_;
    Json root_;
    std::optional<std::string> error_;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
    BoundedBuilder builder;
    try {
        // Strict: text after the value is an error.
        Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        return Error{e.what()};
    }
    return std::move(builder).result();
}

std::string describe_json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        default: return "the number " + v.dump();
    }
}

std::string dump_pretty(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string dump_compact(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace wendo
