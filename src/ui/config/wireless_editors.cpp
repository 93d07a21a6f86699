/*
 * Builds the settings pages for a logger's radio links and telemetry, and writes accepted edits
 * into the shared config record. Change signals from the widgets update the record, mark the
 * touched config part stale and then call modified(), which the cellular view reaches through its
 * on_modified hook. refill() goes the other way, from record to widgets, and keeps filling_ set
 * meanwhile so that those signals are not taken for edits. The constructors create and connect
 * widgets without loading record values, so refill() has to run before a page shows the record.
 * The Bluetooth name and passkey are the exception: a popup holds them until it is confirmed.
 */
#include "ui/config/wireless_editors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/config_fields.h"
#include "config/connectivity_config.h"
#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/logging.h"
#include "ui/config/channel_pickers.h"
#include "ui/config/config_rows.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {
namespace {

constexpr std::size_t LINK_FILE_MAX_BYTES = 1 << 20;
constexpr int AP_CHANNEL_MAX = 11;
constexpr char32_t EYE_GLYPH = 0xF06E;
// Added first, so it sits at index 0 of the provider picker. refill() relies on that position, and
// the picker's handler knows this choice by not finding its text in providers_.
const QString CUSTOM_APN = QStringLiteral("Custom APN");

// A settings file's object member `member`, or null (logged) when the file
// cannot be read.
nlohmann::ordered_json link_file(const std::string& resource_dir, const char* name,
                                 const char* member, const char* who) {
    // Each way to fail, whether reading, parsing or a missing member, leaves its reason here and
    // falls through to the single log line at the end.
    std::string error;
    const std::string path = join_path(join_path(resource_dir, "settings"), name);
    if (const auto text = read_text_file(path, LINK_FILE_MAX_BYTES, error)) {
        try {
            const auto doc = read_ordered_json(*text);
            // doc is const, so operator[] cannot add a missing key and is undefined for one;
            // contains() has to come first.
            if (doc.is_object() && doc.contains(member) && doc[member].is_object())
                return doc[member];
            error = std::string("no object \"") + member + "\"";
        } catch (const JsonReadError& e) {
            error = e.what();
        }
    }
    log::error("{}{}: {}", who, path, error);
    // Becomes a JSON null. The callers test is_object() and go on with an empty list, so a missing
    // file costs the choices but not the page.
    return nullptr;
}

// The object name is set here, before the field can be wrapped in a SecretField, which derives the
// name of its eye button from it.
QLineEdit* text_field(const char* name, std::size_t max_length, QWidget* parent) {
    auto* field = new TextValueField(parent, max_length);
    field->setObjectName(QString::fromUtf8(name));
    field->setMinimumWidth(200);
    set_role_within(*field, roles::TEXT_FIELD);
    return field;
}

QCheckBox* switch_box(const char* name, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    return box;
}

}  // namespace

// Takes over a field that the caller has already made and named. Callers keep their own pointer to
// it for signals and text, valid as long as this widget lives.
SecretField::SecretField(QLineEdit* field, QWidget* parent) : QWidget(parent), field_(field) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    // The field arrives with another parent, such as the form's container. From here on it belongs
    // to this widget and is deleted with it.
    field_->setParent(this);
    field_->setEchoMode(QLineEdit::Password);
    line->addWidget(field_, 1);
    auto* eye = new QToolButton(this);
    // A field named "ap-password" gets a button named "ap-password eye".
    eye->setObjectName(field_->objectName() + QStringLiteral(" eye"));
    eye->setText(icon_text(EYE_GLYPH));
    eye->setFont(icon_font(16));
    eye->setCheckable(true);
    eye->setToolTip(QStringLiteral("Show"));
    // The echo mode changes only what is drawn. text() still returns the real characters and no
    // textChanged is sent, so showing a secret does not count as an edit.
    connect(eye, &QToolButton::toggled, this, [this](bool shown) {
        field_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    line->addWidget(eye);
}

// ---------------------------------------------------------------- cellular

CellSettingsView::CellSettingsView(DvxConfig& config, const std::string& resource_dir,
                                   QWidget* parent)
    : QWidget(parent), config_(config) {
    const auto file = link_file(resource_dir, "cell_providers.json", "cellProviders",
                                "CellSettingsView: Error loading cell providers ");
    // Entries that are not objects are skipped, and a missing key becomes an empty string. The map
    // sorts by name, so the order in the file does not carry over to the picker.
    if (file.is_object())
        for (const auto& [name, p] : file.items())
            if (p.is_object())
                providers_[name] = {p.value("apn_host", ""), p.value("apn_user", ""),
                                    p.value("apn_pass", "")};
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(editor_heading(QStringLiteral("Cellular Configuration"), this));
    enabled_ = switch_box("cell-enabled", this);
    column->addWidget(
        setting_row(QStringLiteral("Enable on-board cellular"), QString(), enabled_, this));
    provider_ = new QComboBox(this);
    provider_->setObjectName(QStringLiteral("provider"));
    provider_->addItem(CUSTOM_APN);
    for (const auto& entry : providers_) provider_->addItem(QString::fromStdString(entry.first));
    column->addWidget(setting_row(QStringLiteral("Cellular provider"),
                                  QStringLiteral("Select the cellular provider you are using. "
                                                 "Choose 'Custom' to specify your own APN"),
                                  provider_, this));
    // The three APN fields share one container so that show_custom() can hide or show them, labels
    // included, in one call.
    custom_ = new QWidget(this);
    auto* form = new QFormLayout(custom_);
    host_ = text_field("apn-host", 64, custom_);
    user_ = text_field("apn-user", 64, custom_);
    password_ = text_field("apn-password", 64, custom_);
    form->addRow(QStringLiteral("APN Host"), host_);
    form->addRow(QStringLiteral("APN User Name"), user_);
    form->addRow(QStringLiteral("APN Password"), new SecretField(password_, custom_));
    column->addWidget(custom_);

    // toggled also fires when refill() calls setChecked(), hence the filling_ test here and in the
    // other handlers.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        config_.connectivityConfig.cellConfig.cellEnabled = on;
        changed();
    });
    // Pairs each field with the record member it edits, so one loop can connect all three.
    const std::pair<QLineEdit*, std::string CellConfig::*> fields[] = {
        {host_, &CellConfig::apnHost},
        {user_, &CellConfig::apnUser},
        {password_, &CellConfig::apnPass}};
    for (const auto& [field, member] : fields) {
        // The lambda captures this pointer by value, as the fields array is gone by the time a
        // signal arrives.
        std::string CellConfig::*target = member;
        connect(field, &QLineEdit::textChanged, this, [this, target](const QString& text) {
            if (filling_) return;
            config_.connectivityConfig.cellConfig.*target = text.toStdString();
            changed();
        });
    }
    // activated is sent for a choice by the user, not for setCurrentIndex(), so refill() can move
    // the picker without overwriting the APN values.
    connect(provider_, &QComboBox::activated, this, [this](int) {
        if (filling_) return;
        const auto it = providers_.find(provider_->currentText().toStdString());
        // Custom APN is not in the map. Choosing it reveals the fields with the current values and
        // leaves the record as it was.
        if (it == providers_.end()) {
            show_custom(true);
            return;
        }
        // setText() sends textChanged only when the text differs, and the field handlers above do
        // the storing. A provider that differs in host and user alone therefore calls changed()
        // twice, and picking the one already in use does not call it.
        host_->setText(QString::fromStdString(it->second[0]));  // each into the record
        user_->setText(QString::fromStdString(it->second[1]));
        password_->setText(QString::fromStdString(it->second[2]));
        show_custom(false);
    });
}

// The stale mark covers the whole connectivity part, which Bluetooth and telemetry edits in this
// code mark too. It is set before the hook runs, so the listener already sees it.
void CellSettingsView::changed() {
    config_.connectivityConfig.stale = true;
    if (on_modified) on_modified();
}

void CellSettingsView::show_custom(bool shown) { custom_->setVisible(shown); }

void CellSettingsView::refill() {
    // Must come before the first setter and be cleared after the last one. Otherwise loading the
    // record would mark it stale and report a change.
    filling_ = true;
    const CellConfig& cell = config_.connectivityConfig.cellConfig;
    enabled_->setChecked(cell.cellEnabled);
    host_->setText(QString::fromStdString(cell.apnHost));
    user_->setText(QString::fromStdString(cell.apnUser));
    password_->setText(QString::fromStdString(cell.apnPass));
    // 0 stands for Custom APN and stays when no provider matches.
    int index = 0;
    // The record holds no provider name, so the provider is worked out from the values: host, user
    // and password must all match. If two providers share the same three values, the later name in
    // sort order wins.
    for (const auto& [name, apn] : providers_)
        if (apn[0] == cell.apnHost && apn[1] == cell.apnUser && apn[2] == cell.apnPass)
            index = provider_->findText(QString::fromStdString(name));
    // findText() gives -1 for a text it cannot find; that is shown as Custom APN, and the test
    // below treats it the same way.
    provider_->setCurrentIndex(std::max(index, 0));
    show_custom(index <= 0);
    filling_ = false;
}

// ---------------------------------------------------------------- Wireless

WirelessConfigView::WirelessConfigView(ConfigEditorKit& kit, QWidget* parent)
    : ConfigEditor(kit, parent) {
    // The layout's parent widget is the page inside the scrolling area; the sections are made as
    // its children.
    QVBoxLayout* column = scrolling_column(*this);
    QWidget* page = column->parentWidget();
    const Capabilities& caps = config().capabilities;
    // The sections are chosen once, as the editor is built.
    if (caps.has_bluetooth()) column->addWidget(build_bluetooth(page));
    // A section that is not built leaves its member pointers null, and refill() uses that to tell
    // which sections exist.
    if (caps.has_wifi()) column->addWidget(build_wifi(page));
    if (caps.has_cellular()) {
        cell_ = new CellSettingsView(config(), kit.resource_dir, page);
        // The cellular view is a plain widget without modified() of its own, so its edits are
        // passed on to this editor here.
        cell_->on_modified = [this] { modified(); };
        column->addWidget(cell_);
    }
    column->addStretch(1);
}

QWidget* WirelessConfigView::build_bluetooth(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(editor_heading(QStringLiteral("Bluetooth"), box));
    bt_enabled_ = switch_box("bt-enabled", box);
    column->addWidget(setting_row(QStringLiteral("Bluetooth"),
                                  QStringLiteral("Enable Bluetooth support"), bt_enabled_, box));
    // Bluetooth settings live in the connectivity part, so this marks that one stale and not
    // wifi_config, which wifi_changed() looks after.
    connect(bt_enabled_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        config().connectivityConfig.bluetoothConfig.btEnabled = on;
        config().connectivityConfig.stale = true;
        modified();
    });
    auto* advanced = new QPushButton(QStringLiteral("Advanced"), box);
    advanced->setObjectName(QStringLiteral("Advanced"));
    connect(advanced, &QPushButton::clicked, this, [this] { open_bluetooth(); });
    column->addWidget(setting_row(QStringLiteral("Advanced configuration"),
                                  QStringLiteral("Change Bluetooth name and passkey"), advanced,
                                  box));
    return box;
}

// Opens with empty inputs and writes nothing while the user types. A blank input means "keep the
// current value", so name and passkey can be changed separately.
Popup* WirelessConfigView::open_bluetooth() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(plain_label(QStringLiteral("NOTE: current values not shown. Enter new "
                                                 "values to change settings. Changes will take "
                                                 "effect after restarting Dravik."),
                                  content));
    auto* form = new QFormLayout;
    auto* name = new BetterTextInput(content, 14, input::is_non_word_char);
    name->setObjectName(QStringLiteral("bt-name"));
    name->setPlaceholderText(QStringLiteral("Minimum 1 character"));
    // The submit handler only checks for too few characters; the upper limit of 4 and the digit
    // filter are set here.
    auto* pass = new BetterTextInput(content, 4, input::is_non_digit);
    pass->setObjectName(QStringLiteral("bt-passcode"));
    pass->setPlaceholderText(QStringLiteral("4 digits required"));
    form->addRow(QStringLiteral("New Name"), name);
    form->addRow(QStringLiteral("New Passcode"), new SecretField(pass, content));
    column->addLayout(form);
    QLabel* problem = plain_label(QString(), content);
    problem->setObjectName(QStringLiteral("bt-problem"));
    set_role(*problem, roles::ERROR_TEXT);
    column->addWidget(problem);
    column->addStretch(1);
    // The popup's callback may run after this editor is gone. The QPointer turns null then, where
    // a captured this would dangle.
    QPointer<WirelessConfigView> self(this);
    return editor_popup(this, QStringLiteral("Configure Bluetooth"), content,
                        [self, name, pass, problem](Popup* popup, bool ok) {
                            // Cancelling, or confirming after the editor is gone, closes the popup
                            // and leaves the record alone.
                            if (!ok || !self) {
                                popup->dismiss();
                                return;
                            }
                            const std::string passcode = pass->text().toStdString();
                            // An empty passcode passes and means no change; "12" has size 2 and is
                            // refused. The check stands before both writes, so a valid new name is
                            // not stored on its own when the passcode is too short.
                            if (!passcode.empty() && passcode.size() < 4) {
                                problem->setText(QStringLiteral("Passcode must be 4 digits"));
                                return;  // the popup stays
                            }
                            BluetoothConfig& bt = self->config().connectivityConfig.bluetoothConfig;
                            const std::string new_name = name->text().toStdString();
                            if (!new_name.empty()) bt.name = new_name;
                            if (!passcode.empty()) bt.passKey = passcode;
                            popup->dismiss();
                            // Confirming with both inputs blank changes nothing, so the record is
                            // not marked stale.
                            if (new_name.empty() && passcode.empty()) return;
                            self->config().connectivityConfig.stale = true;
                            self->modified();
                        },
                        {.size = {600, 400}});
}

QWidget* WirelessConfigView::build_wifi(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(editor_heading(QStringLiteral("WiFi"), box));
    wifi_active_ = switch_box("wifi-active", box);
    column->addWidget(setting_row(QStringLiteral("WiFi Support"), QString(), wifi_active_, box));
    client_active_ = switch_box("client-active", box);
    column->addWidget(
        setting_row(QStringLiteral("Client Mode"),
                    QStringLiteral("Use this mode to connect to an existing wireless network."),
                    client_active_, box));
    auto* client = new QFormLayout;
    client_ssid_ = text_field("client-ssid", 64, box);
    client_password_ = text_field("client-password", 64, box);
    client->addRow(QStringLiteral("SSID"), client_ssid_);
    client->addRow(QStringLiteral("Password"), new SecretField(client_password_, box));
    column->addLayout(client);
    ap_active_ = switch_box("ap-active", box);
    column->addWidget(setting_row(
        QStringLiteral("Access Point Mode"),
        QStringLiteral("Use this mode to create a wireless network for your mobile devices"),
        ap_active_, box));
    auto* ap = new QFormLayout;
    ap_ssid_ = text_field("ap-ssid", WIFI_AP_TEXT_MAX_LENGTH, box);
    ap_password_ = text_field("ap-password", WIFI_AP_TEXT_MAX_LENGTH, box);
    ap_warning_ = plain_label(QString(), box);
    ap_warning_->setObjectName(QStringLiteral("ap-warning"));
    set_role_within(*ap_warning_, roles::ERROR_TEXT);
    ap_warning_->setMinimumHeight(ap_warning_->fontMetrics().height() + 4);  // room when it speaks
    encryption_ = new QComboBox(box);
    encryption_->setObjectName(QStringLiteral("encryption"));
    // Each item shows the label but carries the file's key as its data, and the key is what the
    // record stores. A label that is not a string falls back to the key. If the file cannot be
    // loaded the list starts empty, and refill() adds the record's own value.
    const auto types = link_file(kit_.resource_dir, "ap_encryption.json", "types",
                                 "WirelessConfigView: Error loading encryption types ");
    if (types.is_object())
        for (const auto& [value, label] : types.items())
            encryption_->addItem(
                QString::fromStdString(label.is_string() ? label.get<std::string>() : value),
                QString::fromStdString(value));
    channel_ = new QComboBox(box);
    channel_->setObjectName(QStringLiteral("channel"));
    // The channel number is kept as item data because the index is one lower: channel 6 sits at
    // index 5.
    for (int c = 1; c <= AP_CHANNEL_MAX; ++c) channel_->addItem(QString::number(c), c);
    ap->addRow(QStringLiteral("SSID"), ap_ssid_);
    ap->addRow(QStringLiteral("Password"), new SecretField(ap_password_, box));
    ap->addRow(QString(), ap_warning_);
    ap->addRow(QStringLiteral("Encryption"), encryption_);
    ap->addRow(QStringLiteral("Channel"), channel_);
    column->addLayout(ap);

    // The handlers below capture the record itself through this reference, not the local name. The
    // record must therefore stay at the same address for as long as this view lives.
    WifiConfig& wifi = config().wifi_config;
    const std::pair<QCheckBox*, bool WifiConfig::*> switches[] = {
        {wifi_active_, &WifiConfig::active},
        {client_active_, &WifiConfig::client_mode_active},
        {ap_active_, &WifiConfig::ap_mode_active}};
    for (const auto& [box_switch, member] : switches) {
        bool WifiConfig::*target = member;
        connect(box_switch, &QCheckBox::toggled, this, [this, &wifi, target](bool on) {
            if (filling_) return;
            wifi.*target = on;
            wifi_changed("switch");
        });
    }
    // Text equal to the stored value returns early, so it neither marks the record stale nor logs
    // a change.
    connect(client_ssid_, &QLineEdit::textChanged, this, [this, &wifi](const QString& t) {
        if (filling_ || t.toStdString() == wifi.client_ssid) return;
        wifi.client_ssid = t.toStdString();
        wifi_changed("client ssid");
    });
    connect(client_password_, &QLineEdit::textChanged, this, [this, &wifi](const QString& t) {
        if (filling_ || t.toStdString() == wifi.client_password) return;
        wifi.client_password = t.toStdString();
        wifi_changed("client password");
    });
    // The comparison uses the trimmed text, so an edit that trimming removes is no change. The
    // field keeps what was typed; only the record gets the trimmed form.
    connect(ap_ssid_, &QLineEdit::textChanged, this, [this, &wifi](const QString& t) {
        const std::string ssid = trimmed_link_text(t.toStdString());
        if (filling_ || ssid == wifi.ap_ssid) return;
        wifi.ap_ssid = ssid;
        wifi_changed("ap ssid");
    });
    connect(ap_password_, &QLineEdit::textChanged, this, [this, &wifi](const QString& t) {
        if (filling_) return;
        const std::string password = trimmed_link_text(t.toStdString());
        // While the typed text is refused, the field and the record differ: the warning shows and
        // the last accepted password remains stored.
        if (!acceptable_ap_password(password)) {
            ap_warning_->setText(QStringLiteral("Password must be at least 8 characters"));
            return;  // the previous password stays
        }
        // Cleared before the equality test, so that typing the stored password again after a
        // refused one also removes the warning.
        ap_warning_->clear();
        if (password == wifi.ap_password) return;
        wifi.ap_password = password;
        wifi_changed("ap password");
    });
    connect(encryption_, &QComboBox::activated, this, [this, &wifi](int) {
        if (filling_) return;
        wifi.ap_encryption = encryption_->currentData().toString().toStdString();
        // Compares the stored key, not the label on screen, so labels can be reworded in the file.
        const bool open = wifi.ap_encryption == "none";
        if (open) {
            // clear() runs the password handler above, which may either store the empty text or
            // refuse it with a warning. The two lines after it give the same result in both cases:
            // no stored password and no warning.
            ap_password_->clear();
            wifi.ap_password.clear();
            ap_warning_->clear();
        }
        ap_password_->setEnabled(!open);
        wifi_changed("encryption");
    });
    connect(channel_, &QComboBox::activated, this, [this, &wifi](int) {
        if (filling_) return;
        wifi.ap_channel = channel_->currentData().toInt();
        wifi_changed("channel");
    });
    return box;
}

void WirelessConfigView::wifi_changed(const char* what) {
    // Only the name of a password, never its value.
    log::debug("WirelessConfigView: WiFi {} changed", what);
    // WiFi has a stale mark of its own, apart from the one on connectivityConfig.
    config().wifi_config.stale = true;
    modified();
}

void WirelessConfigView::refill() {
    filling_ = true;
    const ConnectivityConfig& conn = config().connectivityConfig;
    if (bt_enabled_) bt_enabled_->setChecked(conn.bluetoothConfig.btEnabled);
    // build_wifi() creates all the WiFi widgets together, so this one pointer answers for the
    // rest.
    if (wifi_active_) {
        const WifiConfig& wifi = config().wifi_config;
        wifi_active_->setChecked(wifi.active);
        client_active_->setChecked(wifi.client_mode_active);
        ap_active_->setChecked(wifi.ap_mode_active);
        client_ssid_->setText(QString::fromStdString(wifi.client_ssid));
        client_password_->setText(QString::fromStdString(wifi.client_password));
        ap_ssid_->setText(QString::fromStdString(wifi.ap_ssid));
        ap_password_->setText(QString::fromStdString(wifi.ap_password));
        // The password handler returns early during a fill, so a warning left from refused typing
        // has to be removed here.
        ap_warning_->clear();
        // Looks the key up in the item data. A value added below stays in the list, so the next
        // refill() finds it and does not add it twice.
        int index = encryption_->findData(QString::fromStdString(wifi.ap_encryption));
        if (index < 0) {  // a value of the logger's own is shown as it is
            encryption_->addItem(QString::fromStdString(wifi.ap_encryption),
                                 QString::fromStdString(wifi.ap_encryption));
            index = encryption_->count() - 1;
        }
        encryption_->setCurrentIndex(index);
        ap_password_->setEnabled(wifi.ap_encryption != "none");
        // Channel 6 is found at index 5. A number outside the list gives -1 and the first entry is
        // shown, while the record keeps its value until the user picks a channel.
        const int channel = channel_->findData(wifi.ap_channel);
        channel_->setCurrentIndex(std::max(channel, 0));
    }
    // The cellular view guards its own handlers with a separate filling_ flag.
    if (cell_) cell_->refill();
    filling_ = false;
}

// ---------------------------------------------------------------- Telemetry

TelemetryConfigView::TelemetryConfigView(ConfigEditorKit& kit, QWidget* parent)
    : ConfigEditor(kit, parent) {
    QVBoxLayout* column = scrolling_column(*this);
    QWidget* page = column->parentWidget();
    key_ = text_field("streaming-key", STREAMING_KEY_MAX_LENGTH, page);
    column->addWidget(
        setting_row(QStringLiteral("Telemetry Streaming Key"),
                    QStringLiteral("Enter the streaming key Vantor gives you for this logger"),
                    new SecretField(key_, page), page));
    key_error_ = plain_label(QString(), page);
    key_error_->setObjectName(QStringLiteral("key-error"));
    set_role_within(*key_error_, roles::ERROR_TEXT);
    key_error_->setMinimumHeight(key_error_->fontMetrics().height() + 4);
    column->addWidget(key_error_);
    connect(key_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        if (filling_) return;
        TelemetryConfig& tel = config().connectivityConfig.telemetryConfig;
        const std::string key = trimmed_link_text(typed.toStdString());
        // Tested before validation, so going back to the stored key clears the message and is not
        // counted as an edit.
        if (key == tel.deviceId) {
            key_error_->clear();
            return;
        }
        // An empty result means the key is acceptable, and setting that empty text also clears an
        // earlier message.
        const std::string problem = streaming_key_problem(key);
        key_error_->setText(QString::fromStdString(problem));
        if (!problem.empty()) return;  // the stored key stays
        tel.deviceId = key;
        config().connectivityConfig.stale = true;
        modified();
    });
    // Without cellular the switch is not made and background_ stays null, which refill() checks.
    if (config().capabilities.has_cellular()) {
        background_ = switch_box("background", page);
        column->addWidget(setting_row(
            QStringLiteral("Background Streaming"),
            QStringLiteral("Stream real-time telemetry continuously in the background. When "
                           "disabled, telemetry is synchronized with SD logging"),
            background_, page));
        connect(background_, &QCheckBox::toggled, this, [this](bool on) {
            if (filling_) return;
            config().connectivityConfig.telemetryConfig.backgroundStreaming = on;
            config().connectivityConfig.stale = true;
            modified();
        });
    }
    column->addStretch(1);
}

void TelemetryConfigView::refill() {
    filling_ = true;
    const TelemetryConfig& tel = config().connectivityConfig.telemetryConfig;
    key_->setText(QString::fromStdString(tel.deviceId));
    // The key handler does nothing during a fill, so a message about an earlier refused key is
    // cleared here.
    key_error_->clear();
    if (background_) background_->setChecked(tel.backgroundStreaming);
    filling_ = false;
}

}  // namespace dravik::ui
