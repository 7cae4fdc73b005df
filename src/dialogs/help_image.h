#pragma once
// The help-picture window: one illustration of what the user is asked to do in Photoshop,
// opened from a selection dialog. At most one exists at a time. Window thread only.

#include <QSize>
#include <QString>
#include <QWidget>
#include <filesystem>

namespace vireola::dialogs {

// Fits a picture into 330 x 330 keeping its aspect ratio, never enlarging it.
QSize help_display_size(QSize picture);

// Opens the window over `parent` (which owns it), closing the previous one. A picture that
// cannot be read leaves the titled window empty and writes the warning record
// "help image failed: " + the reason; no error reaches the caller.
void _show_help_image(QWidget* parent, const std::filesystem::path& img_path,
                      const QString& title = "Help");

// The help window opened last, or nullptr once it is gone.
QWidget* help_window();

}  // namespace vireola::dialogs
