// The floor of the desktop memory comparison: two GTK windows with one
// WebKitGTK view each (the second sharing the first one's web process),
// showing an empty page, with the engine's default settings. What it holds
// is what the toolkit and the engine cost before any page of ours. With a
// file name it creates that file once both pages have loaded.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Floor {
    char const* ready_file = nullptr;
    int pages_loaded = 0;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* floor = static_cast<Floor*>(data);
    if (event != WEBKIT_LOAD_FINISHED || ++floor->pages_loaded != 2 || !floor->ready_file)
        return;
    int ready = ::open(floor->ready_file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (ready >= 0)
        ::close(ready);
}

WebKitWebView* add_window(WebKitWebView* related, Floor& floor, int width, int height)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    auto* view = WEBKIT_WEB_VIEW(related ? webkit_web_view_new_with_related_view(related) : webkit_web_view_new());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &floor);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, "<!doctype html><title>floor</title><p>floor</p>", "about:blank");
    gtk_widget_show_all(window);
    return view;
}

}

int main(int argc, char** argv)
{
    if (!gtk_init_check(&argc, &argv))
        return 1;
    Floor floor;
    floor.ready_file = argc > 1 ? argv[1] : nullptr;
    WebKitWebView* main_view = add_window(nullptr, floor, 980, 720);
    add_window(main_view, floor, 220, 60);
    gtk_main();
    return 0;
}
