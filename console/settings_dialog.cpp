#include "console/settings_dialog.h"

#include <cmath>
#include <set>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "console/console_style.h"
#include "console/slot_guard.h"
#include "engine/desktop_presets.h"
#include "engine/settings_document.h"
#include "engine/symbol_settings.h"

namespace velmora::console {
namespace {

using nlohmann::json;

// A stored value as the dialog shows it: strings bare, numbers as JSON writes them.
QString value_text(const json& v)
{
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

const json& key_or(const json& doc, const char* section, const char* key, const json& fallback)
{
    const auto s = doc.find(section);
    if (s == doc.end() || !s->is_object()) return fallback;
    const auto k = s->find(key);
    return k == s->end() ? fallback : *k;
}

// A symbol's entry of a per-symbol map; `none` when it is missing or not an object.
const json& entry_or(const json& doc, const char* map, const std::string& symbol, const json& none)
{
    const json& entry = key_or(doc, map, symbol.c_str(), none);
    return entry.is_object() ? entry : none;
}

long read_integer(const QLineEdit* field, const char* name)
{
    bool ok = false;
    const long value = field->text().trimmed().toLong(&ok);
    if (!ok) throw std::invalid_argument(fmt::format("{}: '{}' is not an integer", name, field->text().toStdString()));
    return value;
}

double read_number(const QLineEdit* field, const char* name)
{
    bool ok = false;
    const double value = field->text().trimmed().toDouble(&ok);
    if (!ok) throw std::invalid_argument(fmt::format("{}: '{}' is not a number", name, field->text().toStdString()));
    return value;
}

// A number read from a stored entry, or `fallback` when it does not read as one.
double number_or(const json& entry, const char* key, double fallback)
{
    const auto it = entry.is_object() ? entry.find(key) : entry.end();
    if (it == entry.end()) return fallback;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(it->get<std::string>()).toDouble(&ok);
        if (ok) return v;
    }
    return fallback;
}

std::string text_or(const json& entry, const char* key, const std::string& fallback)
{
    const auto it = entry.is_object() ? entry.find(key) : entry.end();
    return it != entry.end() && it->is_string() ? it->get<std::string>() : fallback;
}

QLineEdit* line(const json& v, const char* name)
{
    auto* e = new QLineEdit(value_text(v));
    e->setObjectName(name);
    return e;
}

QComboBox* choice(const QStringList& items, const QString& current, const char* name)
{
    auto* c = new QComboBox;
    c->setObjectName(name);
    c->addItems(items);
    c->setCurrentText(current);
    return c;
}

void set_choice(QComboBox* box, const std::string& text)
{
    const int at = box->findText(QString::fromStdString(text));
    if (at >= 0) box->setCurrentIndex(at);
}

QString number_field(double v) { return QString::fromStdString(json(v).dump()); }

}  // namespace

SettingsDialog::SettingsDialog(std::shared_ptr<SettingsDocument> doc, std::vector<std::string> symbols,
                               std::function<void()> save_config, ErrorSink errors, QWidget* parent)
    : QDialog(parent),
      doc_(std::move(doc)),
      symbols_(std::move(symbols)),
      save_config_(std::move(save_config)),
      errors_(std::move(errors))
{
    setObjectName("advancedSettingsDialog");
    setWindowTitle("Advanced Settings");
    resize(700, 600);
    auto* col = new QVBoxLayout(this);
    auto* tabs = new QTabWidget;
    tabs->setObjectName("settingsTabs");
    tabs->addTab(general_tab(), "General");
    tabs->addTab(entries_tab(), "Entries");
    tabs->addTab(stops_tab(), "Stops");
    tabs->addTab(limits_tab(), "Limits");
    tabs->addTab(per_symbol_tab(), "Per Symbol");
    col->addWidget(tabs, 1);
    auto* buttons = new QHBoxLayout;
    auto* save_button = new QPushButton("Save");
    save_button->setObjectName("saveSettingsButton");
    on(save_button, &QPushButton::clicked, this, [this] {
        if (save()) accept();
    });
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancelSettingsButton");
    on(cancel, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addStretch(1);
    buttons->addWidget(save_button);
    buttons->addWidget(cancel);
    col->addLayout(buttons);
    on(tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 4) fill_symbol_fields();
    });
}

QWidget* SettingsDialog::general_tab()
{
    const json d = doc_->snapshot();
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    direction_ = choice({"buy", "sell", "both"}, value_text(key_or(d, "general", "direction_filter", "both")),
                        "directionChoice");
    cooldown_ = line(key_or(d, "limits", "cooldown_per_symbol_seconds", 60), "cooldownEdit");
    max_open_ = line(key_or(d, "limits", "max_open_trades", 10), "maxOpenTradesEdit");
    form->addRow("Direction Filter (buy/sell/both)", direction_);
    form->addRow("Cooldown per symbol (seconds)", cooldown_);
    form->addRow("Max open trades", max_open_);
    return tab;
}

QWidget* SettingsDialog::entries_tab()
{
    const json d = doc_->snapshot();
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    grace_ = line(key_or(d, "entries", "first_entry_grace_percent", 0.0), "graceEdit");
    trailing_ = line(key_or(d, "entries", "trailing_percent", 0.0), "trailingEntriesEdit");
    form->addRow("First entry grace (%)", grace_);
    form->addRow("Trailing entries (%)", trailing_);
    return tab;
}

QWidget* SettingsDialog::stops_tab()
{
    const json d = doc_->snapshot();
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    // Half-percent steps from 0.5 to 10.0, held as their count.
    stop_percent_ = new QSlider(Qt::Horizontal);
    stop_percent_->setObjectName("stopPercentSlider");
    stop_percent_->setRange(1, 20);
    const json& percent = key_or(d, "stops", "percent", 2.0);
    stop_percent_->setValue(static_cast<int>(std::lround((percent.is_number() ? percent.get<double>() : 2.0) * 2)));
    auto* shown = new QLabel;
    const auto show = [shown](int v) { shown->setText(QString::number(v / 2.0, 'f', 1)); };
    show(stop_percent_->value());
    on(stop_percent_, &QSlider::valueChanged, shown, show);
    auto* slider_row = new QHBoxLayout;
    slider_row->addWidget(stop_percent_, 1);
    slider_row->addWidget(shown);
    stop_timeout_ = line(key_or(d, "stops", "timeout_seconds", 0), "stopTimeoutEdit");
    trailing_on_tp_ = new QCheckBox("Enable");
    trailing_on_tp_->setObjectName("trailingOnTpBox");
    trailing_on_tp_->setChecked(key_or(d, "stops", "trailing_on_tp", true) == true);
    form->addRow("SL percent of equity (%)", slider_row);
    form->addRow("Stop timeout (seconds)", stop_timeout_);
    form->addRow("Trailing stop on TP", trailing_on_tp_);
    return tab;
}

QWidget* SettingsDialog::limits_tab()
{
    const json d = doc_->snapshot();
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    min_price_ = line(key_or(d, "limits", "min_symbol_price", 0.0), "minPriceEdit");
    min_volume_ = line(key_or(d, "limits", "min_symbol_volume", 0), "minVolumeEdit");
    max_equity_ = line(key_or(d, "limits", "max_allocated_equity_percent", 50), "maxEquityEdit");
    close_if_tp_ = new QCheckBox("Close if TP pre-entry");
    close_if_tp_->setObjectName("closeIfTpBox");
    close_if_tp_->setChecked(key_or(d, "limits", "close_if_tp_pre_entry", true) == true);
    form->addRow("Min symbol price", min_price_);
    form->addRow("Min symbol tick volume", min_volume_);
    form->addRow("Max allocated equity (%)", max_equity_);
    form->addRow(close_if_tp_);
    return tab;
}

QWidget* SettingsDialog::per_symbol_tab()
{
    auto* tab = new QWidget;
    auto* col = new QVBoxLayout(tab);
    auto* top = new QFormLayout;
    symbol_ = new QComboBox;
    symbol_->setObjectName("overrideSymbolChoice");
    for (const auto& s : symbols_) symbol_->addItem(QString::fromStdString(s));
    on(symbol_, &QComboBox::currentIndexChanged, this, [this](int) { fill_symbol_fields(); });
    top->addRow("Symbol", symbol_);
    col->addLayout(top);

    auto* orders = new QGroupBox("Orders");
    auto* orders_form = new QFormLayout(orders);
    orders_ = line(1, "ordersEdit");
    orders_form->addRow("Trades per order (burst)", orders_);
    col->addWidget(orders);

    auto* stop = new QGroupBox("Stop Loss");
    auto* stop_form = new QFormLayout(stop);
    sl_mode_ = choice({"percent", "pips", "atr"}, "percent", "slModeChoice");
    sl_value_ = line(2.0, "slValueEdit");
    stop_form->addRow("SL mode", sl_mode_);
    stop_form->addRow("SL value (percent/pips/atr)", sl_value_);
    col->addWidget(stop);

    auto* target = new QGroupBox("Take Profit");
    auto* target_form = new QFormLayout(target);
    tp_mode_ = choice({"r", "pips", "percent"}, "r", "tpModeChoice");
    tp_value_ = line(1.0, "tpValueEdit");
    tp_diff_ = line(0.0, "tpDiffEdit");
    tp_scale_ = choice({"linear", "log"}, "linear", "tpScaleChoice");
    target_form->addRow("TP mode", tp_mode_);
    target_form->addRow("TP value (R/pips/percent)", tp_value_);
    target_form->addRow("TP price diff (%)", tp_diff_);
    target_form->addRow("TP price scale", tp_scale_);
    col->addWidget(target);

    auto* preset_row = new QHBoxLayout;
    preset_row->addWidget(new QLabel("Preset"));
    preset_ = new QComboBox;
    preset_->setObjectName("presetChoice");
    for (const auto& p : DESKTOP_PRESETS) preset_->addItem(QString::fromUtf8(p.name.data(), p.name.size()));
    preset_row->addWidget(preset_, 1);
    apply_to_group_ = new QCheckBox("Apply to group");
    apply_to_group_->setObjectName("applyToGroupBox");
    preset_row->addWidget(apply_to_group_);
    auto* apply = new QPushButton("Apply Preset");
    apply->setObjectName("applyPresetButton");
    on(apply, &QPushButton::clicked, this, [this] { apply_preset(); });
    preset_row->addWidget(apply);
    auto* save_override_button = new QPushButton("Save Override");
    save_override_button->setObjectName("saveOverrideButton");
    on(save_override_button, &QPushButton::clicked, this, [this] { save_override(); });
    preset_row->addWidget(save_override_button);
    col->addLayout(preset_row);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* holder = new QWidget;
    holder->setObjectName("overrideList");
    overrides_ = new QVBoxLayout(holder);
    overrides_->setAlignment(Qt::AlignTop);
    scroll->setWidget(holder);
    col->addWidget(scroll, 1);
    fill_symbol_fields();
    rebuild_overrides();
    return tab;
}

// The stop and target fields from the chosen symbol's entries; the orders field stays.
void SettingsDialog::fill_symbol_fields()
{
    const std::string symbol = symbol_->currentText().toStdString();
    if (symbol.empty()) return;
    const json d = doc_->snapshot();
    const json none = json::object();
    const json& tp = entry_or(d, "tp_per_symbol", symbol, none);
    const json& sl = entry_or(d, "sl_per_symbol", symbol, none);
    set_choice(tp_mode_, text_or(tp, "mode", "r"));
    tp_value_->setText(number_field(number_or(tp, "value", number_or(tp, "first_tp_distance_r", 1.0))));
    tp_diff_->setText(number_field(number_or(tp, "price_diff_percent", 0.0)));
    set_choice(tp_scale_, text_or(tp, "price_scale", "linear"));
    set_choice(sl_mode_, text_or(sl, "mode", "percent"));
    sl_value_->setText(number_field(number_or(sl, "value", 2.0)));
}

void SettingsDialog::apply_preset()
{
    const auto& p = DESKTOP_PRESETS.at(static_cast<std::size_t>(std::max(0, preset_->currentIndex())));
    set_choice(sl_mode_, std::string(p.sl_mode));
    sl_value_->setText(number_field(p.sl_value));
    tp_value_->setText(number_field(p.tp_value));
    tp_diff_->setText(number_field(p.tp_diff_percent));
    set_choice(tp_scale_, std::string(p.tp_scale));
    orders_->setText(QString::number(p.orders));
    if (!apply_to_group_->isChecked()) return;
    // The fields were just filled from the preset, so its row is what they hold.
    doc_->update([&](json& doc) { apply_desktop_preset(doc, p, symbols_); });
    save_config_();
    rebuild_overrides();
}

void SettingsDialog::save_override()
{
    const std::string symbol = symbol_->currentText().toStdString();
    if (symbol.empty()) return;
    try {
        const long orders = read_integer(orders_, "Trades per order (burst)");
        if (!valid_burst_size(static_cast<double>(orders)))
            throw std::invalid_argument(fmt::format("Trades per order (burst): {} is not from {} to {}", orders,
                                                    MIN_ORDERS_PER_BURST, MAX_ORDERS_PER_BURST));
        const json tp = {{"mode", tp_mode_->currentText().toStdString()},
                         {"value", read_number(tp_value_, "TP value (R/pips/percent)")},
                         {"price_diff_percent", read_number(tp_diff_, "TP price diff (%)")},
                         {"price_scale", tp_scale_->currentText().toStdString()}};
        const json sl = {{"mode", sl_mode_->currentText().toStdString()},
                         {"value", read_number(sl_value_, "SL value (percent/pips/atr)")}};
        doc_->update([&](json& doc) {
            for (const char* map : {"orders_per_symbol", "tp_per_symbol", "sl_per_symbol"})
                if (!doc[map].is_object()) doc[map] = json::object();
            doc["orders_per_symbol"][symbol] = orders;
            doc["tp_per_symbol"][symbol] = tp;
            doc["sl_per_symbol"][symbol] = sl;
        });
    } catch (const std::invalid_argument& error) {
        // A field that does not read stores nothing, and the user is told which.
        errors_(QString::fromStdString(error.what()));
        return;
    }
    save_config_();
    rebuild_overrides();
}

void SettingsDialog::remove_override(const std::string& symbol)
{
    doc_->update([&](json& doc) {
        for (const char* map : {"orders_per_symbol", "tp_per_symbol", "sl_per_symbol"})
            if (doc.contains(map) && doc[map].is_object()) doc[map].erase(symbol);
    });
    try {
        save_config_();
    } catch (const std::exception&) {
        // The override is gone from the document either way.
    }
    rebuild_overrides();
}

void SettingsDialog::rebuild_overrides()
{
    while (QLayoutItem* item = overrides_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const json d = doc_->snapshot();
    std::set<std::string> names;
    for (const char* map : {"orders_per_symbol", "tp_per_symbol", "sl_per_symbol"})
        if (d.contains(map) && d[map].is_object())
            for (const auto& [name, value] : d[map].items()) names.insert(name);
    if (names.empty()) {
        auto* none = new QLabel("No per-symbol overrides");
        none->setObjectName("overrideRow");
        overrides_->addWidget(none);
        return;
    }
    const json dash = "-";
    const json none = json::object();
    for (const auto& name : names) {
        const json& orders = key_or(d, "orders_per_symbol", name.c_str(), dash);
        const json& tp = entry_or(d, "tp_per_symbol", name, none);
        const json& sl = entry_or(d, "sl_per_symbol", name, none);
        const json tp_value = tp.value("value", tp.value("first_tp_distance_r", dash));
        const QString text = QString("%1: orders=%2 | TP %3:%4 | SL %5:%6")
                                 .arg(QString::fromStdString(name), value_text(orders),
                                      value_text(tp.value("mode", dash)), value_text(tp_value),
                                      value_text(sl.value("mode", dash)), value_text(sl.value("value", dash)));
        auto* row = new QWidget;
        row->setObjectName("overrideRow");
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(text);
        label->setObjectName("overrideText");
        layout->addWidget(label, 1);
        auto* remove = new QPushButton("Remove");
        remove->setObjectName(QString::fromStdString("remove_" + name));
        on(remove, &QPushButton::clicked, this, [this, name] { remove_override(name); });
        layout->addWidget(remove);
        overrides_->addWidget(row);
    }
}

bool SettingsDialog::save()
{
    // Each field is written as soon as it reads, so a bad one stops the save
    // with the fields before it already stored.
    const auto put = [this](const char* section, const char* key, json value) {
        doc_->update([&](json& doc) { doc[section][key] = std::move(value); });
    };
    try {
        put("general", "direction_filter", direction_->currentText().toStdString());
        put("limits", "cooldown_per_symbol_seconds", read_integer(cooldown_, "Cooldown per symbol (seconds)"));
        put("limits", "max_open_trades", read_integer(max_open_, "Max open trades"));
        put("entries", "first_entry_grace_percent", read_number(grace_, "First entry grace (%)"));
        put("entries", "trailing_percent", read_number(trailing_, "Trailing entries (%)"));
        put("stops", "percent", stop_percent_->value() / 2.0);
        put("stops", "timeout_seconds", read_integer(stop_timeout_, "Stop timeout (seconds)"));
        put("stops", "trailing_on_tp", trailing_on_tp_->isChecked());
        put("limits", "min_symbol_price", read_number(min_price_, "Min symbol price"));
        put("limits", "min_symbol_volume", read_integer(min_volume_, "Min symbol tick volume"));
        put("limits", "max_allocated_equity_percent", read_integer(max_equity_, "Max allocated equity (%)"));
        put("limits", "close_if_tp_pre_entry", close_if_tp_->isChecked());
    } catch (const std::invalid_argument& error) {
        errors_(QString::fromStdString(error.what()));
        return false;
    }
    save_config_();
    return true;
}

}  // namespace velmora::console
