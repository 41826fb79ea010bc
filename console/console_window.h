// The desktop console's window. It is at once the runner's host: it owns the
// lot field, the auto-manage switch, the copy accounts, the main account and
// the advanced settings, and shows the status line and the event lines. The
// runner calls the host from its own thread; every such call is posted to the
// window's thread, so widgets are only ever touched there. The log pane reads
// the engine's event feed from the window's thread, so it shows every line of
// it (the runner's, the orders', the journal's) and needs no call of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "bot/runner_thread.h"
#include "engine/bot_host.h"
#include "engine/guarded.h"
#include "execution/side.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTextEdit;
class QTimer;
class QVBoxLayout;

namespace velmora::console {

class CredentialStore;
class PositionsTable;
class PriceChart;

enum class BoxKind { Information, Warning, Error };
// Shows a message box; tests put a recorder in its place.
using BoxSink = std::function<void(BoxKind kind, const QString& title, const QString& text)>;

class ConsoleWindow final : public QMainWindow, public BotHost {
    Q_OBJECT

public:
    explicit ConsoleWindow(QWidget* parent = nullptr);
    ~ConsoleWindow() override;

    // A handle for engine().app and the runner; it does not own the window.
    std::shared_ptr<BotHost> host_handle();
    void set_box_sink(BoxSink sink) { box_sink_ = std::move(sink); }

    // BotHost, callable from any thread.
    LotValue lot_entry() const override;
    std::optional<bool> auto_manage() const override;
    void update_account_info() override;
    void set_status(const std::string& text) override;

    // The operations of the window's controls; window thread only.
    void connect_account();
    void logout();
    void refresh_symbols();
    void start_bot();
    void stop_bot();
    void manual_order(Side side);
    void close_selected();
    void close_profitable();
    void close_losing();
    void periodic_update();
    void refresh_account();
    void rebuild_positions();
    void refresh_chart();
    // Appends the event feed's lines that the log pane has not shown yet,
    // every feed line whoever wrote it; the feed timer calls it.
    // Stops the bot, shuts the terminal connection down and saves the state.
    void shut_down();

    // The windows it opens, and the configuration file.
    void open_advanced_settings();
    void open_copy_trading();
    void open_backtest();
    void open_history();
    // Writes bot_config.json; false (after telling the user) when it failed.
    bool save_config(bool tell_success = true);
    void load_config();

    bool is_logged_in() const { return is_logged_in_; }
    bool runner_alive() const { return runner_.alive(); }
    // Account refreshes done so far (timer ticks and requests alike).
    int account_refreshes() const { return account_refreshes_; }
    QString status_text() const;
    // Waits for the bot thread after a stop; window thread only.
    void join_bot_thread();

    // Symbols of the check boxes and the chart choice, for the dialogs.
    std::vector<std::string> available_symbols() const { return symbols_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    // Runs the work posted from other threads, on the window's thread.
    void drain_posted();

private:
    void show_login_pane();
    void build_main_pane();
    QWidget* build_top_bar();
    QWidget* build_performance_row();
    QWidget* build_sidebar();
    QWidget* build_right_side();
    QWidget* build_exchange_panel();
    void fill_symbol_boxes(const std::vector<std::string>& checked);
    void show_status(const QString& text);
    void show_progress(int percent);
    void refresh_performance();
    void close_where(bool profitable);
    // False when the bot was stopped during it.
    bool warm_up(const std::vector<std::string>& symbols);
    // Every line of the event feed goes to the log pane, from any thread: the
    // lines wait in the feed link and the window's thread takes them in one go,
    // so a fast feed costs the pane one layout per batch, not one per line.
    void show_in_log_pane(const std::string& line);
    void show_waiting_feed_lines();
    void post(std::function<void()> work);
    CredentialStore& credential_store();
    void box(BoxKind kind, const QString& title, const QString& text);

    // Work handed over by other threads: the queue's lock orders it for every
    // reader, and a queued call (carrying nothing) wakes the window's thread.
    std::mutex posted_mutex_;
    std::deque<std::function<void()>> posted_;
    BoxSink box_sink_;
    std::unique_ptr<CredentialStore> credentials_;  // made at its first use
    bool is_logged_in_ = false;
    bool shut_down_ = false;
    int account_refreshes_ = 0;
    std::vector<std::string> symbols_;
    std::vector<QCheckBox*> symbol_boxes_;

    // Read by the runner's thread; the window thread keeps them current.
    Guarded<std::string> lot_text_{std::string("0.01")};
    std::atomic<bool> auto_manage_on_{false};
    Guarded<std::string> status_{std::string("Idle")};
    std::atomic<bool> refresh_pending_{false};
    std::atomic<bool> status_pending_{false};

    // One timer each, made once and never again.
    QTimer* periodic_timer_ = nullptr;
    QTimer* account_timer_ = nullptr;
    RunnerThread runner_;
    // The event feed's way to the window: cleared, under its lock, before the window goes.
    struct FeedLink {
        std::mutex mutex;
        ConsoleWindow* window = nullptr;
        std::deque<std::string> waiting;  // the newest lines not yet in the pane, at most the pane's length
    };
    std::shared_ptr<FeedLink> feed_link_ = std::make_shared<FeedLink>();

    // Widgets of the pane on show; null while the other pane is shown.
    QPointer<QWidget> login_pane_;
    QPointer<QWidget> main_pane_;
    QLineEdit* login_edit_ = nullptr;
    QLineEdit* server_edit_ = nullptr;
    QLineEdit* password_edit_ = nullptr;
    QLabel* account_label_ = nullptr;
    QLabel* overall_value_ = nullptr;
    QLabel* today_value_ = nullptr;
    QLabel* yesterday_value_ = nullptr;
    QLabel* month_value_ = nullptr;
    QLabel* status_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* progress_text_ = nullptr;
    QLabel* trades_label_ = nullptr;
    QLabel* win_rate_label_ = nullptr;
    QLabel* avg_profit_label_ = nullptr;
    QTextEdit* strategy_box_ = nullptr;
    QVBoxLayout* symbol_list_ = nullptr;
    QLineEdit* lot_edit_ = nullptr;
    QComboBox* drawdown_choice_ = nullptr;
    QComboBox* trades_choice_ = nullptr;
    QComboBox* chart_choice_ = nullptr;
    QCheckBox* auto_manage_box_ = nullptr;
    PriceChart* chart_ = nullptr;
    PositionsTable* positions_ = nullptr;
    QTextEdit* log_pane_ = nullptr;
};

}  // namespace velmora::console
