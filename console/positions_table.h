// The positions table: one row per open position keyed by its ticket, a close
// mark in the first column, rows coloured by profit, and the two counters
// beside the header buttons. Clicking a heading sorts by that column.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QTableWidget>

#include "execution/terminal_types.h"

class QLabel;

namespace velmora::console {

class PositionsTable final : public QTableWidget {
public:
    PositionsTable(QLabel* winning_counter, QLabel* losing_counter, QWidget* parent = nullptr);

    // Rebuilds every row from `positions`; marks of tickets still open stay.
    void show_positions(const std::vector<mt5::TradePosition>& positions, const std::string& currency);

    // Marked tickets, in ticket order.
    std::vector<mt5::Ticket> marked() const;
    void clear_marks();
    bool is_marked(mt5::Ticket ticket) const;

private:
    void cell_clicked(int row, int column);
    void heading_clicked(int column);

    QLabel* winning_counter_;
    QLabel* losing_counter_;
    std::map<mt5::Ticket, bool> selected_for_close_;
    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

}  // namespace velmora::console
