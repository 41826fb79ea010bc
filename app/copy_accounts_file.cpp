#include "app/copy_accounts_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "execution/json_input.h"

namespace velmora {
namespace {

using nlohmann::json;

CopyAccount account_from(const json& entry, std::size_t index)
{
    const auto fault = [&](const char* what) {
        return std::invalid_argument(fmt::format("entry {}: {}", index + 1, what));
    };
    if (!entry.is_object()) throw fault("not an object with login, server and password");
    const auto login = entry.find("login");
    if (login == entry.end() || !login->is_number_integer() || login->get<std::int64_t>() <= 0)
        throw fault("login must be a positive whole number");
    const auto server = entry.find("server");
    if (server == entry.end() || !server->is_string() || server->get<std::string>().empty())
        throw fault("server must be a non-empty text");
    const auto password = entry.find("password");
    if (password == entry.end() || !password->is_string()) throw fault("password must be a text");
    return {login->get<std::int64_t>(), server->get<std::string>(), password->get<std::string>()};
}

}  // namespace

std::vector<CopyAccount> read_copy_accounts(const std::filesystem::path& file)
{
    try {
        std::ifstream in(file);
        if (!in) throw std::invalid_argument("cannot be read");
        json doc;
        try {
            doc = parse_json(std::string(std::istreambuf_iterator<char>(in), {}));
        } catch (const json::parse_error& e) {
            throw std::invalid_argument(json_failure(e));
        }
        if (!doc.is_array()) throw std::invalid_argument("must hold a list of accounts");
        std::vector<CopyAccount> accounts;
        for (std::size_t i = 0; i < doc.size(); ++i) accounts.push_back(account_from(doc[i], i));
        return accounts;
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(fmt::format("copy accounts file {}: {}", file.string(), e.what()));
    }
}

}  // namespace velmora
