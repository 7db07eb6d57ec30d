#include "lib/app_config.h"

namespace murmaline::lib {

// The shell's built-in commands that the application's own pages may call,
// in both windows. Everything else (the settings-store, window-state and
// logging services, window commands that show, hide, move or drag) is
// refused. The updater's group is listed but never served to the pages: the
// program runs its updates through its own commands.
std::vector<PermissionGroup> permission_table()
{
    return {
        { "application", { "app:default:version", "app:default:name", "app:default:shell-version", "app:default:identifier", "app:default:bundle-type",
                             "app:default:supports-multiple-windows", "app:default:register-listener", "app:default:remove-listener" } },
        { "dialogs", { "dialog:allow-message", "dialog:allow-open", "dialog:allow-save" } },
        { "events", { "event:allow-emit", "event:allow-emit-to", "event:allow-listen", "event:allow-unlisten" } },
        { "images", { "image:allow-new", "image:allow-from-bytes", "image:allow-from-path", "image:allow-rgba", "image:allow-size" } },
        { "menus",
            { "menu:allow-new", "menu:allow-append", "menu:allow-prepend", "menu:allow-insert", "menu:allow-remove", "menu:allow-remove-at", "menu:allow-items",
                "menu:allow-get", "menu:allow-text", "menu:allow-set-text", "menu:allow-is-enabled", "menu:allow-set-enabled", "menu:allow-is-checked",
                "menu:allow-set-checked", "menu:allow-set-accelerator", "menu:allow-set-icon", "menu:allow-create-default", "menu:allow-popup",
                "menu:allow-set-as-app-menu", "menu:allow-set-as-window-menu", "menu:allow-set-as-windows-menu", "menu:allow-set-as-help-menu" } },
        { "notifications",
            { "notification:allow-notify", "notification:allow-show", "notification:allow-batch", "notification:allow-is-permission-granted",
                "notification:allow-permission-state", "notification:allow-check-permissions", "notification:allow-request-permission",
                "notification:allow-get-pending", "notification:allow-cancel", "notification:allow-get-active", "notification:allow-remove-active",
                "notification:allow-list-channels", "notification:allow-create-channel", "notification:allow-delete-channel",
                "notification:allow-register-action-types", "notification:allow-register-listener", "notification:allow-remove-listener" } },
        { "paths", { "path:allow-basename", "path:allow-dirname", "path:allow-extname", "path:allow-is-absolute", "path:allow-join", "path:allow-normalize",
                       "path:allow-resolve", "path:allow-resolve-directory" } },
        { "process", { "process:allow-exit", "process:allow-restart" } },
        { "resources", { "resources:allow-close" } },
        { "tray",
            { "tray:allow-new", "tray:allow-get-by-id", "tray:allow-remove-by-id", "tray:allow-set-icon", "tray:allow-set-icon-as-template",
                "tray:allow-set-icon-with-as-template", "tray:allow-set-menu", "tray:allow-set-tooltip", "tray:allow-set-title", "tray:allow-set-visible",
                "tray:allow-set-temp-dir-path", "tray:allow-set-show-menu-on-left-click" } },
        { "updater", { "updater:allow-check", "updater:allow-download", "updater:allow-download-and-install", "updater:allow-install" }, Exposure::Never },
        { "web views", { "webview:allow-get-all-webviews", "webview:allow-internal-toggle-devtools", "webview:allow-webview-position", "webview:allow-webview-size" } },
        { "windows",
            { "window:allow-get-all-windows", "window:allow-available-monitors", "window:allow-current-monitor", "window:allow-primary-monitor",
                "window:allow-monitor-from-point", "window:allow-title", "window:allow-theme", "window:allow-inner-position", "window:allow-outer-position",
                "window:allow-inner-size", "window:allow-outer-size", "window:allow-scale-factor", "window:allow-cursor-position", "window:allow-is-visible",
                "window:allow-is-focused", "window:allow-is-enabled", "window:allow-is-decorated", "window:allow-is-resizable", "window:allow-is-maximizable",
                "window:allow-is-minimizable", "window:allow-is-closable", "window:allow-is-maximized", "window:allow-is-minimized",
                "window:allow-is-fullscreen", "window:allow-is-always-on-top", "window:allow-toggle-maximize", "window:allow-set-size",
                "window:allow-activity-name", "window:allow-scene-identifier" } },
    };
}

}
