// The console's colours and font, shared by the main window and its dialogs.
#pragma once

#include <QString>

namespace velmora::console {

inline constexpr const char* WINDOW_BG = "#2c3e50";
inline constexpr const char* SIDEBAR_BG = "#283593";
inline constexpr const char* TEXT_COLOUR = "#ecf0f1";
inline constexpr const char* BUTTON_BG = "#3498db";
inline constexpr const char* START_COLOUR = "#2ecc71";
inline constexpr const char* STOP_COLOUR = "#e74c3c";
inline constexpr const char* CHART_BG = "#34495e";
inline constexpr const char* ENTRY_BG = "#34495e";
inline constexpr const char* FONT_FAMILY = "Segoe UI";

inline constexpr const char* PROFIT_ROW_BG = "#0000FF";
inline constexpr const char* LOSS_ROW_BG = "#B22222";
inline constexpr const char* LOG_ERROR = "#e74c3c";
inline constexpr const char* LOG_WARNING = "#f39c12";
inline constexpr const char* LOG_INFO = "#3498db";

inline constexpr int REFRESH_INTERVAL_MS = 1000;
// The log pane keeps the feed's newest lines, this many at most.
inline constexpr int LOG_PANE_LINES = 5000;
inline constexpr int WARM_UP_SECONDS = 15;

// The console's style sheet for a surface of `background`: its text, buttons
// and entry fields keep the console's own colours on any surface, as a bare
// background rule would paint them over.
QString surface_style(const char* background);

}  // namespace velmora::console
