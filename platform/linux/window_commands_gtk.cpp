// The window operations a page asks of its own window ("shell:<op>", the
// names in platform/shell.h), registered in the command table: cursor and
// monitors (with work area and scale factor), position, size, show, hide and
// click-through, all in physical pixels. They act on the calling page's
// window and answer at once on the main thread.
// Known issue: under weston's XWayland the input shape stays inside
// XWayland, so click-through does not reach other clients there.

#include "platform/linux/overlay_layer_linux.h"
#include "platform/linux/shell_data_gtk.h"
#include "platform/linux/shell_gtk.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace wendo::gtk_shell {
namespace {

using nlohmann::json;

json monitor_json(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    int s = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle g, w;
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &w);
    auto rect = [s](const GdkRectangle& r) {
        return json{{"position", {{"x", r.x * s}, {"y", r.y * s}}},
                    {"size", {{"width", r.width * s}, {"height", r.height * s}}}};
    };
    json m = rect(g);
    const char* model = gdk_monitor_get_model(monitor);
    m["name"] = model ? model : "";
    m["workArea"] = rect(w);
    m["scaleFactor"] = s;
    return m;
}

int scale_of(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkWindow* gdk = gtk_widget_get_window(window);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

// Pixels may come as any JSON number; the page's arithmetic makes fractions.
Result<int> pixels(const Json& args, const char* key) {
    auto v = args.find(key);
    if (v == args.end()) return Error{"missing required key \"" + std::string(key) + "\""};
    if (!v->is_number()) return Error{"expected a number, found " + describe_json(*v)};
    return static_cast<int>(v->get<double>());
}

CommandReply value(const json& v) { return {CommandReply::Kind::Value, v.dump()}; }

using WindowOperation = std::function<CommandReply(WindowSlot& slot, const Json& args)>;

// Null where the pointer's place is not known: a layer surface's client is
// told it only over its own surface.
CommandReply cursor_position(WindowSlot& slot, const Json&) {
    if (is_layer_surface(GTK_WINDOW(slot.window))) return null_reply();
    GdkDisplay* display = gtk_widget_get_display(slot.window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
    int s = m ? gdk_monitor_get_scale_factor(m) : 1;
    return value(json{{"x", x * s}, {"y", y * s}});
}

// Where the window's inside is on screen: where it was asked to go unless the
// window manager put it elsewhere (weston places XWayland's windows itself).
CommandReply inner_position(WindowSlot& slot, const Json&) {
    GdkWindow* gdk = gtk_widget_get_window(slot.window);
    int x = 0, y = 0;
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    int s = gdk ? gdk_window_get_scale_factor(gdk) : 1;
    return value(json{{"x", x * s}, {"y", y * s}});
}

CommandReply monitor_from_point(WindowSlot& slot, const Json& args) {
    auto x = pixels(args, "x");
    if (!x) return argument_error("x", x.error());
    auto y = pixels(args, "y");
    if (!y) return argument_error("y", y.error());
    GdkDisplay* display = gtk_widget_get_display(slot.window);
    // Monitors may differ in scale; find the one whose physical rectangle holds the point.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        int s = gdk_monitor_get_scale_factor(m);
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        if (*x >= g.x * s && *x < (g.x + g.width) * s && *y >= g.y * s && *y < (g.y + g.height) * s)
            return value(monitor_json(m));
    }
    return null_reply();
}

CommandReply primary_monitor(WindowSlot& slot, const Json&) {
    GdkDisplay* display = gtk_widget_get_display(slot.window);
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return value(monitor_json(m));
}

CommandReply set_position(WindowSlot& slot, const Json& args) {
    auto x = pixels(args, "x");
    if (!x) return argument_error("x", x.error());
    auto y = pixels(args, "y");
    if (!y) return argument_error("y", y.error());
    if (is_layer_surface(GTK_WINDOW(slot.window))) {
        put_layer_on_output_at(GTK_WINDOW(slot.window), *x, *y);
        return null_reply();
    }
    int s = scale_of(slot.window);
    gtk_window_move(GTK_WINDOW(slot.window), *x / s, *y / s);
    return null_reply();
}

CommandReply set_size(WindowSlot& slot, const Json& args) {
    auto width = pixels(args, "width");
    if (!width) return argument_error("width", width.error());
    auto height = pixels(args, "height");
    if (!height) return argument_error("height", height.error());
    int s = scale_of(slot.window);
    int w = std::max(1, *width / s), h = std::max(1, *height / s);
    if (is_layer_surface(GTK_WINDOW(slot.window))) {
        size_layer(GTK_WINDOW(slot.window), slot.view ? GTK_WIDGET(slot.view) : nullptr, h);
        return null_reply();
    }
    // The overlay is not resizable, so GTK sizes it to its content's request.
    if (slot.view) gtk_widget_set_size_request(GTK_WIDGET(slot.view), w, h);
    gtk_window_resize(GTK_WINDOW(slot.window), w, h);
    return null_reply();
}

CommandReply show(WindowSlot& slot, const Json&) {
    gtk_widget_show(slot.window);
    return null_reply();
}

CommandReply hide(WindowSlot& slot, const Json&) {
    gtk_widget_hide(slot.window);
    return null_reply();
}

CommandReply set_ignore_cursor_events(WindowSlot& slot, const Json& args) {
    auto ignore = bool_arg(args, "ignore");
    if (!ignore) return argument_error("ignore", ignore.error());
    if (GdkWindow* gdk = realized_window(slot)) set_click_through(gdk, *ignore);
    return null_reply();
}

const std::map<std::string_view, WindowOperation>& operations() {
    static const std::map<std::string_view, WindowOperation> ops = {
        {"cursor_position", cursor_position}, {"monitor_from_point", monitor_from_point},
        {"inner_position", inner_position},
        {"primary_monitor", primary_monitor}, {"set_position", set_position},
        {"set_size", set_size},               {"show", show},
        {"hide", hide},                       {"set_ignore_cursor_events", set_ignore_cursor_events},
    };
    return ops;
}

}  // namespace

GdkWindow* realized_window(WindowSlot& slot) {
    gtk_widget_realize(slot.window);
    return gtk_widget_get_window(slot.window);
}

void set_click_through(GdkWindow* gdk, bool through) {
    cairo_region_t* none = through ? cairo_region_create() : nullptr;
    gdk_window_input_shape_combine_region(gdk, none, 0, 0);
    if (none) cairo_region_destroy(none);
}

}  // namespace wendo::gtk_shell

namespace wendo {

void add_window_commands(CommandTable& table) {
    for (std::string_view name : kWindowOperations) {
        std::string command = "shell:" + std::string(name);
        add_caller_command(table, command,
                           [op = gtk_shell::operations().at(name), command](AppState&, const Json& args,
                                                                            const Caller& caller, Answer answer) {
                               gtk_shell::WindowSlot* slot = gtk_shell::find_window(caller.window);
                               // Only a page's own window is for its operations.
                               if (!slot || !slot->window)
                                   return answer({CommandReply::Kind::NotFound, "command " + command + " not found"});
                               answer(op(*slot, args));
                           });
    }
}

}  // namespace wendo
