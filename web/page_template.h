// A small mustache-style renderer for the page templates: {{name}} inserts a
// value HTML-escaped, {{{name}}} and {{& name}} insert it as it is, dotted
// names reach into objects, {{#name}}…{{/name}} repeats its block for every
// item of a list (once for any other true value) and {{^name}}…{{/name}}
// renders its block when the value is missing, false, null or an empty list.
// Inside a block {{.}} is the current item. {{! …}} is a comment.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velmora::web {

// A template that cannot be rendered: an unclosed tag, a block closed under
// another name or never closed, an empty name.
struct TemplateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Renders `text` with `values` (a JSON object). Names that resolve to
// nothing render as the empty string. Throws TemplateError.
std::string render_template(std::string_view text, const nlohmann::json& values);

// &, <, >, " and ' as character references.
std::string escape_html(std::string_view text);

}  // namespace velmora::web
