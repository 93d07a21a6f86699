#pragma once
// The preset screens of the screen table, for dashboard presets: "presets"
// (the browser), "preset-save" and "preset-manage". Each follows the
// controller's cloud client through AppView::set_vantor.
#include <functional>

#include "ui/foundation/screen.h"
#include "ui/presets/preset_views.h"

namespace dravik::ui {

class PresetBrowserScreen : public Screen {
    Q_OBJECT
  public:
    PresetBrowserScreen(PresetManager* presets, std::shared_ptr<VantorAPI> vantor,
                        QWidget* parent = nullptr);
    void set_vantor(const std::shared_ptr<VantorAPI>& vantor) override {
        view_->set_vantor(vantor);
    }
    // The library loads in the background: "System" shows what it holds when the screen shows.
    void enter() override { view_->show_system_presets(); }
    PresetBrowserView* view() const { return view_; }

  private:
    PresetBrowserView* view_;
};

class PresetSaveScreen : public Screen {
    Q_OBJECT
  public:
    PresetSaveScreen(std::shared_ptr<VantorAPI> vantor, nlohmann::json preset_data,
                     QWidget* parent = nullptr);
    void set_vantor(const std::shared_ptr<VantorAPI>& vantor) override {
        view_->set_vantor(vantor);
    }
    // What "SAVE" sends: the preset content and a picture of it.
    void set_preset(nlohmann::json preset_data, QImage preview) {
        view_->set_preset(std::move(preset_data), std::move(preview));
    }
    PresetSaveView* view() const { return view_; }

  private:
    PresetSaveView* view_;
};

class PresetManageScreen : public Screen {
    Q_OBJECT
  public:
    PresetManageScreen(std::shared_ptr<VantorAPI> vantor, QWidget* parent = nullptr);
    void set_vantor(const std::shared_ptr<VantorAPI>& vantor) override {
        view_->set_vantor(vantor);
    }
    PresetManageView* view() const { return view_; }

  private:
    PresetManageView* view_;
};

}  // namespace dravik::ui
