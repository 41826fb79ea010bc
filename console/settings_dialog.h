// The advanced-settings dialog: five tabs over the console's document, the
// per-symbol overrides with their presets, Save and Cancel.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace velmora {
class SettingsDocument;
}

namespace velmora::console {

class SettingsDialog final : public QDialog {
public:
    // Shows why a field was refused, naming the field.
    using ErrorSink = std::function<void(const QString& text)>;

    // `save_config` writes the configuration file after each change the dialog stores.
    SettingsDialog(std::shared_ptr<SettingsDocument> doc, std::vector<std::string> symbols,
                   std::function<void()> save_config, ErrorSink errors, QWidget* parent = nullptr);

    void apply_preset();
    void save_override();
    void remove_override(const std::string& symbol);
    // Writes the tabs' fields in order; false, with the dialog left open and
    // the field named to the user, at the first field that does not hold a number.
    bool save();

private:
    QWidget* general_tab();
    QWidget* entries_tab();
    QWidget* stops_tab();
    QWidget* limits_tab();
    QWidget* per_symbol_tab();
    void fill_symbol_fields();
    void rebuild_overrides();

    std::shared_ptr<SettingsDocument> doc_;
    std::vector<std::string> symbols_;
    std::function<void()> save_config_;
    ErrorSink errors_;

    QComboBox* direction_ = nullptr;
    QLineEdit* cooldown_ = nullptr;
    QLineEdit* max_open_ = nullptr;
    QLineEdit* grace_ = nullptr;
    QLineEdit* trailing_ = nullptr;
    QSlider* stop_percent_ = nullptr;
    QLineEdit* stop_timeout_ = nullptr;
    QCheckBox* trailing_on_tp_ = nullptr;
    QLineEdit* min_price_ = nullptr;
    QLineEdit* min_volume_ = nullptr;
    QLineEdit* max_equity_ = nullptr;
    QCheckBox* close_if_tp_ = nullptr;

    QComboBox* symbol_ = nullptr;
    QLineEdit* orders_ = nullptr;
    QComboBox* sl_mode_ = nullptr;
    QLineEdit* sl_value_ = nullptr;
    QComboBox* tp_mode_ = nullptr;
    QLineEdit* tp_value_ = nullptr;
    QLineEdit* tp_diff_ = nullptr;
    QComboBox* tp_scale_ = nullptr;
    QComboBox* preset_ = nullptr;
    QCheckBox* apply_to_group_ = nullptr;
    QVBoxLayout* overrides_ = nullptr;
};

}  // namespace velmora::console
