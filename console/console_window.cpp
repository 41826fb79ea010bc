#include "console/console_window.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "bot/journal/saved_state.h"
#include "bot/runner_thread.h"
#include "bot/scan/scan_stage.h"
#include "console/console_style.h"
#include "console/credential_store.h"
#include "console/slot_guard.h"
#include "engine/candles.h"
#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/log_file.h"
#include "engine/settings_document.h"
#include "engine/mt5.h"
#include "signals/dynamic_sr.h"

namespace velmora::console {

ConsoleWindow::ConsoleWindow(QWidget* parent) : QMainWindow(parent)
{
    box_sink_ = [this](BoxKind kind, const QString& title, const QString& text) {
        if (kind == BoxKind::Information) QMessageBox::information(this, title, text);
        else if (kind == BoxKind::Warning) QMessageBox::warning(this, title, text);
        else QMessageBox::critical(this, title, text);
    };
    engine().app.set(host_handle());
    feed_link_->window = this;
    engine().recent_logs.set_listener([link = feed_link_](const std::string& line) {
        std::lock_guard lock(link->mutex);
        if (link->window) link->window->show_in_log_pane(line);
    });
    setWindowTitle("Tesmaro FX Bot");
    resize(1200, 700);
    load_state();
    setStyleSheet(surface_style(WINDOW_BG));
    advanced_settings = std::make_shared<SettingsDocument>(desktop_default_settings());

    periodic_timer_ = new QTimer(this);
    periodic_timer_->setObjectName("periodicTimer");
    periodic_timer_->setInterval(REFRESH_INTERVAL_MS);
    on(periodic_timer_, &QTimer::timeout, this, [this] { periodic_update(); });
    account_timer_ = new QTimer(this);
    account_timer_->setObjectName("accountTimer");
    account_timer_->setInterval(REFRESH_INTERVAL_MS);
    on(account_timer_, &QTimer::timeout, this, [this] { refresh_account(); });
    show_login_pane();
}

ConsoleWindow::~ConsoleWindow()
{
    Engine& e = engine();
    {
        std::lock_guard lock(feed_link_->mutex);
        feed_link_->window = nullptr;
    }
    e.recent_logs.set_listener(nullptr);
    e.running = false;
    join_bot_thread();
    // The protective-stop tasks the orders left read the host; they finish
    // before the host goes, and the engine forgets it.
    e.tasks.wait_until_idle();
    e.app.with([this](std::shared_ptr<BotHost>& host) {
        if (host.get() == static_cast<BotHost*>(this)) host.reset();
    });
}

std::shared_ptr<BotHost> ConsoleWindow::host_handle()
{
    return std::shared_ptr<BotHost>(std::shared_ptr<void>(), static_cast<BotHost*>(this));
}

void ConsoleWindow::post(std::function<void()> work)
{
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(work));
    // Dropped with the window if it is gone by then (its threads are joined
    // first). Queued under the lock that drain_posted takes, so that the
    // queued call's allocation here is ordered before its release on the
    // window's thread for tools that cannot see Qt's own locks.
    QMetaObject::invokeMethod(this, "drain_posted", Qt::QueuedConnection);
}

void ConsoleWindow::drain_posted()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(posted_mutex_);
        batch.swap(posted_);
    }
    for (auto& work : batch) guarded(std::move(work))();
}

void ConsoleWindow::box(BoxKind kind, const QString& title, const QString& text) { box_sink_(kind, title, text); }

LotValue ConsoleWindow::lot_entry() const { return lot_text_.get(); }

std::optional<bool> ConsoleWindow::auto_manage() const { return auto_manage_on_.load(); }

void ConsoleWindow::update_account_info()
{
    // A request refreshes once; the account timer is the only repeating
    // refresh. Requests made while one is still waiting join it.
    if (refresh_pending_.exchange(true)) return;
    post([this] {
        refresh_pending_ = false;
        refresh_account();
    });
}

void ConsoleWindow::set_status(const std::string& text)
{
    // The label shows the newest text; texts set while one waits replace it.
    status_.set(text);
    if (status_pending_.exchange(true)) return;
    post([this] {
        status_pending_ = false;
        show_status(status_text());
    });
}

QString ConsoleWindow::status_text() const { return QString::fromStdString(status_.get()); }

void ConsoleWindow::show_status(const QString& text)
{
    if (!status_label_) return;
    status_label_->setText(text);
    const char* colour = text == "Idle" ? "red" : text.contains("Scanning") ? "yellow" : "white";
    status_label_->setStyleSheet(QString("color: %1;").arg(colour));
}

void ConsoleWindow::show_in_log_pane(const std::string& line)
{
    // Called with the feed link held.
    const bool first = feed_link_->waiting.empty();
    feed_link_->waiting.push_back(line);
    if (feed_link_->waiting.size() > static_cast<std::size_t>(LOG_PANE_LINES)) feed_link_->waiting.pop_front();
    if (first) post([this] { show_waiting_feed_lines(); });
}

void ConsoleWindow::show_waiting_feed_lines()
{
    std::deque<std::string> lines;
    {
        std::lock_guard lock(feed_link_->mutex);
        lines.swap(feed_link_->waiting);
    }
    if (!log_pane_ || lines.empty()) return;
    // One edit block: the document lays itself out once, at its end.
    QTextCursor batch(log_pane_->document());
    batch.beginEditBlock();
    for (const std::string& line : lines) {
        const std::string tag = event_tag(line);
        const char* colour = tag == "error" ? LOG_ERROR : tag == "warning" ? LOG_WARNING : LOG_INFO;
        log_pane_->append(
            QString("<span style=\"color:%1\">%2</span>").arg(colour, QString::fromStdString(line).toHtmlEscaped()));
    }
    batch.endEditBlock();
}

void ConsoleWindow::show_login_pane()
{
    is_logged_in_ = false;
    account_timer_->stop();
    delete main_pane_;
    // The main pane's widgets went with it.
    account_label_ = overall_value_ = today_value_ = yesterday_value_ = month_value_ = nullptr;
    status_label_ = progress_text_ = trades_label_ = win_rate_label_ = avg_profit_label_ = nullptr;
    progress_bar_ = nullptr;
    strategy_box_ = log_pane_ = nullptr;
    symbol_list_ = nullptr;
    lot_edit_ = nullptr;
    drawdown_choice_ = trades_choice_ = chart_choice_ = nullptr;
    auto_manage_box_ = nullptr;
    chart_ = nullptr;
    positions_ = nullptr;
    symbol_boxes_.clear();

    auto* outer = new QWidget;
    auto* centre = new QVBoxLayout(outer);
    auto* panel = new QWidget;
    panel->setObjectName("loginPane");
    panel->setFixedSize(350, 380);
    panel->setStyleSheet(surface_style(SIDEBAR_BG));
    auto* form = new QVBoxLayout(panel);
    auto* title = new QLabel("TESMARO FX BOT");
    QFont title_font(FONT_FAMILY, 16);
    title_font.setBold(true);
    title->setFont(title_font);
    title->setAlignment(Qt::AlignCenter);
    form->addWidget(title);
    auto* fields = new QFormLayout;
    login_edit_ = new QLineEdit;
    login_edit_->setObjectName("loginEdit");
    server_edit_ = new QLineEdit;
    server_edit_->setObjectName("serverEdit");
    password_edit_ = new QLineEdit;
    password_edit_->setObjectName("passwordEdit");
    password_edit_->setEchoMode(QLineEdit::Password);
    fields->addRow("Login:", login_edit_);
    fields->addRow("Server:", server_edit_);
    fields->addRow("Password:", password_edit_);
    form->addLayout(fields);
    auto* connect_button = new QPushButton("Connect");
    connect_button->setObjectName("connectButton");
    on(connect_button, &QPushButton::clicked, this, [this] { connect_account(); });
    form->addWidget(connect_button);
    centre->addWidget(panel, 0, Qt::AlignCenter);
    // Enter anywhere on the pane connects.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), outer);
        on(enter, &QShortcut::activated, this, [this] { connect_account(); });
    }
    login_pane_ = outer;
    setCentralWidget(outer);
}

void ConsoleWindow::connect_account()
{
    if (!login_pane_) return;
    try {
        bool ok = false;
        const qlonglong login = login_edit_->text().trimmed().toLongLong(&ok);
        if (!ok) throw std::invalid_argument(fmt::format("invalid literal for int() with base 10: '{}'",
                                                         login_edit_->text().toStdString()));
        const std::string server = server_edit_->text().toStdString();
        const std::string password = password_edit_->text().toStdString();
        if (!mt5::initialize(login, server, password)) {
            const auto error = mt5::last_error();
            box(BoxKind::Error, "Error",
                QString::fromStdString(fmt::format("({}, '{}')", error.code, error.text)));
            return;
        }
        main_login = login;
        main_server = server;
        main_password = password;
        build_main_pane();
    } catch (const std::exception& error) {
        box(BoxKind::Error, "Error", QString::fromStdString(fmt::format("Connection failed: {}", error.what())));
    }
}

void ConsoleWindow::start_bot()
{
    Engine& e = engine();
    if (e.running || !is_logged_in_) return;
    std::vector<std::string> selected;
    for (std::size_t i = 0; i < symbol_boxes_.size(); ++i)
        if (symbol_boxes_[i]->isChecked()) selected.push_back(symbols_[i]);
    if (selected.empty()) {
        box(BoxKind::Warning, "Warning", "No symbols selected");
        return;
    }
    StartParameters start;
    start.symbols = selected;
    start.drawdown_limit = drawdown_choice_->currentText().toStdString();
    start.trades_per_order = trades_choice_->currentText().toInt();
    RunnerHooks hooks;
    hooks.before = [this, selected] { return warm_up(selected); };
    // A runner that ended after a stop finishes its last cycle before the next starts.
    join_bot_thread();
    set_status("Initializing Scan...");
    runner_.start(host_handle(), start, scan_runner_stages(), hooks);
}

// On the runner's thread, before the runner: the warm-up fills the candle and
// level caches of the selected symbols while the progress bar climbs.
bool ConsoleWindow::warm_up(const std::vector<std::string>& symbols)
{
    Engine& e = engine();
    const TimePoint started = now();
    for (;;) {
        const double elapsed = std::chrono::duration<double>(now() - started).count();
        if (elapsed >= WARM_UP_SECONDS || !e.running) break;
        const int percent = static_cast<int>(elapsed / WARM_UP_SECONDS * 100);
        post([this, percent] { show_progress(percent); });
        for (const auto& symbol : symbols) {
            for (auto tf : {mt5::TIMEFRAME_M15, mt5::TIMEFRAME_H1})
                if (const auto bars = get_candles(symbol, tf, 100)) detect_dynamic_sr(*bars);
        }
        sleep_for(std::chrono::seconds(1));
    }
    if (!e.running) return false;
    post([this] { show_progress(100); });
    set_status("Scan Complete. Starting Trades.");
    return true;
}

void ConsoleWindow::show_progress(int percent)
{
    if (!progress_bar_) return;
    progress_bar_->setValue(percent);
    progress_text_->setText(QString("%1%").arg(percent));
}

void ConsoleWindow::stop_bot()
{
    engine().running = false;
    set_status("Idle");
}

void ConsoleWindow::join_bot_thread() { runner_.join(); }

void ConsoleWindow::logout()
{
    stop_bot();
    join_bot_thread();
    mt5::shutdown();
    show_login_pane();
}

void ConsoleWindow::shut_down()
{
    if (shut_down_) return;
    shut_down_ = true;
    stop_bot();
    join_bot_thread();
    mt5::shutdown();
    save_state();
}

void ConsoleWindow::closeEvent(QCloseEvent* event)
{
    guarded([this] { shut_down(); })();
    event->accept();
}

}  // namespace velmora::console
