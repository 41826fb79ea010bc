#include "web/terminal_discovery.h"

#include <algorithm>
#include <set>

#include "engine/text_case.h"

namespace velmora::web {
namespace {

constexpr const char* TERMINAL64 = "terminal64.exe";
constexpr const char* TERMINAL32 = "terminal.exe";

const char* const FIXED_FILES[] = {
    "C:\\Program Files\\MetaTrader 5\\terminal64.exe",
    "C:\\Program Files\\MetaTrader 5\\terminal.exe",
    "C:\\Program Files (x86)\\MetaTrader 5\\terminal64.exe",
    "C:\\Program Files (x86)\\MetaTrader 5\\terminal.exe",
};

std::string last_part(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool ends_with_no_case(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && lower_text(text.substr(text.size() - tail.size())) == tail;
}

// An unset and an empty variable both give nothing.
std::optional<std::string> variable(const TerminalMachine& machine, const std::string& name)
{
    auto value = machine.environment(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

bool has_file(const std::vector<FolderEntry>& entries, const std::string& name)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const FolderEntry& e) { return !e.is_folder && e.name == name; });
}

// The first folder of a top-down walk that holds a terminal file, and that
// file: terminal64.exe when the folder has both. Links are not entered, so a
// link back up the tree cannot make the walk endless.
std::optional<std::string> walk_for_terminal(const TerminalMachine& machine, const std::string& folder)
{
    const auto entries = machine.list(folder);
    if (!entries) return std::nullopt;
    if (has_file(*entries, TERMINAL64)) return join_path(folder, TERMINAL64);
    if (has_file(*entries, TERMINAL32)) return join_path(folder, TERMINAL32);
    for (const auto& entry : *entries)
        if (entry.is_folder && !entry.is_link)
            if (auto found = walk_for_terminal(machine, join_path(folder, entry.name))) return found;
    return std::nullopt;
}

std::optional<std::string> from_user_path(const std::string& user_path, const TerminalMachine& machine)
{
    const std::string path = trim_path_text(user_path);
    if (path.empty()) return std::nullopt;
    if (machine.is_file(path)) {
        if (names_terminal_program(path)) return path;
        return std::nullopt;
    }
    if (!machine.is_folder(path)) return std::nullopt;
    for (const char* name : {TERMINAL64, TERMINAL32})
        if (machine.is_file(join_path(path, name))) return join_path(path, name);
    return walk_for_terminal(machine, path);
}

std::optional<std::string> from_variable(const std::string& name, const TerminalMachine& machine)
{
    const auto value = variable(machine, name);
    if (!value) return std::nullopt;
    std::string path = trim_path_text(*value);
    if (machine.is_file(path)) return path;
    return std::nullopt;
}

bool qualifies(const std::string& folder_name)
{
    for (const char* word : {"MetaTrader", "Trader", "MT5"})
        if (folder_name.find(word) != std::string::npos) return true;
    return false;
}

void add_program_folder(const TerminalMachine& machine, const std::string& folder, std::vector<std::string>& out)
{
    const auto entries = machine.list(folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (!entry.is_folder || !qualifies(entry.name)) continue;
        const std::string sub = join_path(folder, entry.name);
        out.push_back(join_path(sub, TERMINAL64));
        out.push_back(join_path(sub, TERMINAL32));
    }
}

// The files named `file` one folder below <base>\MetaQuotes\Terminal. As a
// shell pattern would, the `*` level skips names starting with a dot.
void add_user_data_matches(const TerminalMachine& machine, const std::string& base, const char* file,
                           std::vector<std::string>& out)
{
    const std::string terminal_folder = join_path(join_path(base, "MetaQuotes"), "Terminal");
    const auto entries = machine.list(terminal_folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (entry.name.empty() || entry.name.front() == '.') continue;
        const std::string path = join_path(join_path(terminal_folder, entry.name), file);
        if (machine.is_file(path)) out.push_back(path);
    }
}

// The candidate list of the usual places, in their order. `both_names`: the
// two main registry keys contribute terminal.exe as well (the listing does,
// discovery does not).
std::vector<std::string> usual_places(const TerminalMachine& machine, bool both_names)
{
    std::vector<std::string> out(std::begin(FIXED_FILES), std::end(FIXED_FILES));

    const std::string program_files_64 =
        variable(machine, "ProgramW6432").value_or(variable(machine, "ProgramFiles").value_or("C:\\Program Files"));
    const std::string program_files_32 = variable(machine, "ProgramFiles(x86)").value_or("C:\\Program Files (x86)");
    add_program_folder(machine, program_files_64, out);
    add_program_folder(machine, program_files_32, out);

    for (const char* name : {"APPDATA", "LOCALAPPDATA"})
        if (const auto base = variable(machine, name))
            for (const char* file : {TERMINAL64, TERMINAL32}) add_user_data_matches(machine, *base, file, out);

    const auto add_install = [&](RegistryKey key, bool with_32) {
        const auto folder = machine.install_path(key);
        if (!folder || folder->empty()) return;
        out.push_back(join_path(*folder, TERMINAL64));
        if (with_32) out.push_back(join_path(*folder, TERMINAL32));
    };
    add_install(RegistryKey::LocalMachine, both_names);
    add_install(RegistryKey::CurrentUser, both_names);
    add_install(RegistryKey::LocalMachineWow64, true);
    return out;
}

// Drops empty entries and repeats, keeping first occurrences.
std::vector<std::string> distinct(const std::vector<std::string>& paths)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& path : paths)
        if (!path.empty() && seen.insert(path).second) out.push_back(path);
    return out;
}

}  // namespace

std::string trim_path_text(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    std::string out = text.substr(first, last - first + 1);
    const auto quote_first = out.find_first_not_of('"');
    if (quote_first == std::string::npos) return {};
    return out.substr(quote_first, out.find_last_not_of('"') - quote_first + 1);
}

bool names_terminal_program(const std::string& path)
{
    const std::string name = lower_text(last_part(path));
    return name == TERMINAL64 || name == TERMINAL32;
}

std::optional<std::string> resolve_terminal_path(const std::string& user_path, const TerminalMachine& machine)
{
    try {
        if (auto found = from_user_path(user_path, machine)) return found;
        if (auto found = from_variable("MT5_TERMINAL_PATH", machine)) return found;
        if (auto found = from_variable("TERMINAL64_PATH", machine)) return found;
        const auto candidates = distinct(usual_places(machine, false));
        for (const auto& path : candidates)
            if (ends_with_no_case(path, TERMINAL64) && machine.is_file(path)) return path;
        for (const auto& path : candidates)
            if (machine.is_file(path)) return path;
    } catch (const std::exception&) {
        // An unexpected failure anywhere means no path, as finding nothing does.
    }
    return std::nullopt;
}

std::vector<std::string> terminal_candidates(const TerminalMachine& machine)
{
    std::vector<std::string> all;
    try {
        for (const char* name : {"MT5_TERMINAL_PATH", "TERMINAL64_PATH"})
            if (auto value = machine.environment(name)) all.push_back(*value);
        const auto places = usual_places(machine, true);
        all.insert(all.end(), places.begin(), places.end());
    } catch (const std::exception&) {
        // The places read before the failure are still listed.
    }
    std::vector<std::string> found;
    for (const auto& path : distinct(all))
        if (machine.is_file(path)) found.push_back(path);
    return found;
}

}  // namespace velmora::web
