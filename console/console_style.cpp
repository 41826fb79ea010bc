#include "console/console_style.h"

namespace velmora::console {

QString surface_style(const char* background)
{
    return QString(
               "QWidget { background: %1; color: %2; font-family: '%3'; }"
               "QPushButton { background: %4; color: %2; padding: 4px 8px; border: none; }"
               "QLineEdit, QComboBox, QTextEdit { background: %5; color: %2; }"
               "QProgressBar::chunk { background: yellow; }")
        .arg(background, TEXT_COLOUR, FONT_FAMILY, BUTTON_BG, ENTRY_BG);
}

}  // namespace velmora::console
