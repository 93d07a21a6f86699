/*
 * Builds the dashboard preset screens around one view each: a constructor creates the view as the
 * screen's child, passes it through hold for background and layout, and keeps the pointer that the
 * header's inline methods forward to.
 */
#include "ui/presets/preset_screens.h"

#include <QVBoxLayout>

#include "cloud/vantor_records.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// Called from member initialisers, after the Screen base is built, so the screen can already take
// a layout. Returning the view's own type lets view_ be set in the same expression.
template <typename View>
View* hold(Screen& screen, View* view) {
    fill_background(screen, to_qcolor(ColorScheme::get_dark_background()));
    auto* layout = new QVBoxLayout(&screen);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(view);
    return view;
}

}  // namespace

PresetBrowserScreen::PresetBrowserScreen(PresetManager* presets, std::shared_ptr<VantorAPI> vantor,
                                         QWidget* parent)
    : Screen(parent),
      view_(hold(*this, new PresetBrowserView(VantorPreset::MAPPING_TYPE_DRAVIK_DASH,
                                              std::move(vantor), presets, this))) {}

PresetSaveScreen::PresetSaveScreen(std::shared_ptr<VantorAPI> vantor, nlohmann::json preset_data,
                                   QWidget* parent)
    : Screen(parent),
      view_(
          hold(*this, new PresetSaveView(VantorPreset::MAPPING_TYPE_DRAVIK_DASH, std::move(vantor),
                                         std::move(preset_data), QImage(), this))) {}

PresetManageScreen::PresetManageScreen(std::shared_ptr<VantorAPI> vantor, QWidget* parent)
    : Screen(parent),
      view_(hold(*this, new PresetManageView(VantorPreset::MAPPING_TYPE_DRAVIK_DASH,
                                             std::move(vantor), this))) {}

}  // namespace dravik::ui
