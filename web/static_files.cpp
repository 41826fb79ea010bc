#include "web/static_files.h"

#include <fstream>
#include <map>
#include <sstream>

#include "engine/text_case.h"
#include "web/router.h"

namespace velmora::web {
namespace {

namespace fs = std::filesystem;

// The kinds of file a page loads; configuration, state, logs, databases,
// models and code have none of these extensions and are never served.
const std::map<std::string, std::string>& content_types()
{
    static const std::map<std::string, std::string> types{
        {".css", "text/css; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".html", "text/html; charset=utf-8"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},                 {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},               {".gif", "image/gif"},
        {".webp", "image/webp"},               {".ico", "image/x-icon"},
        {".woff", "font/woff"},                {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},                  {".wav", "audio/wav"},
    };
    return types;
}

// Plain relative names only: no empty, "." or ".." parts, no backslashes or NULs.
bool plain_relative(const std::string& relative)
{
    if (relative.empty() || relative.front() == '/') return false;
    if (relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const auto end = std::min(relative.find('/', start), relative.size());
        const auto part = std::string_view(relative).substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool inside(const fs::path& folder, const fs::path& file)
{
    const auto [folder_end, file_at] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return folder_end == folder.end() && file_at != file.end();
}

}  // namespace

HttpResponse serve_asset(const fs::path& folder, const std::string& relative, const HttpRequest& request)
{
    if (!plain_relative(relative)) return not_found_reply();
    const auto type = content_types().find(lower_text(fs::path(relative).extension().string()));
    if (type == content_types().end()) return not_found_reply();

    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error) return not_found_reply();
    const fs::path file = fs::canonical(root / relative, error);
    if (error || !inside(root, file) || !fs::is_regular_file(file, error)) return not_found_reply();

    const auto size = fs::file_size(file, error);
    const auto modified = fs::last_write_time(file, error);
    if (error) return not_found_reply();
    const std::string etag = "\"" + std::to_string(size) + "-" +
                             std::to_string(modified.time_since_epoch().count()) + "\"";
    if (request.header("if-none-match") == std::string_view(etag)) {
        HttpResponse unchanged = text_response(304, type->second, "");
        unchanged.headers.emplace_back("ETag", etag);
        return unchanged;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    if (!in) return not_found_reply();
    HttpResponse reply = text_response(200, type->second, body.str());
    reply.headers.emplace_back("Cache-Control", "public, max-age=3600");
    reply.headers.emplace_back("ETag", etag);
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return reply;
}

}  // namespace velmora::web
