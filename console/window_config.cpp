// Saving and loading bot_config.json from the console's widgets and state.
#include <fstream>
#include <iterator>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <fmt/format.h>

#include "console/console_config.h"
#include "console/console_window.h"
#include "console/credential_store.h"
#include "engine/config_file_text.h"
#include "engine/engine.h"
#include "execution/file_replace.h"
#include "engine/log_file.h"
#include "engine/settings_document.h"
#include "execution/json_input.h"

namespace velmora::console {

CredentialStore& ConsoleWindow::credential_store()
{
    if (!credentials_) credentials_ = desktop_credential_store();
    return *credentials_;
}

bool ConsoleWindow::save_config(bool tell_success)
{
    try {
        nlohmann::ordered_json symbols = nlohmann::ordered_json::object();
        for (std::size_t i = 0; i < symbol_boxes_.size(); ++i) symbols[symbols_[i]] = symbol_boxes_[i]->isChecked();
        nlohmann::ordered_json config;
        config["symbols"] = symbols;
        config["lot_size"] = lot_edit_ ? lot_edit_->text().toStdString() : lot_text_.get();
        config["chart_symbol"] = chart_choice_ ? chart_choice_->currentText().toStdString() : "";
        config["copy_accounts"] = copy_accounts_entry(copy_accounts);
        config["advanced_settings"] =
            nlohmann::ordered_json::parse(advanced_settings ? advanced_settings->snapshot().dump() : "{}");

        // Passwords go to the credential store only; without one the file is
        // still written, without them, and the user is told so.
        std::string store_failure;
        if (!copy_accounts.empty()) {
            try {
                store_copy_passwords(credential_store(), copy_accounts);
            } catch (const std::exception& error) {
                store_failure = error.what();
            }
        }
        replace_file(engine().base_dir / CONFIG_FILE, config_text(config));
        if (!store_failure.empty()) {
            log_error(fmt::format("Copy-account passwords not stored: {}", store_failure));
            box(BoxKind::Error, "Error",
                QString::fromStdString(fmt::format(
                    "No credential store is available ({}): the configuration was saved without the copy-account "
                    "passwords.",
                    store_failure)));
            return true;
        }
        if (tell_success) box(BoxKind::Information, "Success", "Configuration saved");
        return true;
    } catch (const std::exception& error) {
        log_error(fmt::format("Save config failed: {}", error.what()));
        box(BoxKind::Error, "Error", "Failed to save configuration");
        return false;
    }
}

// Each entry is read on its own: one that is malformed is treated as missing,
// with a line in the log file, and the others still load.
void ConsoleWindow::load_config()
{
    const auto path = engine().base_dir / CONFIG_FILE;
    if (!is_logged_in_ || !std::filesystem::exists(path)) return;
    nlohmann::json config;
    try {
        std::ifstream in(path);
        config = parse_json(std::string(std::istreambuf_iterator<char>(in), {}));
        if (!config.is_object()) throw std::invalid_argument("the file does not hold an object");
    } catch (const std::exception& error) {
        log_error(fmt::format("Load config failed: {}", error.what()));
        return;
    }
    const auto ignored = [](const std::string& key, const char* why) {
        log_warning(fmt::format("{}: {} ignored: {}", CONFIG_FILE, key, why));
    };
    // The entry under `key` when it has the kind `fits` asks for; nothing (and the line) otherwise.
    const auto entry = [&](const char* key, bool (nlohmann::json::*fits)() const noexcept,
                           const char* why) -> const nlohmann::json* {
        const auto it = config.find(key);
        if (it == config.end()) return nullptr;
        if (((*it).*fits)()) return &*it;
        ignored(key, why);
        return nullptr;
    };

    if (const auto* symbols = entry("symbols", &nlohmann::json::is_object, "not an object")) {
        for (const auto& [name, checked] : symbols->items()) {
            const auto at = std::find(symbols_.begin(), symbols_.end(), name);
            if (at == symbols_.end()) continue;
            if (checked.is_boolean()) symbol_boxes_[at - symbols_.begin()]->setChecked(checked.get<bool>());
            else ignored("symbols." + name, "not true or false");
        }
    }
    const auto* lot = entry("lot_size", &nlohmann::json::is_string, "not a text");
    lot_edit_->setText(QString::fromStdString(lot ? lot->get<std::string>() : "0.01"));
    if (const auto* chart = entry("chart_symbol", &nlohmann::json::is_string, "not a text")) {
        const int at = chart_choice_->findText(QString::fromStdString(chart->get<std::string>()));
        if (at >= 0) chart_choice_->setCurrentIndex(at);
    } else {
        chart_choice_->setCurrentIndex(symbols_.empty() ? -1 : 0);
    }
    copy_accounts.clear();
    if (const auto copies = config.find("copy_accounts"); copies != config.end()) {
        try {
            copy_accounts = read_copy_accounts(*copies, &credential_store());
        } catch (const std::exception& error) {
            ignored("copy_accounts", error.what());
        }
    }
    if (const auto stored = config.find("advanced_settings"); stored != config.end() && advanced_settings) {
        if (stored->is_object())
            advanced_settings->update([&](nlohmann::json& doc) { merge_advanced_settings(doc, *stored); });
        else ignored("advanced_settings", "not an object");
    }
}

}  // namespace velmora::console
