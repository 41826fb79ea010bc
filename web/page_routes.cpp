#include "web/page_routes.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/local_time.h"
#include "engine/mt5.h"
#include "web/page_template.h"
#include "web/router.h"
#include "web/url_coding.h"

namespace velmora::web {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The dashboard's palette, the same as the desktop window's.
json colour_map()
{
    return {{"bg_color", "#2c3e50"},          {"sidebar_bg_color", "#283593"}, {"text_color", "#ecf0f1"},
            {"button_color", "#3498db"},      {"start_button_color", "#2ecc71"},
            {"stop_button_color", "#e74c3c"}, {"chart_bg_color", "#34495e"}};
}

json page_values(const HttpRequest& request, bool chart_library)
{
    const auto account = mt5::account_info();
    std::string currency = account && !account->currency.empty() ? account->currency : "USD";
    return {{"request",
             {{"method", request.method},
              {"path", percent_decode(request.path).value_or(request.path)},
              {"query", request.query}}},
            {"currency", std::move(currency)},
            {"colors", colour_map()},
            {"symbols", engine().AVAILABLE_SYMBOLS.get()},
            {"time_zone", LOCAL_TZ},
            {"chart_library", chart_library}};
}

std::optional<std::string> read_file(const fs::path& file)
{
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) return std::nullopt;
    return text.str();
}

// Scripts, styles, images and calls from this origin only: no inline script
// or style, so text that reached the page from outside cannot run.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

}  // namespace

HttpResponse root_redirect_route(const HttpRequest&)
{
    HttpResponse reply = text_response(307, "text/plain; charset=utf-8", "");
    reply.headers.emplace_back("Location", "/bot");
    return reply;
}

HttpResponse bot_page_route(const fs::path& templates_folder, const HttpRequest& request, bool chart_library)
{
    const auto text = read_file(templates_folder / "bot.html");
    if (!text) return server_error_reply();
    std::string page;
    try {
        page = render_template(*text, page_values(request, chart_library));
    } catch (const TemplateError&) {
        return text_response(200, "text/html; charset=utf-8", "Bot template not found");
    }
    HttpResponse reply = text_response(200, "text/html; charset=utf-8", std::move(page));
    reply.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

fs::path find_shipped_folder(const fs::path& program_folder, const char* name)
{
    std::error_code error;
    const fs::path own = program_folder / name;
    if (fs::is_directory(own, error)) return own;
    return fs::read_symlink("/proc/self/exe", error).parent_path() / name;
}

}  // namespace velmora::web
