// The console's smaller windows: the copy-trading accounts with their add
// dialog, the backtest window and the order history.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "engine/bot_host.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace velmora::console {

enum class BoxKind;
using ErrorSink = std::function<void(const QString& title, const QString& text)>;

// Edits `accounts` in place; changes reach the file with the next save.
// `editable` says whether the list may change now: the runner reads it while
// the bot runs, so it stays as it is until the bot has stopped.
class CopyTradingWindow final : public QDialog {
public:
    CopyTradingWindow(std::vector<CopyAccount>& accounts, ErrorSink errors, std::function<bool()> editable,
                      QWidget* parent = nullptr);
    // Opens the add dialog and runs it modally, or hands it to `add_dialog_ready`.
    void add_account();
    void remove_selected();
    // When set, called with the built add dialog instead of running it.
    std::function<void(QDialog&)> add_dialog_ready;

private:
    void rebuild();
    bool may_edit();

    std::vector<CopyAccount>& accounts_;
    ErrorSink errors_;
    std::function<bool()> editable_;
    QListWidget* list_ = nullptr;
};

// Checks the add dialog's fields: the account, or the reason it is refused.
struct CopyAccountInput {
    std::optional<CopyAccount> account;
    std::string error;
};
CopyAccountInput read_copy_account(const QString& login, const QString& server, const QString& password);

class BacktestWindow final : public QDialog {
public:
    BacktestWindow(std::vector<std::string> symbols, QWidget* parent = nullptr);
    void run_backtest();

private:
    QComboBox* symbol_ = nullptr;
    QComboBox* strategy_ = nullptr;
    QLineEdit* lot_ = nullptr;
    QLineEdit* risk_pips_ = nullptr;
    QLineEdit* ratio_ = nullptr;
    QLabel* result_ = nullptr;
};

// The recent closing deals, newest first; built once.
class HistoryWindow final : public QDialog {
public:
    explicit HistoryWindow(QWidget* parent = nullptr);
};

}  // namespace velmora::console
