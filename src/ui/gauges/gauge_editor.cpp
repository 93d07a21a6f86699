/*
 * Builds the tabs of the gauge editor from a JSON copy of a gauge's record and writes the user's
 * choices back into that copy. The chosen type decides which tabs exist, so a new type rebuilds
 * them all. Building a tab also repairs or fills its part of the record, which means the copy can
 * change before anything is clicked. List clicks that switch or rebuild tabs are queued until the
 * list has finished its own signal. Saving first checks for missing channels, then offers the
 * record to the host, and the popup closes only if both steps succeed.
 */
#include "ui/gauges/gauge_editor.h"

#include <QComboBox>
#include <QFormLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/file_util.h"
#include "core/logging.h"
#include "dash/gauge_types.h"
#include "dash/overview_settings.h"
#include "dash/settings_panel.h"
#include "dash/thermal_image.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/settings_panel_view.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/channel_preferences.h"
#include "ui/pages/gauge_host.h"

namespace dravik::ui {

namespace {

QListWidget* make_list(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setFont(text_font(16));
    set_role(*list, roles::PICKER_LIST);
    return list;
}

}  // namespace

// A record that is not an object is replaced by an empty one, because the rest of the class
// indexes record_ by string key. The channel descriptions and alert settings may be set after
// construction, since they are read only when a preferences dialog opens.
GaugeEditorView::GaugeEditorView(const nlohmann::json& record, std::vector<std::string> channels,
                                 bool fixed, QWidget* parent)
    : QWidget(parent),
      record_(record.is_object() ? record : nlohmann::json::object()),
      channels_(std::move(channels)),
      fixed_(fixed) {
    // std::unique removes only neighbouring duplicates, so the sort must come first: RPM, Speed,
    // RPM becomes RPM, Speed.
    std::sort(channels_.begin(), channels_.end());
    channels_.erase(std::unique(channels_.begin(), channels_.end()), channels_.end());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    set_role(*tabs_, roles::EDITOR_TABS);
    layout->addWidget(tabs_);
    rebuild_tabs();
}

// Reads the name from an entry shaped like {"Gauge Type": {"gauge": "Bargraph"}}. A missing or
// malformed entry gives an empty string, so callers need no check of their own.
std::string GaugeEditorView::type() const {
    const auto t = record_.find("Gauge Type");
    if (t == record_.end() || !t->is_object()) return {};
    const auto g = t->find("gauge");
    return g != t->end() && g->is_string() ? g->get<std::string>() : std::string();
}

void GaugeEditorView::rebuild_tabs() {
    // removeTab does not delete the page, so each one is released here. deleteLater puts that off
    // until control returns to the event loop, in case a page is still handling an event.
    while (tabs_->count() > 0) {
        QWidget* w = tabs_->widget(0);
        tabs_->removeTab(0);
        w->deleteLater();
    }
    if (!fixed_) {
        // Types in alphabetical order, the current one selected.
        auto* list = make_list(tabs_);
        list->setObjectName(QStringLiteral("Gauge Type"));
        std::vector<std::string> names = gauge_factory_get_types();
        std::sort(names.begin(), names.end());
        for (const auto& n : names) list->addItem(QString::fromStdString(n));
        // A type that is not in the list simply leaves nothing selected.
        const auto current = list->findItems(QString::fromStdString(type()), Qt::MatchExactly);
        if (!current.isEmpty()) list->setCurrentItem(current.front());
        connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            const std::string chosen = item->text().toStdString();
            // choose_type discards this very list, so it must not run inside the list's
            // itemClicked signal. The name is copied beforehand because the item goes away with
            // the list.
            QMetaObject::invokeMethod(
                this, [this, chosen] { choose_type(chosen); }, Qt::QueuedConnection);
        });
        tabs_->addTab(list, QStringLiteral("Gauge Type"));
    }
    // The Bargraph test has to come before the general settings case, which has no panel for that
    // type. A builder that returns null gets the placeholder label, so every listed tab still
    // appears.
    for (const auto& tab : gauge_factory_get_config_screen_builders(type())) {
        QWidget* page = nullptr;
        if (tab.kind == GaugeTabKind::single_channel || tab.kind == GaugeTabKind::multi_channel)
            page = build_channel_tab(tab);
        else if (tab.kind == GaugeTabKind::settings && type() == "Bargraph")
            page = build_bargraph_tab();
        else if (tab.kind == GaugeTabKind::settings)
            page = build_settings_panel_tab();
        if (!page) {
            page = plain_label(QStringLiteral("Nothing to set here yet."), tabs_);
        }
        // The title serves as the visible tab text and the object name, and channel tabs also use
        // it as their key in record_.
        page->setObjectName(QString::fromStdString(tab.title));
        tabs_->addTab(page, QString::fromStdString(tab.title));
    }
}

// An unknown type is ignored. Only the type entry is replaced, so channels and settings of the
// previous type stay in the record, and a tab with the same title in the new type starts with the
// old selection. The rebuild leaves the first tab current, so advance_tab then moves to the
// second.
void GaugeEditorView::choose_type(const std::string& chosen) {
    if (!find_gauge_type(chosen)) return;
    record_["Gauge Type"] = {{"gauge", chosen}};
    rebuild_tabs();  // a gauge whose channels follow from its settings gets them here
    advance_tab();
}

void GaugeEditorView::advance_tab() {
    if (tabs_->currentIndex() + 1 < tabs_->count())
        tabs_->setCurrentIndex(tabs_->currentIndex() + 1);
}

// Builds the channel list of one tab and the gear button below it. The entry reference is used
// only while building; the click handler looks up record_[title] again, as the entry may have been
// reassigned by then.
QWidget* GaugeEditorView::build_channel_tab(const GaugeTab& tab) {
    const std::string& title = tab.title;
    const bool multi = tab.kind == GaugeTabKind::multi_channel;
    const bool may_deselect = tab.may_deselect;
    auto& entry = record_[title];
    // Repairs are made in record_ itself. On a single-channel tab a stored ["RPM", "Speed"]
    // becomes "RPM" below, while an empty list or one whose first element is not a string becomes
    // null.
    if (!entry.is_object()) entry = nlohmann::json::object();
    // A stored list on a single-channel tab is read as its first name.
    if (!multi && entry.contains("channel") && entry["channel"].is_array())
        entry["channel"] = entry["channel"].empty() || !entry["channel"][0].is_string()
                               ? nlohmann::json()
                               : entry["channel"][0];
    auto* list = make_list(tabs_);
    list->setSelectionMode(multi ? QAbstractItemView::MultiSelection
                                 : QAbstractItemView::SingleSelection);
    for (const auto& c : channels_) list->addItem(QString::fromStdString(c));
    // One name and a list of names are brought into the same shape, so a single loop can select
    // both. Names that are not offered match no item and stay unselected.
    std::vector<std::string> selected;
    if (entry.contains("channel")) {
        if (entry["channel"].is_string())
            selected.push_back(entry["channel"].get<std::string>());
        else if (entry["channel"].is_array())
            for (const auto& c : entry["channel"])
                if (c.is_string()) selected.push_back(c.get<std::string>());
    }
    QListWidgetItem* first = nullptr;
    for (const auto& s : selected)
        for (auto* item : list->findItems(QString::fromStdString(s), Qt::MatchExactly)) {
            // This selects without making the item current, which is why the gear handler below
            // also looks at the selected items.
            item->setSelected(true);
            if (!first) first = item;
        }
    if (first) list->scrollToItem(first);
    connect(list, &QListWidget::itemClicked, this,
            [this, title, multi, may_deselect](QListWidgetItem* item) {
                const std::string name = item->text().toStdString();
                auto& tab_entry = record_[title];
                if (multi) {
                    // Qt has already toggled the item when this runs, so rebuilding the whole
                    // array from the selection covers both adding and removing.
                    nlohmann::json names = nlohmann::json::array();
                    for (auto* s : item->listWidget()->selectedItems())
                        names.push_back(s->text().toStdString());
                    tab_entry["channel"] = names;
                    return;
                }
                // In single selection a second click leaves the item selected, so a repeat is
                // recognised by comparing with the stored name. If the tab allows it, that click
                // clears the channel to null; otherwise it is handled like a first choice.
                const bool again = tab_entry.value("channel", nlohmann::json()) == name;
                if (again && may_deselect) {
                    item->setSelected(false);
                    tab_entry["channel"] = nullptr;
                    return;
                }
                // Needed when choose_channel emits the signal itself, because then no mouse click
                // has selected the item.
                item->setSelected(true);
                tab_entry["channel"] = name;
                QMetaObject::invokeMethod(
                    this, [this] { advance_tab(); }, Qt::QueuedConnection);
            });
    // The gear under the list opens the preferences of the channel last touched.
    auto* page = new QWidget(tabs_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list, 1);
    auto* gear = new QPushButton(QStringLiteral("\u2699  Channel settings"), page);
    gear->setObjectName(QStringLiteral("channel settings"));
    gear->setFont(text_font(14));
    column->addWidget(gear, 0, Qt::AlignRight);
    connect(gear, &QPushButton::clicked, this, [this, title, list] {
        // An item just toggled off is still the current one, so it counts only if selected.
        // Otherwise the first selected item is used, and with none selected the button does
        // nothing.
        QListWidgetItem* item = list->currentItem();
        if (!item || !item->isSelected()) {
            const auto chosen = list->selectedItems();
            item = chosen.isEmpty() ? nullptr : chosen.front();
        }
        if (item) open_channel_preferences_for(title, item->text().toStdString());
    });
    return page;
}

// The list sits inside the page widget, hence the search among children. The type tab is itself a
// list and has none inside, so it gives null, as does an unknown title.
QListWidget* GaugeEditorView::channel_list(const std::string& tab) const {
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i).toStdString() == tab)
            return tabs_->widget(i)->findChild<QListWidget*>();
    return nullptr;
}

// Returns null when the current type has no tab with this title. A channel without a description
// is still opened, with a null meta.
Popup* GaugeEditorView::open_channel_preferences_for(const std::string& tab,
                                                     const std::string& channel) {
    const auto tabs = gauge_factory_get_config_screen_builders(type());
    const auto found =
        std::find_if(tabs.begin(), tabs.end(), [&](const GaugeTab& t) { return t.title == tab; });
    if (found == tabs.end()) return nullptr;
    const ChannelMeta* meta = nullptr;
    for (const auto& m : metas_)
        if (m.name == channel) meta = &m;
    // A channel with no saved override starts from an empty object, which the dialog fills with
    // defaults.
    nlohmann::json stored = nlohmann::json::object();
    if (record_[tab].is_object() && record_[tab].contains("overrides") &&
        record_[tab]["overrides"].is_object())
        stored = record_[tab]["overrides"].value(channel, nlohmann::json::object());
    // The dialog may answer after this editor is gone, so the callback holds a guarded pointer and
    // its own copies of the tab and channel names.
    QPointer<GaugeEditorView> self(this);
    return open_channel_preferences(
        this, channel, stored, meta, found->colour_override,
        [self, tab, channel](std::optional<nlohmann::json> edited) {
            if (!self) return;
            auto& entry = self->record_[tab];
            if (!entry.is_object()) entry = nlohmann::json::object();
            if (!entry.contains("overrides") || !entry["overrides"].is_object())
                entry["overrides"] = nlohmann::json::object();
            // Overrides are kept per channel, as in {"overrides": {"RPM": {...}}}, so saving one
            // leaves the others alone. Erasing a channel that has no override changes nothing.
            if (edited)
                entry["overrides"][channel] = *edited;
            else
                entry["overrides"].erase(channel);
        },
        alerts_);
}

// Emits the list's own itemClicked, so the record update and the move to the next tab follow the
// same path as a mouse click. On a multi-channel tab the item is toggled first, as Qt would do.
// Choosing the stored channel again on a tab that may deselect therefore clears it.
void GaugeEditorView::choose_channel(const std::string& tab, const std::string& channel) {
    for (int i = 0; i < tabs_->count(); ++i) {
        if (tabs_->tabText(i).toStdString() != tab) continue;
        auto* list = channel_list(tab);
        if (!list) return;
        for (auto* item : list->findItems(QString::fromStdString(channel), Qt::MatchExactly)) {
            if (list->selectionMode() == QAbstractItemView::MultiSelection)
                item->setSelected(!item->isSelected());
            Q_EMIT list->itemClicked(item);
        }
    }
}

// The result points into a static table, so the settings handler can keep it for as long as it
// likes. Null means the type has no shipped panel.
const GaugeEditorView::ShippedPanel* GaugeEditorView::shipped_panel(const std::string& type) {
    // Gauges whose "Settings" tab is a shipped panel, and how their channel
    // list follows from the settings.
    static const ShippedPanel panels[] = {
        {"Overview", "overview", with_overview_channel_list},
        {"Thermal Image", "thermalimage", with_thermal_channel_list}};
    for (const auto& p : panels)
        if (type == p.type) return &p;
    return nullptr;
}

std::optional<SettingsPanel> GaugeEditorView::load_panel(const ShippedPanel& shipped) {
    // A panel that cannot be loaded is logged and reported as nullopt, which the caller turns into
    // a label instead of letting the exception leave the tab build.
    try {
        return load_gauge_settings_panel(join_path(ui_resource_dir(), "resource"), shipped.name);
    } catch (const std::exception& e) {
        log::error("GaugeEditorView: {}", e.what());
        return std::nullopt;
    }
}

// The record's "Settings" entry with every preference the panel edits, the
// stored ones kept, and the channel list that follows from them.
nlohmann::json GaugeEditorView::settings_with_defaults(const ShippedPanel& shipped,
                                                       const SettingsPanel& panel) const {
    // Works on a copy that the caller stores back. With stored {"a": 1} and defaults {"a": 0, "b":
    // 2} the preferences become {"a": 1, "b": 2}.
    nlohmann::json settings = record_.value("Settings", nlohmann::json::object());
    if (!settings.is_object()) settings = nlohmann::json::object();
    auto& prefs = settings[panel.section][panel.prefs_key];
    if (!prefs.is_object()) prefs = nlohmann::json::object();
    const nlohmann::json defaults = panel.defaults();
    for (const auto& [key, value] : defaults.items())
        if (!prefs.contains(key)) prefs[key] = value;
    return shipped.rebuild(settings);
}

QWidget* GaugeEditorView::build_settings_panel_tab() {
    const ShippedPanel* shipped = shipped_panel(type());
    if (!shipped) return nullptr;
    const auto panel = load_panel(*shipped);
    if (!panel)
        return plain_label(QStringLiteral("The settings of this gauge cannot be read."), tabs_);
    // The defaults must be in the record before the view is created, because the view takes its
    // starting values from there.
    record_["Settings"] = settings_with_defaults(*shipped, *panel);
    auto* view =
        new SettingsPanelView(*panel, record_["Settings"][panel->section][panel->prefs_key], tabs_);
    // The panel is a local object, so its section and key names are copied into the handler. After
    // each change the settings are rebuilt, which keeps the channel list in step with the
    // preferences.
    view->on_changed = [this, shipped, section = panel->section, prefs_key = panel->prefs_key](
                           const std::string& key, const std::string& value) {
        record_["Settings"][section][prefs_key][key] = value;
        record_["Settings"] = shipped->rebuild(record_["Settings"]);
    };
    return view;
}

QWidget* GaugeEditorView::build_bargraph_tab() {
    // Indexing creates missing levels on the way down. Replacing values that are not strings here
    // lets add_choice read both keys as strings without a check.
    auto& prefs = record_["Settings"]["bargraph"]["bargraph_prefs"];
    if (!prefs.is_object()) prefs = nlohmann::json::object();
    if (!prefs.value("style", nlohmann::json()).is_string()) prefs["style"] = "Plain";
    if (!prefs.value("orientation", nlohmann::json()).is_string())
        prefs["orientation"] = "Left-Right";
    auto* page = new QWidget(tabs_);
    auto* form = new QFormLayout(page);
    auto add_choice = [&](const char* label, const char* key, const QStringList& choices) {
        auto* box = new QComboBox(page);
        box->setObjectName(QString::fromLatin1(key));
        box->addItems(choices);
        box->setCurrentText(QString::fromStdString(prefs[key].get<std::string>()));
        // Connected after the starting text is set, so filling the box does not write to the
        // record. The captured key points to a string literal and stays valid.
        connect(box, &QComboBox::currentTextChanged, this, [this, key](const QString& text) {
            record_["Settings"]["bargraph"]["bargraph_prefs"][key] = text.toStdString();
        });
        form->addRow(QString::fromLatin1(label), box);
    };
    add_choice("Style", "style", {QStringLiteral("Plain"), QStringLiteral("Triangle")});
    add_choice(
        "Orientation", "orientation",
        {QStringLiteral("Left-Right"), QStringLiteral("Right-Left"), QStringLiteral("Center")});
    return page;
}

// The editor works on its own copy of the host's record, so cancelling leaves an existing gauge as
// it was. The host is held through a guarded pointer because it can be destroyed while the popup
// is open.
Popup* open_gauge_editor(GaugeHost* host, const std::vector<ChannelMeta>& channels, bool fixed,
                         bool is_new, std::function<void(GaugeHost*)> remove_host,
                         ChannelAlerts alerts) {
    std::vector<std::string> names;
    for (const auto& c : channels) names.push_back(c.name);
    auto* editor = new GaugeEditorView(host->gauge_record(), names, fixed);
    editor->set_channel_metas(channels);
    editor->set_channel_alerts(std::move(alerts));
    QPointer<GaugeHost> guard(host);
    EditorPopupOptions options;
    options.size = {640, 460};
    options.ok_label = QStringLiteral("SAVE");
    return editor_popup(
        host, is_new ? QStringLiteral("Add Gauge") : QStringLiteral("Customize Gauge"), editor,
        [guard, editor, is_new, remove_host](Popup* popup, bool save) {
            // Without a host there is nothing to save to or remove, so this test comes before the
            // save and cancel branches.
            if (!guard) return popup->dismiss();
            if (!save) {
                if (is_new && remove_host) remove_host(guard.data());
                return popup->dismiss();
            }
            // A gauge without its channel would show nothing: say what is missing.
            if (const auto missing = missing_channel_tabs(editor->record()); !missing.empty()) {
                QStringList tabs;
                for (const auto& t : missing) tabs << QString::fromStdString(t);
                okPopup(editor, QStringLiteral("Choose a Channel"),
                        QStringLiteral("Choose a channel on the %1 tab before saving.")
                            .arg(tabs.join(QStringLiteral(", "))));
                // Leaves without dismissing, so the user's other edits survive while the channel
                // is chosen.
                return;
            }
            if (guard->update_gauge(editor->record())) popup->dismiss();  // else it stays open
        },
        options);
}

}  // namespace dravik::ui
