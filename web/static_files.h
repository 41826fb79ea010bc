// The files of the assets folder, for the pages: only files of the page kinds
// (styles, scripts, images, fonts) that lie inside the folder once every
// symbolic link is followed. Anything else is 404.
#pragma once

#include <filesystem>
#include <string>

#include "web/http_message.h"

namespace velmora::web {

// `relative` is the decoded path after "/assets/".
HttpResponse serve_asset(const std::filesystem::path& folder, const std::string& relative, const HttpRequest& request);

}  // namespace velmora::web
