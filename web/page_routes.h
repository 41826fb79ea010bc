// The page routes: "/" sends the browser on to "/bot", and "/bot" with any
// path below it answers the dashboard, rendered from templates/bot.html.
#pragma once

#include <filesystem>

#include "web/http_message.h"

namespace velmora::web {

// GET /: 307 to /bot.
HttpResponse root_redirect_route(const HttpRequest& request);

// GET /bot, /bot/, /bot/{path}: bot.html of `templates_folder` rendered with
// the request, the account currency ("USD" without an account), the colour
// map and the visible symbols. A missing template file is the server's 500
// reply; a template that cannot be rendered answers "Bot template not found".
// The page may load scripts, styles and images from its own origin only.
// `chart_library` tells the page whether the assets hold the chart library.
HttpResponse bot_page_route(const std::filesystem::path& templates_folder, const HttpRequest& request,
                            bool chart_library = false);

// Where the assets keep the dashboard's chart library (the build copies it
// there when scripts/setup has installed it).
inline constexpr const char* CHART_LIBRARY_ASSET = "lib/lightweight-charts.standalone.production.mjs";

// The `name` folder a program folder uses: its own when it has one, else the
// one shipped beside the program, so a user's own files override ours.
std::filesystem::path find_shipped_folder(const std::filesystem::path& program_folder, const char* name);

}  // namespace velmora::web
