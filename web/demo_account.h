// An account of the simulated terminal that the login panel offers; its
// password never leaves the server.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::web {

struct DemoAccount {
    std::int64_t login = 0;
    std::string server;
    std::string password;
    bool is_default = false;
};

}  // namespace velmora::web
