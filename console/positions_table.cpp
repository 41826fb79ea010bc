#include "console/positions_table.h"

#include <QHeaderView>
#include <QLabel>

#include <fmt/format.h>

#include "console/account_figures.h"
#include "console/console_style.h"
#include "console/slot_guard.h"
#include "engine/local_time.h"
#include "engine/log_file.h"

namespace velmora::console {
namespace {

constexpr int TICKET_ROLE = Qt::UserRole + 1;
constexpr int SORT_ROLE = Qt::UserRole + 2;

const QStringList HEADINGS = {"Select", "Symbol", "Lot Size", "Order Type", "Execution Price", "Profit/Loss"};

// Sorts numbers as numbers: a cell with a sort key compares by it, others by text.
class SortableItem final : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& other) const override
    {
        const QVariant mine = data(SORT_ROLE);
        const QVariant theirs = other.data(SORT_ROLE);
        if (mine.isValid() && theirs.isValid()) return mine.toDouble() < theirs.toDouble();
        return text() < other.text();
    }
};

QString mark_text(bool marked) { return marked ? QStringLiteral("☑") : QStringLiteral("☐"); }

}  // namespace

PositionsTable::PositionsTable(QLabel* winning_counter, QLabel* losing_counter, QWidget* parent)
    : QTableWidget(0, static_cast<int>(HEADINGS.size()), parent),
      winning_counter_(winning_counter),
      losing_counter_(losing_counter)
{
    setObjectName("positionsTable");
    setHorizontalHeaderLabels(HEADINGS);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setSectionsClickable(true);
    on(this, &QTableWidget::cellClicked, this, [this](int row, int column) { cell_clicked(row, column); });
    on(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { heading_clicked(column); });
}

void PositionsTable::show_positions(const std::vector<mt5::TradePosition>& positions, const std::string& currency)
{
    // Marks of positions that closed meanwhile are dropped with them.
    std::map<mt5::Ticket, bool> kept;
    for (const auto& p : positions)
        if (const auto it = selected_for_close_.find(p.ticket); it != selected_for_close_.end()) kept.insert(*it);
    selected_for_close_ = std::move(kept);

    setSortingEnabled(false);
    setRowCount(static_cast<int>(positions.size()));
    int row = 0;
    for (const auto& p : positions) {
        const bool buy = p.type == mt5::POSITION_TYPE_BUY;
        const std::string opened = format_local(from_epoch_seconds(p.time), "%d-%m-%Y | %H:%M:%S");
        const QString cells[] = {
            mark_text(is_marked(p.ticket)),
            QString::fromStdString(fmt::format("✅{} | {}", p.symbol, opened)),
            QString::fromStdString(fmt::format("{:.2f}", p.volume)),
            buy ? QStringLiteral("BUY") : QStringLiteral("SELL"),
            QString::fromStdString(fmt::format("{:.5f}", p.price_open)),
            QString::fromStdString(signed_amount(p.profit, currency)),
        };
        const double keys[] = {0, 0, p.volume, 0, p.price_open, p.profit};
        const QColor background(p.profit >= 0 ? PROFIT_ROW_BG : LOSS_ROW_BG);
        for (int column = 0; column < columnCount(); ++column) {
            auto* item = new SortableItem(cells[column]);
            item->setData(TICKET_ROLE, QVariant::fromValue<qlonglong>(p.ticket));
            if (column == 2 || column == 4 || column == 5) item->setData(SORT_ROLE, keys[column]);
            item->setBackground(background);
            item->setForeground(Qt::white);
            item->setTextAlignment(Qt::AlignCenter);
            setItem(row, column, item);
        }
        ++row;
    }
    if (sort_column_ >= 0) sortItems(sort_column_, sort_order_);

    const PositionCounts counts = count_positions(positions);
    winning_counter_->setText(QString::number(counts.winning));
    losing_counter_->setText(QString::number(counts.losing));
}

std::vector<mt5::Ticket> PositionsTable::marked() const
{
    std::vector<mt5::Ticket> tickets;
    for (const auto& [ticket, on] : selected_for_close_)
        if (on) tickets.push_back(ticket);
    return tickets;
}

void PositionsTable::clear_marks()
{
    selected_for_close_.clear();
    for (int row = 0; row < rowCount(); ++row)
        if (auto* cell = item(row, 0)) cell->setText(mark_text(false));
}

bool PositionsTable::is_marked(mt5::Ticket ticket) const
{
    const auto it = selected_for_close_.find(ticket);
    return it != selected_for_close_.end() && it->second;
}

void PositionsTable::cell_clicked(int row, int column)
{
    if (column != 0) return;
    QTableWidgetItem* cell = item(row, 0);
    if (!cell) return;
    const auto ticket = static_cast<mt5::Ticket>(cell->data(TICKET_ROLE).toLongLong());
    const bool marked = !is_marked(ticket);
    selected_for_close_[ticket] = marked;
    cell->setText(mark_text(marked));
    log_info(fmt::format("Toggled selection for ticket {}: {}", ticket, marked ? "selected" : "deselected"));
}

// The first click on a heading sorts ascending, a second click on the same one reverses.
void PositionsTable::heading_clicked(int column)
{
    sort_order_ = column == sort_column_ && sort_order_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                             : Qt::AscendingOrder;
    sort_column_ = column;
    sortItems(sort_column_, sort_order_);
}

}  // namespace velmora::console
