#pragma once
// The CAN tabs: "CAN Bus" (the interface, a bit rate and termination per
// bus), "CAN Mapping" (the custom CAN channels, with import from a CAN
// database and presets) and "OBDII" (the OBD-II PIDs, with presets).
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "ui/config/config_editor.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;

namespace dravik::ui {

class PresetsButton;

class CANConfigView : public ConfigEditor {
    Q_OBJECT
  public:
    CANConfigView(ConfigEditorKit& kit, QWidget* parent);
    void refill() override;

  private:
    void changed();
    QCheckBox* enabled_;
    QWidget* grid_host_;
    QGridLayout* grid_ = nullptr;
    bool filling_ = false;
};

// The list editors of CAN channels and OBD-II PIDs share their frame: a
// switch, a preset button (and, for CAN, "Import"), the table, a notice when
// the list holds more than the logger takes, and the round "+".
class CANListEditor : public ConfigEditor {
    Q_OBJECT
  public:
    void refill() override;

    QTableWidget* table() const { return table_; }
    QPushButton* add_button() const { return add_; }
    QCheckBox* enabled_switch() const { return enabled_; }
    QLabel* limit_notice() const { return notice_; }
    PresetsButton* presets_button() const { return presets_; }

    // The row's actions (the table's edit and delete cells call these).
    virtual void edit(int row) = 0;
    void remove(int row);
    virtual void add() = 0;
    // Imports a preset's or a converted file's channels, asking "overwrite or
    // append" when the list has channels already.
    void import_channels(const ConfigJson& preset);

  protected:
    struct Texts {
        QString switch_title, switch_help, empty_text, delete_question, preset_type;
        const char* mapping_type;
        QStringList headings;
    };
    CANListEditor(ConfigEditorKit& kit, QWidget* parent, Texts texts);
    // Builds the frame; `extra` buttons go beside the preset button.
    void build(const std::vector<QWidget*>& extra);

    virtual std::size_t count() const = 0;
    virtual std::size_t limit() const = 0;
    virtual std::vector<QStringList> rows() const = 0;
    virtual ConfigJson& enabled_value() = 0;
    virtual void erase(std::size_t row) = 0;
    virtual void join(const ConfigJson& preset, bool overwrite) = 0;
    virtual ConfigJson preset_content() const = 0;
    virtual void mark_stale() = 0;
    // After an accepted change: stale, on_modified, the list again.
    void list_changed();

    Texts texts_;
    QCheckBox* enabled_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* add_ = nullptr;
    PresetsButton* presets_ = nullptr;
    QString standing_notice_;  // shown while the list is within the limit
    bool filling_ = false;

  private:
    void fill_table();
    int columns_ = 0;
};

class CANChannelsView : public CANListEditor {
    Q_OBJECT
  public:
    CANChannelsView(ConfigEditorKit& kit, QWidget* parent);
    void edit(int row) override;
    void add() override;
    // "Import": the DBC file dialog; import_dbc converts the file.
    void choose_dbc();
    void import_dbc(const std::string& path);

  private:
    std::size_t count() const override;
    std::size_t limit() const override;
    std::vector<QStringList> rows() const override;
    ConfigJson& enabled_value() override;
    void erase(std::size_t row) override;
    void join(const ConfigJson& preset, bool overwrite) override;
    ConfigJson preset_content() const override;
    void mark_stale() override;

    const UnitsConversionFilters* filters_;
};

class OBD2ChannelsView : public CANListEditor {
    Q_OBJECT
  public:
    OBD2ChannelsView(ConfigEditorKit& kit, QWidget* parent);
    void edit(int row) override;
    void add() override;
    // The error reading the OBD-II preset file, "" when read.
    const QString& presets_error() const { return presets_error_; }

  private:
    std::size_t count() const override;
    std::size_t limit() const override;
    std::vector<QStringList> rows() const override;
    ConfigJson& enabled_value() override;
    void erase(std::size_t row) override;
    void join(const ConfigJson& preset, bool overwrite) override;
    ConfigJson preset_content() const override;
    void mark_stale() override;

    std::unique_ptr<OBD2Settings> obd2_presets_;
    const UnitsConversionFilters* filters_;
    QString presets_error_;
};

}  // namespace dravik::ui
