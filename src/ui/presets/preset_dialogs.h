#pragma once
// The preset screens' windows: a cloud preset's detail ("CANCEL", "SELECT"),
// "Rate it" with its report, and the editor of a preset's name, notes,
// private flag and preview ("Save" and "Edit").
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/vantor_records.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace dravik {
class UserPrefs;
class VantorAPI;
}  // namespace dravik

namespace dravik::ui {

class Popup;

// Loads the preset and its author, shows them; SELECT hands on the loaded preset.
Popup* show_preset_detail(QWidget* anchor, std::shared_ptr<VantorAPI> vantor,
                          const VantorRecord& preset,
                          std::function<void(const VantorRecord&)> on_select,
                          std::function<void(const VantorRecord&)> on_rate);

// "Rate it": RATE sends 1 to 5 stars, REPORT (after its question) a 0 with the report flag.
Popup* show_rate_dialog(QWidget* anchor, std::shared_ptr<VantorAPI> vantor,
                        const std::string& preset_id, std::function<void()> on_rated);

// The editor's fields, filled from a preset or empty for a new one.
struct PresetFields {
    std::string name, notes;
    bool is_private = false;
};

class PresetEditor;
// The preview sent with a save: 350 wide, JPEG quality 70, Base64; empty for no picture.
std::string encode_preview(const QImage& picture);

struct PresetEditorButtons {
    std::function<void(const PresetFields&, const QImage& preview)> on_save;
    std::function<void()> on_delete;  // shows DELETE when set
};
// "Save" (title) with CANCEL, [DELETE,] SAVE. A blank name is refused with "Name is required".
// CHANGE replaces the preview with a picture file, chosen in the folder of the
// preference preset_file_dir (which then names the chosen folder).
Popup* show_preset_editor(QWidget* anchor, const QString& title, const PresetFields& fields,
                          const QImage& preview, PresetEditorButtons buttons,
                          UserPrefs* prefs = nullptr);

}  // namespace dravik::ui
