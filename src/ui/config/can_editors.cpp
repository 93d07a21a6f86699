/*
 * Implements the editors for the CAN buses and for the two channel lists, custom CAN and OBD-II.
 * CANListEditor supplies the frame both lists share (switch, presets, table, notices and add
 * button) and asks its subclass for the rows, the limit and the changes to the config itself.
 * Adding and editing happen in the channel popup on an object outside the list, which enters the
 * list on OK. Presets and DBC files all arrive through import_channels. After a change to a list,
 * list_changed marks its section stale, reports the modification and redraws. While refill sets
 * the widgets, filling_ keeps their signals from counting as edits.
 */
#include "ui/config/can_editors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <mutex>

#include "config/can_channel_editing.h"
#include "config/can_mapping_converter.h"
#include "core/file_util.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "core/user_prefs.h"
#include "library/preset_manager.h"
#include "ui/config/can_channel_popup.h"
#include "ui/config/config_rows.h"
#include "ui/foundation/file_dialogs.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/presets/presets_button.h"

namespace dravik::ui {
namespace {

constexpr int DBC_CONVERT_DELAY_MS = 16;  // the next frame, so the dialog closes first
constexpr int DBC_HELP_DELAY_MS = 1000;
const QString EDIT_GLYPH = icon_text(icons::PENCIL);
const QString DELETE_GLYPH = icon_text(icons::TRASH);

// 1000000 gives "1M Baud" and 500000 "500K Baud". A rate above a million that is not a whole
// number of millions stays in K, so 1500000 reads "1500K Baud"; a remainder below 1000 is dropped
// from the label, while the item's data keeps the exact rate.
QString can_baud_label(long long rate) {
    if (rate >= 1000000 && rate % 1000000 == 0)
        return QString::number(rate / 1000000) + QStringLiteral("M Baud");
    return QString::number(rate / 1000) + QStringLiteral("K Baud");
}

// The conversion table is read once per run and shared by every editor; null
// (logged) when the file cannot be read.
const UnitsConversionFilters* shared_units_filters(const std::string& resource_dir) {
    static std::once_flag once;
    static std::unique_ptr<UnitsConversionFilters> filters;
    // The exception is caught inside the call, so call_once counts a failed read as done: it is
    // not tried again, and later callers get null. The folder passed by the first caller is the
    // one used.
    std::call_once(once, [&resource_dir] {
        try {
            filters = std::make_unique<UnitsConversionFilters>(resource_dir);
        } catch (const std::exception& e) {
            log::error("CANChannelsView: {}", e.what());
        }
    });
    return filters.get();
}

QCheckBox* editor_switch(const char* name, QWidget* parent) {
    auto* check = new QCheckBox(parent);
    check->setObjectName(QString::fromUtf8(name));
    return check;
}

}  // namespace

// ---------------------------------------------------------------- CAN Bus

CANConfigView::CANConfigView(ConfigEditorKit& kit, QWidget* parent)
    : ConfigEditor(kit, parent), enabled_(editor_switch("can-enabled", this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->addWidget(setting_row(QStringLiteral("CAN bus"),
                                  QStringLiteral("CAN interface for OBDII and custom CAN channels"),
                                  enabled_, this));
    // The grid has a host widget of its own so that refill can throw it away and build another
    // without touching the switch above it.
    grid_host_ = new QWidget(this);
    column->addWidget(grid_host_);
    column->addStretch(1);
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        // toggled also fires for the setChecked in refill; without this test, showing a config
        // would mark it as changed.
        if (filling_) return;
        config().canConfig.enabled = on;
        changed();
    });
}

// The user's edits in this editor end here: the CAN section is marked first, so it is already
// stale when modified() tells the rest of the program.
void CANConfigView::changed() {
    config().canConfig.stale = true;
    modified();
}

// The grid is rebuilt each time because the number of buses and the termination column depend on
// the logger's capabilities, which may differ from those shown before.
void CANConfigView::refill() {
    filling_ = true;
    CanConfig& can = config().canConfig;
    const Capabilities& caps = config().capabilities;
    enabled_->setChecked(can.enabled);
    // A widget takes a new layout only when it has none, so the old one must go first. Deleting a
    // layout leaves its widgets alive, which is why the children are deleted separately. On the
    // first call there is no layout, and deleting null does nothing.
    delete grid_host_->layout();
    for (QWidget* child : grid_host_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    grid_ = new QGridLayout(grid_host_);
    grid_->setHorizontalSpacing(24);
    const bool term = caps.has_can_term();
    const QString headings[] = {QStringLiteral("Channel"), QStringLiteral("Baud Rate"),
                                term ? QStringLiteral("Termination") : QString()};
    for (int c = 0; c < 3; ++c) grid_->addWidget(editor_heading(headings[c], grid_host_), 0, c);
    // Row 0 holds the headings, so bus 0 sits on row 1 and is labelled "1"; the object names count
    // from 1 as well.
    for (int bus = 0; bus < caps.channels.can; ++bus) {
        const auto index = static_cast<std::size_t>(bus);
        grid_->addWidget(plain_label(QString::number(bus + 1), grid_host_), bus + 1, 0);
        auto* rate = new QComboBox(grid_host_);
        rate->setObjectName(QStringLiteral("baud-%1").arg(bus + 1));
        // The stored list may be shorter than the number of buses. A missing entry is shown as
        // rate 0 and is not written until the user picks a rate.
        const long long current = index < can.baudRate.size() ? can.baudRate[index] : 0;
        int selected = -1;
        for (long long r : CAN_BAUD_RATES) {
            if (r == current) selected = rate->count();
            rate->addItem(can_baud_label(r), QVariant::fromValue(r));
        }
        if (selected < 0) {  // a rate of the logger's own is shown as it is
            selected = rate->count();
            rate->addItem(QString::number(current), QVariant::fromValue(current));
        }
        rate->setCurrentIndex(selected);
        connect(rate, &QComboBox::activated, this, [this, rate, index](int) {
            if (filling_) return;
            auto& rates = config().canConfig.baudRate;
            // Grows the list just far enough for this bus. With one stored rate, a pick on the
            // third bus makes three entries, the second of them 0.
            if (rates.size() <= index) rates.resize(index + 1, 0);
            rates[index] = rate->currentData().toLongLong();
            changed();
        });
        grid_->addWidget(rate, bus + 1, 1);
        // Loggers without switchable termination get neither the checkboxes nor a heading for
        // them.
        if (!term) continue;
        QCheckBox* on = editor_switch("termination", grid_host_);
        on->setObjectName(QStringLiteral("termination-%1").arg(bus + 1));
        on->setChecked(index < can.termination_enabled.size() && can.termination_enabled[index]);
        connect(on, &QCheckBox::toggled, this, [this, index](bool checked) {
            if (filling_) return;
            auto& terms = config().canConfig.termination_enabled;
            if (terms.size() <= index) terms.resize(index + 1, 0);
            terms[index] = checked ? 1 : 0;
            changed();
        });
        grid_->addWidget(on, bus + 1, 2);
    }
    // An empty fourth column takes the spare width, which keeps the three real ones together on
    // the left.
    grid_->setColumnStretch(3, 1);
    filling_ = false;
}

// ---------------------------------------------------------------- the list frame

CANListEditor::CANListEditor(ConfigEditorKit& kit, QWidget* parent, Texts texts)
    : ConfigEditor(kit, parent), texts_(std::move(texts)) {}

// Called from the subclass constructors, not from the base one, because the extra buttons placed
// before the presets button are created there. It must run before refill, which uses the widgets
// made here.
void CANListEditor::build(const std::vector<QWidget*>& extra) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    enabled_ = editor_switch("enabled", this);
    column->addWidget(setting_row(texts_.switch_title, texts_.switch_help, enabled_, this));
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        // enabled_value() refers to the subclass's own entry in the config, so this one handler
        // serves both lists. The flag is written as the number 1 or 0.
        enabled_value() = on ? 1 : 0;
        mark_stale();
        modified();
    });

    auto* buttons = new QHBoxLayout;
    for (QWidget* w : extra) buttons->addWidget(w);
    presets_ = new PresetsButton(texts_.mapping_type, texts_.preset_type, kit_.vantor, kit_.presets,
                                 this, this);
    presets_->set_prefs(kit_.prefs);
    presets_->on_login_request = [this] {
        if (kit_.on_login_request) kit_.on_login_request();
    };
    // Returns false if the preset cannot be found. True means the import was started: with
    // channels already in the list, the question whether to overwrite may still be open.
    presets_->on_import_system_preset = [this](std::int64_t id) {
        const auto preset = kit_.presets ? kit_.presets->get_preset_by_id(id) : nullptr;
        if (!preset) return false;
        // The preset store and the config use different JSON types, so the content crosses over as
        // text. Saving a preset below goes the opposite way.
        import_channels(ConfigJson::parse(preset->mapping.dump()));
        return true;
    };
    presets_->on_import_shared_preset = [this](const VantorRecord& preset) {
        import_channels(ConfigJson::parse(nlohmann::json(preset.get("preset_data")).dump()));
        return true;
    };
    presets_->on_save_preset = [this] {
        presets_->save_preset(nlohmann::json::parse(preset_content().dump()));
    };
    buttons->addWidget(presets_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    const QStringList& headings = texts_.headings;
    columns_ = static_cast<int>(headings.size());
    // Two columns follow the data: index columns_ is for editing and columns_ + 1 for deleting.
    // They are plain cells with a glyph, not buttons, so the column of the click decides what
    // happens.
    table_ = new QTableWidget(0, columns_ + 2, this);
    QStringList all = headings;
    all << QString() << QString();
    table_->setHorizontalHeaderLabels(all);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    // The first call covers all columns; the two that follow take the glyph columns out of the
    // stretching, so it has to come first.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(columns_, QHeaderView::Fixed);
    table_->horizontalHeader()->setSectionResizeMode(columns_ + 1, QHeaderView::Fixed);
    table_->setColumnWidth(columns_, 40);
    table_->setColumnWidth(columns_ + 1, 40);
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col == columns_) edit(row);
        if (col == columns_ + 1) remove(row);
    });
    column->addWidget(table_, 1);
    // Shares the space with the table: fill_table shows one of the two, depending on whether there
    // are rows.
    empty_ = plain_label(texts_.empty_text, this);
    empty_->setAlignment(Qt::AlignCenter);
    set_role(*empty_, roles::SECONDARY_TEXT);
    column->addWidget(empty_, 1);
    notice_ = plain_label(QString(), this);
    set_role(*notice_, roles::ERROR_TEXT);
    notice_->setWordWrap(true);
    column->addWidget(notice_);
    add_ = round_add_button(this);
    connect(add_, &QPushButton::clicked, this, [this] { add(); });
    column->addWidget(add_, 0, Qt::AlignRight);
}

void CANListEditor::refill() {
    filling_ = true;
    // The stored flag is JSON and is read through config_flag_on rather than compared with 1 here.
    enabled_->setChecked(config_flag_on(enabled_value()));
    fill_table();
    filling_ = false;
}

// Redraws the table from the config, then settles what depends on the number of channels: the
// empty text, the notice and the add button. It writes nothing to the config.
void CANListEditor::fill_table() {
    const std::vector<QStringList> list = rows();
    // Painting is held back until all cells are set. setItem deletes the item it replaces, so old
    // rows need no clearing first.
    table_->setUpdatesEnabled(false);
    table_->setRowCount(static_cast<int>(list.size()));
    const QFont glyphs = icon_font(16);
    for (int r = 0; r < static_cast<int>(list.size()); ++r) {
        const QStringList& cells = list[static_cast<std::size_t>(r)];
        for (int c = 0; c < columns_; ++c)
            table_->setItem(r, c, new QTableWidgetItem(c < cells.size() ? cells[c] : QString()));
        for (int c : {columns_, columns_ + 1}) {
            auto* item = new QTableWidgetItem(c == columns_ ? EDIT_GLYPH : DELETE_GLYPH);
            item->setFont(glyphs);
            item->setTextAlignment(Qt::AlignCenter);
            item->setToolTip(c == columns_ ? QStringLiteral("Edit") : QStringLiteral("Delete"));
            table_->setItem(r, c, item);
        }
    }
    table_->setUpdatesEnabled(true);
    table_->setVisible(!list.empty());
    empty_->setVisible(list.empty());
    // The notice about the limit takes precedence; a standing one, such as unreadable presets,
    // appears when there is none.
    QString notice = QString::fromStdString(channel_limit_notice(count(), limit()));
    if (notice.isEmpty()) notice = standing_notice_;
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
    // Nothing can be added before a config has been loaded or once the limit is reached. add() in
    // the subclasses tests the limit again.
    add_->setEnabled(config().loaded && count() < limit());
}

// Call this after the config's list has been changed, as the table is filled from what the list
// holds at that moment.
void CANListEditor::list_changed() {
    mark_stale();
    modified();
    fill_table();
}

void CANListEditor::remove(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= count()) return;
    const QString name = table_->item(row, 0) ? table_->item(row, 0)->text() : QString();
    QPointer<CANListEditor> self(this);
    confirmPopup(this, QStringLiteral("Confirm"), texts_.delete_question,
                 [self, row](Popup*, bool yes) {
                     // The list can change while the question is open, so the row is checked again
                     // before erasing; the editor itself may be gone too.
                     if (!yes || !self || static_cast<std::size_t>(row) >= self->count()) return;
                     self->erase(static_cast<std::size_t>(row));
                     self->list_changed();
                 });
}

// The common way in for system presets, shared presets and converted DBC files. The subclass's
// join does the merging.
void CANListEditor::import_channels(const ConfigJson& preset) {
    QPointer<CANListEditor> self(this);
    // Holds its own copy of the preset, because the choice popup calls it after this method has
    // returned.
    auto join_now = [self, preset](bool overwrite) {
        if (!self) return;
        try {
            self->join(preset, overwrite);
        } catch (const std::exception& e) {
            log::error("CAN editor: failed to import channels: {}", e.what());
            okPopup(self, QStringLiteral("Error"),
                    QStringLiteral("There was an error loading the preset:\n\n") +
                        QString::fromStdString(e.what()));
            // Leaving here skips list_changed, so a failed import is not reported as a
            // modification.
            return;
        }
        self->list_changed();
    };
    // With nothing in the list, overwriting and appending come to the same thing, so no question
    // is asked.
    if (count() == 0) {
        join_now(false);
        return;
    }
    choicePopup(this, QStringLiteral("Confirm"),
                QStringLiteral("Overwrite or append existing channels?"),
                QStringLiteral("OVERWRITE"), QStringLiteral("APPEND"),
                [join_now](Popup*, bool overwrite) { join_now(overwrite); });
}

// ---------------------------------------------------------------- CAN Mapping

CANChannelsView::CANChannelsView(ConfigEditorKit& kit, QWidget* parent)
    : CANListEditor(kit, parent,
                    {QStringLiteral("CAN channels"),
                     QStringLiteral("Enables mapping of CAN bus data"),
                     QStringLiteral("Press (+) to map a CAN channel"),
                     QStringLiteral("Delete CAN Channel?"),
                     QStringLiteral("CAN"),
                     "can",
                     {QStringLiteral("Channel"), QStringLiteral("Rate"), QStringLiteral("CAN ID"),
                      QStringLiteral("Offset (Len)"), QStringLiteral("Formula")}}),
      filters_(shared_units_filters(kit.resource_dir)) {
    // Has to exist before build, which places it to the left of the presets button.
    auto* import = new QPushButton(QStringLiteral("Import"), this);
    import->setObjectName(QStringLiteral("Import"));
    connect(import, &QPushButton::clicked, this, [this] { choose_dbc(); });
    build({import});
}

std::size_t CANChannelsView::count() const { return config().can_channels.channels.size(); }
std::size_t CANChannelsView::limit() const {
    // The capability is a signed number; a negative one is raised to 0 first, since casting -1 to
    // size_t would give an enormous limit.
    return static_cast<std::size_t>(std::max(config().capabilities.channels.can_channel, 0));
}
ConfigJson& CANChannelsView::enabled_value() { return config().can_channels.enabled; }
void CANChannelsView::mark_stale() { config().can_channels.stale = true; }
void CANChannelsView::erase(std::size_t row) {
    auto& list = config().can_channels.channels;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(row));
}
void CANChannelsView::join(const ConfigJson& preset, bool overwrite) {
    import_can_channels(config().can_channels, preset, overwrite);
}
ConfigJson CANChannelsView::preset_content() const { return config().can_channels.inner(); }

// The cells must stay in the order of the headings given in the constructor: name, rate, CAN id,
// offset with length, formula.
std::vector<QStringList> CANChannelsView::rows() const {
    std::vector<QStringList> list;
    for (const auto& c : config().can_channels.channels)
        list.push_back({QString::fromStdString(c->name),
                        QString::fromStdString(rate_text(c->sampleRate)),
                        QString::number(c->mapping.can_id),
                        QString::fromStdString(can_offset_length_text(c->mapping)),
                        QString::fromStdString(can_formula_text(c->mapping))});
    return list;
}

void CANChannelsView::add() {
    if (count() >= limit()) return;
    // This object is edited directly and joins the list on OK. After a cancel nothing refers to it
    // any longer and it disappears with the popup's callback.
    auto channel = std::make_shared<CANChannel>();
    channel->sampleRate = DEFAULT_CAN_SAMPLE_RATE;
    QPointer<CANChannelsView> self(this);
    open_can_channel_popup(this, QStringLiteral("Add CAN Channel Mapping"), kit_, channel, nullptr,
                           nullptr, filters_, [self, channel](bool ok) {
                               if (!ok || !self) return;
                               self->config().can_channels.channels.push_back(channel);
                               self->list_changed();
                           });
}

void CANChannelsView::edit(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= count()) return;
    const auto index = static_cast<std::size_t>(row);
    // Editing a copy leaves the listed channel untouched until OK, when the copy takes its place;
    // a cancel therefore has nothing to undo.
    auto copy = std::make_shared<CANChannel>(*config().can_channels.channels[index]);
    QPointer<CANChannelsView> self(this);
    open_can_channel_popup(this, QStringLiteral("Edit CAN Channel Mapping"), kit_, copy, nullptr,
                           nullptr, filters_, [self, copy, index](bool ok) {
                               if (!ok || !self) return;
                               auto& list = self->config().can_channels.channels;
                               // The list may have become shorter while the popup was open, for
                               // example through an import that overwrote it.
                               if (index >= list.size()) return;
                               list[index] = copy;
                               self->list_changed();
                           });
}

// Starts in the folder remembered from the last import, or with an empty path when there are no
// preferences.
void CANChannelsView::choose_dbc() {
    const std::string folder = kit_.prefs
                                   ? kit_.prefs->get_pref(prefs::kDbcFileDir.section,
                                                          prefs::kDbcFileDir.option, std::string())
                                   : std::string();
    QPointer<CANChannelsView> self(this);
    show_loadfile_dialog(
        this, QStringLiteral("Import DBC"), folder, {"*.dbc"},
        [self](const std::string& chosen_folder, const std::vector<std::string>& selection) {
            if (!self) return true;
            if (selection.empty()) {
                okPopup(self, QStringLiteral("Error Importing"),
                        QStringLiteral("No DBC file selected"));
                return false;
            }
            // The folder is remembered before the file is converted, so it is kept even if the
            // conversion fails.
            if (self->kit_.prefs)
                self->kit_.prefs->set_pref(prefs::kDbcFileDir.section, prefs::kDbcFileDir.option,
                                           chosen_folder);
            ui_clock().schedule_once(DBC_CONVERT_DELAY_MS, [self, path = selection.front()] {
                if (self) self->import_dbc(path);
            });
            return true;
        });
}

// The file is converted completely before the list is touched, so an unreadable one ends in a
// message and leaves the channels as they were.
void CANChannelsView::import_dbc(const std::string& path) {
    ConfigJson converted;
    try {
        converted = CANMappingConverter::convert_dbc(path);
    } catch (const std::exception& e) {
        log::error("CANChannelsView: error importing DBC {}: {}", path, e.what());
        okPopup(this, QStringLiteral("Error Importing DBC"),
                QStringLiteral("Ensure you have selected a valid DBC file.\n\n") +
                    QString::fromStdString(e.what()));
        return;
    }
    // May return while the user is still being asked about overwriting; the help below is timed
    // from here and not from the answer.
    import_channels(converted);
    if (kit_.help) {
        QPointer<CANChannelsView> self(this);
        ui_clock().schedule_once(DBC_HELP_DELAY_MS, [self] {
            if (self && self->isVisible()) self->kit_.help->help_popup("dbc_import", self->table_);
        });
    }
}

// ---------------------------------------------------------------- OBDII

OBD2ChannelsView::OBD2ChannelsView(ConfigEditorKit& kit, QWidget* parent)
    : CANListEditor(kit, parent,
                    {QStringLiteral("OBDII channels"),
                     QStringLiteral("Enables mapping of OBDII data"),
                     QStringLiteral("Press (+) to add an OBDII channel"),
                     QStringLiteral("Delete OBDII Channel?"),
                     QStringLiteral("OBDII"),
                     "obd2",
                     {QStringLiteral("Channel"), QStringLiteral("Rate")}}),
      filters_(shared_units_filters(kit.resource_dir)) {
    // A failed read leaves obd2_presets_ null and the editor usable: the channel popup then offers
    // just the channel's present name, and the error stands below the list as its notice.
    try {
        obd2_presets_ = std::make_unique<OBD2Settings>(kit.resource_dir);
    } catch (const std::exception& e) {
        presets_error_ = QString::fromStdString(e.what());
        log::error("OBD2ChannelsView: {}", e.what());
    }
    if (!presets_error_.isEmpty())
        standing_notice_ = QStringLiteral("OBDII presets could not be read: ") + presets_error_;
    build({});
}

std::size_t OBD2ChannelsView::count() const { return config().obd2Config.pids.size(); }
// A fixed limit, unlike that of the CAN channels, which comes from the logger's capabilities.
std::size_t OBD2ChannelsView::limit() const { return OBD2_CONFIG_MAX_PIDS; }
ConfigJson& OBD2ChannelsView::enabled_value() { return config().obd2Config.enabled; }
void OBD2ChannelsView::mark_stale() { config().obd2Config.stale = true; }
void OBD2ChannelsView::erase(std::size_t row) {
    auto& list = config().obd2Config.pids;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(row));
}
void OBD2ChannelsView::join(const ConfigJson& preset, bool overwrite) {
    import_obd2_pids(config().obd2Config, preset, overwrite);
}
ConfigJson OBD2ChannelsView::preset_content() const {
    // Everything the list holds, not only the 20 a write sends.
    ConfigJson pids = ConfigJson::array();
    for (const auto& p : config().obd2Config.pids) pids.push_back(p->toJson());
    // The switch is stored in the preset as a plain 1 or 0, whatever form the config's own flag
    // has.
    return ConfigJson{{"en", config_flag_on(config().obd2Config.enabled) ? 1 : 0}, {"pids", pids}};
}

std::vector<QStringList> OBD2ChannelsView::rows() const {
    std::vector<QStringList> list;
    for (const auto& p : config().obd2Config.pids)
        list.push_back(
            {QString::fromStdString(p->name), QString::fromStdString(rate_text(p->sampleRate))});
    return list;
}

void OBD2ChannelsView::add() {
    if (count() >= limit()) return;
    // A PidConfig is both the channel and its request, so it is passed alone with null for the CAN
    // channel; that makes the popup show the OBD-II form.
    auto pid = std::make_shared<PidConfig>();
    pid->sampleRate = DEFAULT_OBD2_SAMPLE_RATE;
    QPointer<OBD2ChannelsView> self(this);
    open_can_channel_popup(this, QStringLiteral("Add OBDII channel"), kit_, nullptr, pid,
                           obd2_presets_.get(), filters_, [self, pid](bool ok) {
                               if (!ok || !self) return;
                               self->config().obd2Config.pids.push_back(pid);
                               self->list_changed();
                           });
}

void OBD2ChannelsView::edit(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= count()) return;
    const auto index = static_cast<std::size_t>(row);
    // Applying a preset in the popup overwrites this copy as a whole, so even that is undone by a
    // cancel.
    auto copy = std::make_shared<PidConfig>(*config().obd2Config.pids[index]);
    QPointer<OBD2ChannelsView> self(this);
    open_can_channel_popup(this, QStringLiteral("Edit OBDII channel"), kit_, nullptr, copy,
                           obd2_presets_.get(), filters_, [self, copy, index](bool ok) {
                               if (!ok || !self) return;
                               auto& list = self->config().obd2Config.pids;
                               // The row is looked up again by index on OK; if the list no longer
                               // reaches that far, the edit is dropped rather than written past
                               // the end.
                               if (index >= list.size()) return;
                               list[index] = copy;
                               self->list_changed();
                           });
}

}  // namespace dravik::ui
