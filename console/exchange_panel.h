// The sidebar's exchange panel: connect with a key and secret, the free USDT
// balance refreshed every two seconds, manual buys and sells, and a simple
// auto-trading loop of its own (at most one at a time) on its own thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace velmora::console {

class ExchangePanel final : public QGroupBox {
public:
    using ErrorSink = std::function<void(const QString& text)>;
    using StatusSink = std::function<void(const std::string& text)>;

    ExchangePanel(ErrorSink errors, StatusSink main_status, QWidget* parent = nullptr);
    ~ExchangePanel() override;  // stops the loop and waits for it

    void connect_exchange();
    void refresh_balance();
    // A start or an order whose quantity field holds a negative, zero or
    // unreadable quantity is refused with an error box and sends nothing.
    void start_loop();
    void stop_loop();
    void manual_order(bool buy);
    bool loop_alive() const { return loop_.joinable(); }

private:
    // False when a failure ended it, true when the running flag was cleared.
    bool run_loop();
    std::optional<double> field_quantity();
    void keep_quantity(const QString& text);

    ErrorSink errors_;
    StatusSink main_status_;
    QCheckBox* enabled_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QCheckBox* testnet_ = nullptr;
    QLineEdit* symbols_ = nullptr;
    QLineEdit* quantity_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* balance_ = nullptr;
    QTimer* balance_timer_ = nullptr;

    // Written by the window thread, read by the loop.
    std::atomic<bool> binance_running_{false};
    std::atomic<bool> binance_auto_trade_{false};
    std::atomic<double> quantity_value_{0.001};
    std::mutex loop_mutex_;  // the running flag's last check against a new start
    bool loop_finished_ = true;
    std::thread loop_;
};

}  // namespace velmora::console
