#pragma once

// The pages' origin, "murmaline://localhost/": a URI scheme of the web
// context that serves the embedded front-end files, each with the content
// security policy, and nothing else (no other host, no file system).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace murmaline::shell {

// The bytes of the file at a table path ("/index.html"), or nothing.
using AssetLoader = std::function<std::optional<std::string>(std::string_view path)>;

// Registers the scheme on `context` (main thread, once per context). The
// scheme is a secure context that may answer CORS requests.
void register_app_scheme(WebKitWebContext* context, AssetLoader assets, std::string policy);

}
