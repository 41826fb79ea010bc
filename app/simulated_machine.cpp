#include "app/simulated_machine.h"

namespace velmora {
namespace {

class SimulatedMachine final : public web::TerminalMachine {
public:
    explicit SimulatedMachine(std::string terminal_path)
        : path_(std::move(terminal_path)), folder_(path_.substr(0, path_.find_last_of("\\/")))
    {
    }

    std::optional<std::string> environment(const std::string& name) const override { return real_->environment(name); }
    bool is_file(const std::string& path) const override { return path == path_ || real_->is_file(path); }
    bool is_folder(const std::string& path) const override { return path == folder_ || real_->is_folder(path); }
    std::optional<std::vector<web::FolderEntry>> list(const std::string& folder) const override
    {
        return real_->list(folder);
    }
    std::optional<std::string> install_path(web::RegistryKey key) const override
    {
        if (key == web::RegistryKey::LocalMachine && folder_ != path_) return folder_;
        return real_->install_path(key);
    }

private:
    std::string path_;
    std::string folder_;  // the path itself when it names no folder
    std::shared_ptr<const web::TerminalMachine> real_ = web::local_machine();
};

}  // namespace

std::shared_ptr<const web::TerminalMachine> simulated_machine(const std::string& terminal_path)
{
    return std::make_shared<SimulatedMachine>(terminal_path);
}

}  // namespace velmora
