#include "engine/config_file_text.h"

namespace velmora {

std::string config_text(const nlohmann::ordered_json& config)
{
    return config.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velmora
