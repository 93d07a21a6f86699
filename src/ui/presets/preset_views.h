#pragma once
// The preset screens of one preset type: the browser (System, Yours,
// Shared), the save view (Create New, Replace Existing) and the manager. The
// cloud tabs follow the logged-in client; without one they show the log-in
// button.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cloud/vantor_records.h"
#include "ui/foundation/popup.h"
#include "ui/presets/preset_dialogs.h"

class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace dravik {
class PresetManager;
class UserPrefs;
class VantorAPI;
}  // namespace dravik

namespace dravik::ui {

class CloudPresetList;

class PresetBrowserView : public QWidget {
    Q_OBJECT
  public:
    PresetBrowserView(std::string mapping_type, std::shared_ptr<VantorAPI> vantor,
                      PresetManager* preset_manager, QWidget* parent = nullptr);
    void set_vantor(std::shared_ptr<VantorAPI> vantor);
    // Rebuilds the "System" list from the library.
    void show_system_presets();

  protected:
    // A library that loaded or changed while the view was hidden shows when it is next shown.
    void showEvent(QShowEvent* event) override;

  public:
    std::function<void(std::int64_t)> on_system_preset_selected;
    std::function<void(const VantorRecord&)> on_shared_preset_selected;
    std::function<void()> on_login_request;

    QTabWidget* tabs() const { return tabs_; }
    CloudPresetList* yours() const { return yours_; }
    CloudPresetList* shared() const { return shared_; }
    QPushButton* update_button() const { return update_; }

  private:
    void open_detail(const VantorRecord& preset);
    void open_rating(const VantorRecord& preset);
    void start_update();

    std::string mapping_type_;
    std::shared_ptr<VantorAPI> vantor_;
    PresetManager* preset_manager_;
    QTabWidget* tabs_;
    QWidget* system_host_;
    std::shared_ptr<const void> system_shown_;  // the library table the list shows
    QVBoxLayout* system_list_;
    QPushButton* update_;
    CloudPresetList *yours_, *shared_;
    QPointer<ProgressPopup> progress_;
};

class PresetSaveView : public QWidget {
    Q_OBJECT
  public:
    // preset_data: what is saved; preview: the source widget's picture.
    PresetSaveView(std::string mapping_type, std::shared_ptr<VantorAPI> vantor,
                   nlohmann::json preset_data, QImage preview, QWidget* parent = nullptr);
    void set_vantor(std::shared_ptr<VantorAPI> vantor);
    void set_preset(nlohmann::json preset_data, QImage preview);
    // Where CHANGE looks for a preview picture (preset_file_dir); may stay unset.
    void set_prefs(UserPrefs* prefs) { prefs_ = prefs; }
    // Opens the editor for a new preset.
    void open_new();

    std::function<void()> on_dismiss;
    std::function<void()> on_login_request;

    QTabWidget* tabs() const { return tabs_; }
    QPushButton* new_button() const { return new_; }
    CloudPresetList* existing() const { return existing_; }

  private:
    void save(const PresetFields& fields, const std::string& address, const QImage& picture);

    std::string mapping_type_;
    std::shared_ptr<VantorAPI> vantor_;
    nlohmann::json preset_data_;
    QImage preview_;
    UserPrefs* prefs_ = nullptr;
    QTabWidget* tabs_;
    QPushButton* new_;
    QWidget* login_;
    CloudPresetList* existing_;
};

class PresetManageView : public QWidget {
    Q_OBJECT
  public:
    PresetManageView(std::string mapping_type, std::shared_ptr<VantorAPI> vantor,
                     QWidget* parent = nullptr);
    void set_vantor(std::shared_ptr<VantorAPI> vantor);
    void set_prefs(UserPrefs* prefs) { prefs_ = prefs; }

    std::function<void()> on_login_request;
    CloudPresetList* list() const { return list_; }

  private:
    void open_edit(const VantorRecord& preset);

    std::string mapping_type_;
    std::shared_ptr<VantorAPI> vantor_;
    UserPrefs* prefs_ = nullptr;
    CloudPresetList* list_;
};

}  // namespace dravik::ui
