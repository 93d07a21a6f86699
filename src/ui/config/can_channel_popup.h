#pragma once
// The popup that edits one CAN or OBD-II channel, tab by tab: the channel
// and its rate, the OBD-II request (OBD-II only), which frames match, where
// the value lies in them, its formula and a units conversion. It works on
// the channel it is given, which the lists make a copy of and take back on
// OK only.
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/can_config.h"
#include "ui/config/config_editor.h"

class QTabWidget;

namespace dravik::ui {

class Popup;

class CANChannelConfigView : public QWidget {
    Q_OBJECT
  public:
    // `pid`: the OBD-II form (adds the "OBDII PID" tab and offers only the
    // OBD-II preset names); null for a custom CAN channel. `channel` and
    // `mapping` belong to the edited copy and outlive the view.
    CANChannelConfigView(ConfigEditorKit& kit, BaseChannel& channel, CANMapping& mapping,
                         PidConfig* pid, const OBD2Settings* obd2_presets,
                         const UnitsConversionFilters* filters, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    // The tab's content once built (each is built the first time it is shown).
    QWidget* tab_content(const QString& title) const;
    // Builds the tabs (the popup does it 0.05 s after opening).
    void create_tabs();

  private:
    void show_tab(int index);
    QWidget* build_tab(const QString& title);
    QWidget* build_channel_tab();
    QWidget* build_pid_tab();
    QWidget* build_id_tab();
    QWidget* build_mapping_tab();
    QWidget* build_formula_tab();
    QWidget* build_units_tab();
    void channel_picked(const std::string& name);
    void apply_obd2_preset(const std::string& name);
    // Every tab built again from the channel (after an OBD-II preset).
    void rebuild_tabs();

    ConfigEditorKit& kit_;
    BaseChannel& channel_;
    CANMapping& mapping_;
    PidConfig* pid_;
    const OBD2Settings* obd2_presets_;
    const UnitsConversionFilters* filters_;
    QTabWidget* tabs_;
    std::map<QString, QWidget*> built_;
    bool filling_ = false;
};

// Opens the popup (500 x 320) titled `title` on a copy of a channel: `can`
// for a custom CAN channel, `pid` for an OBD-II channel (the other null).
// `done(true)` after OK, `done(false)` after cancel.
Popup* open_can_channel_popup(QWidget* anchor, const QString& title, ConfigEditorKit& kit,
                              std::shared_ptr<CANChannel> can, std::shared_ptr<PidConfig> pid,
                              const OBD2Settings* obd2_presets,
                              const UnitsConversionFilters* filters,
                              std::function<void(bool)> done);

}  // namespace dravik::ui
