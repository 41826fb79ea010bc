#include "web/page_template.h"

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::web {
namespace {

using nlohmann::json;

enum class TagKind { Text, Escaped, Raw, Section, Inverted };

// The template parsed into a tree, so errors are found before any output.
struct Node {
    TagKind kind = TagKind::Text;
    std::string text;  // the literal text, or the tag's name
    std::vector<Node> children;
};

std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

std::string tag_name(std::string_view inner, std::size_t offset)
{
    std::string name = trimmed(inner);
    if (name.empty()) throw TemplateError("empty tag name at offset " + std::to_string(offset));
    return name;
}

std::vector<Node> parse(std::string_view text)
{
    std::vector<Node> root;
    // The open blocks, innermost last; each holds the list its children go to.
    std::vector<std::pair<Node*, std::vector<Node>*>> open;
    std::vector<Node>* out = &root;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find("{{", at);
        if (start == std::string_view::npos) {
            out->push_back({TagKind::Text, std::string(text.substr(at)), {}});
            break;
        }
        if (start > at) out->push_back({TagKind::Text, std::string(text.substr(at, start - at)), {}});
        const bool triple = text.substr(start, 3) == "{{{";
        const std::string_view closer = triple ? "}}}" : "}}";
        const auto inner_start = start + (triple ? 3 : 2);
        const auto end = text.find(closer, inner_start);
        if (end == std::string_view::npos) throw TemplateError("unclosed tag at offset " + std::to_string(start));
        const std::string_view inner = text.substr(inner_start, end - inner_start);
        at = end + closer.size();
        if (triple) {
            out->push_back({TagKind::Raw, tag_name(inner, start), {}});
            continue;
        }
        const char sigil = inner.empty() ? ' ' : inner.front();
        switch (sigil) {
        case '!':
            break;
        case '&':
            out->push_back({TagKind::Raw, tag_name(inner.substr(1), start), {}});
            break;
        case '#':
        case '^': {
            out->push_back({sigil == '#' ? TagKind::Section : TagKind::Inverted, tag_name(inner.substr(1), start), {}});
            Node* block = &out->back();
            open.emplace_back(block, out);
            out = &block->children;
            break;
        }
        case '/': {
            const std::string name = tag_name(inner.substr(1), start);
            if (open.empty() || open.back().first->text != name)
                throw TemplateError("{{/" + name + "}} closes no open block at offset " + std::to_string(start));
            out = open.back().second;
            open.pop_back();
            break;
        }
        default:
            out->push_back({TagKind::Escaped, tag_name(inner, start), {}});
        }
    }
    if (!open.empty()) throw TemplateError("block {{#" + open.back().first->text + "}} is never closed");
    return root;
}

// Looks a name up through the stack of contexts, innermost first; a dotted
// name resolves its first part that way and the rest inside it.
const json* lookup(const std::vector<const json*>& stack, const std::string& name)
{
    if (name == ".") return stack.back();
    const auto dot = name.find('.');
    const std::string head = name.substr(0, dot);
    const json* found = nullptr;
    for (auto it = stack.rbegin(); it != stack.rend() && !found; ++it)
        if ((*it)->is_object() && (*it)->contains(head)) found = &(**it)[head];
    std::size_t from = dot;
    while (found && from != std::string::npos) {
        const auto next = name.find('.', from + 1);
        const std::string part = name.substr(from + 1, next == std::string::npos ? next : next - from - 1);
        found = found->is_object() && found->contains(part) ? &(*found)[part] : nullptr;
        from = next;
    }
    return found;
}

bool truthy(const json* value)
{
    if (!value || value->is_null()) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_array()) return !value->empty();
    return true;
}

std::string value_text(const json* value)
{
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return value->dump(-1, ' ', false, json::error_handler_t::replace);
}

void render(const std::vector<Node>& nodes, std::vector<const json*>& stack, std::string& out)
{
    for (const Node& node : nodes) {
        switch (node.kind) {
        case TagKind::Text:
            out += node.text;
            break;
        case TagKind::Escaped:
            out += escape_html(value_text(lookup(stack, node.text)));
            break;
        case TagKind::Raw:
            out += value_text(lookup(stack, node.text));
            break;
        case TagKind::Inverted:
            if (!truthy(lookup(stack, node.text))) render(node.children, stack, out);
            break;
        case TagKind::Section: {
            const json* value = lookup(stack, node.text);
            if (!truthy(value)) break;
            if (value->is_array()) {
                for (const json& item : *value) {
                    stack.push_back(&item);
                    render(node.children, stack, out);
                    stack.pop_back();
                }
            } else {
                stack.push_back(value);
                render(node.children, stack, out);
                stack.pop_back();
            }
            break;
        }
        }
    }
}

}  // namespace

std::string escape_html(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string render_template(std::string_view text, const json& values)
{
    const std::vector<Node> nodes = parse(text);
    std::vector<const json*> stack{&values};
    std::string out;
    out.reserve(text.size());
    render(nodes, stack, out);
    return out;
}

}  // namespace velmora::web
