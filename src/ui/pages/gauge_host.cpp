/*
 * Builds a gauge from a JSON record and feeds it with channel series for each source added to the
 * host. update_gauge replaces the gauge and derives the channel list, request_data asks the store,
 * and the answer arrives later through a guard that the destructor closes. The sources belong to
 * the host rather than to the gauge, so a newly built gauge is filled for those already added.
 * User actions leave through the page's callbacks, which may be unset.
 */
#include "ui/pages/gauge_host.h"

#include <QMenu>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "dash/gauge_types.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/gauge_factory.h"

namespace dravik::ui {

namespace {
constexpr int kGearSize = 26;

// Reads {"Gauge Type": {"gauge": "Tiny Digital"}} as "Tiny Digital"; a missing level or a wrong
// JSON type gives nullopt instead of an exception.
std::optional<std::string> gauge_type_of(const nlohmann::json& record) {
    if (!record.is_object()) return std::nullopt;
    const auto type = record.find("Gauge Type");
    if (type == record.end() || !type->is_object()) return std::nullopt;
    const auto name = type->find("gauge");
    if (name == type->end() || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
}
}  // namespace

std::vector<std::string> collect_gauge_channels(const nlohmann::json& record,
                                                const std::string& type,
                                                const GaugeChannelRoles& roles) {
    std::vector<std::string> out;
    // Keeps the first occurrence, so the order is stable: user channels "A", ["B", "A"] and a
    // preset "B" give A, B. Empty names are dropped.
    auto add = [&out](const std::string& name) {
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    };
    for (const auto& key : gauge_factory_get_user_channel_keys(type)) {
        const auto tab = record.find(key);
        if (tab == record.end() || !tab->is_object()) continue;
        const auto channel = tab->find("channel");
        if (channel == tab->end()) continue;
        if (channel->is_string())
            add(channel->get<std::string>());
        else if (channel->is_array())
            for (const auto& c : *channel)
                if (c.is_string()) add(c.get<std::string>());
    }
    for (const auto& c : gauge_factory_get_preset_channels(type, roles)) add(c);
    return out;
}

GaugeHost::GaugeHost(PageDataStore* store, GaugeContext context, bool fixed, QWidget* parent)
    : QWidget(parent), store_(store), context_(std::move(context)), fixed_(fixed) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    message_ = plain_label(QString(), this);
    message_->setAlignment(Qt::AlignCenter);
    set_role(*message_, roles::SECONDARY_TEXT);
    layout->addWidget(message_);
    gear_ = new IconButton(icons::COG, ColorScheme::get_light_primary_text(), this);
    gear_->setObjectName(QStringLiteral("gear"));
    gear_->resize(kGearSize, kGearSize);
    gear_->set_faded_alpha(0.25);
    gear_->setVisible(!fixed_);
    connect(gear_, &QAbstractButton::clicked, this, [this] { show_menu(); });
}

GaugeHost::~GaugeHost() {
    // The gauge itself is a child widget, which Qt deletes after this body; here it is only told
    // to shut down.
    answers_.close();  // the gauge goes first, and no answer may reach it
    if (gauge_) gauge_->destroy_gauge();
}

bool GaugeHost::update_gauge(const nlohmann::json& record) {
    // A record that is no object is kept as an empty one, so gauge_record() returns an object in
    // either case.
    record_ = record.is_object() ? record : nlohmann::json::object();
    if (gauge_) {
        gauge_->destroy_gauge();
        delete gauge_;
        gauge_ = nullptr;
    }
    // Cleared before the type is known, so that a host left without a gauge reports no channels
    // and request_data does nothing.
    channels_.clear();
    const auto type = gauge_type_of(record_);
    if (!type) {
        message_->setText(QString::fromLatin1(SELECT_GAUGE_TYPE_TEXT));
        message_->show();
        return false;
    }
    gauge_ = gauge_factory_create(*type, this);
    if (!gauge_) {
        message_->setText(QString::fromStdString(*type) + QStringLiteral(": not available"));
        message_->show();
        return false;
    }
    message_->hide();
    // The settings the host remembers are applied again here, because a new gauge knows nothing of
    // earlier calls to the setters.
    gauge_->set_opaque_background(opaque_background_);
    gauge_->set_gauge_config(record_);
    gauge_->set_context(context_);
    gauge_->set_data_index_callback(data_index_callback_);
    gauge_->on_reload_data = [this] {
        for (const auto& s : sources_) request_data(s);
    };
    static_cast<QVBoxLayout*>(layout())->addWidget(gauge_);
    gauge_->show();
    // The gear lies over the gauge outside the layout, and a newly shown gauge would otherwise
    // cover it.
    gear_->raise();
    // The channels must be known before the requests below, since request_data returns at once
    // while the list is empty.
    channels_ = collect_gauge_channels(record_, *type, context_.roles);
    for (const auto& s : sources_) request_data(s);
    if (on_gauge_updated) on_gauge_updated(this, channels_);
    return true;
}

void GaugeHost::request_data(const SourceRef& source) {
    if (!store_ || !gauge_ || channels_.empty()) return;
    const bool everything = std::find(channels_.begin(), channels_.end(), "*") != channels_.end();
    BaseGauge* gauge = gauge_;
    // A copy, since the answer comes later and channels_ may have been replaced by then. For "*"
    // the names are taken from the answer instead.
    const auto requested = channels_;
    store_->get_channel_data(
        source, channels_,
        answers_.wrap([this, gauge, requested, everything](const PageDataStore::Results& results) {
            if (gauge_ != gauge) return;  // the gauge changed meanwhile
            std::vector<std::string> names = requested;
            if (everything) {
                names.clear();
                for (const auto& [name, data] : results) names.push_back(name);
            }
            gauge->add_results(names, results);
            // The range is only widened, so the series of a second source cannot shrink what the
            // first one needed.
            for (const auto& [name, data] : results) gauge->widen_range(data.min, data.max);
        }));
}

void GaugeHost::add_lap(const SourceRef& source) {
    // A source already present is ignored, which spares a second request. It is remembered even
    // without a gauge, and update_gauge then asks for its data.
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) return;
    sources_.push_back(source);
    request_data(source);
}

void GaugeHost::remove_lap(const SourceRef& source) {
    std::erase(sources_, source);
    if (gauge_)
        for (const auto& c : channels_) gauge_->remove_channel(c, source);
}

void GaugeHost::update_data(const SourceRef& source, std::size_t appended, std::size_t removed) {
    if (gauge_) gauge_->update_data(source, appended, removed);
}

void GaugeHost::update_data_index(const SourceRef& source, std::size_t index) {
    if (gauge_) gauge_->update_data_index(source, index);
}

void GaugeHost::clear_data(const SourceRef& source) {
    if (gauge_) gauge_->clear_data(source);
}

void GaugeHost::reload_lap(const SourceRef& source) {
    if (!gauge_ || std::find(sources_.begin(), sources_.end(), source) == sources_.end()) return;
    gauge_->clear_data(source);
    // The gauge holds nothing for this source until the store's answer arrives.
    request_data(source);
}

void GaugeHost::set_opaque_background(bool on) {
    opaque_background_ = on;
    if (gauge_) gauge_->set_opaque_background(on);
}

void GaugeHost::set_locked(bool locked) {
    locked_ = locked;
    gear_->setEnabled(!locked);
    gear_->set_faded_alpha(locked ? 0.1 : 0.25);
    gear_->fade();
}

void GaugeHost::show_menu() {
    // The gear is disabled while locked, but the menu checks the lock itself as well.
    if (locked_) return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("EDIT"), this, [this] {
        if (on_edit) on_edit(this);
    });
    if (!fixed_) {
        menu.addAction(QStringLiteral("DELETE"), this, [this] {
            if (on_remove) on_remove(this);
        });
        // Without a handler the drawing order entries are left out. The modes are string literals,
        // so the captured pointers stay valid.
        if (on_update_z_index)
            for (const char* mode : {"RAISE", "LOWER", "RAISE TO TOP", "LOWER TO BOTTOM"})
                menu.addAction(QString::fromLatin1(mode), this,
                               [this, mode] { on_update_z_index(this, mode); });
    }
    menu.exec(gear_->mapToGlobal(QPoint(0, gear_->height())));
}

void GaugeHost::mousePressEvent(QMouseEvent* event) {
    if (fixed_ && !locked_ && on_edit) {
        on_edit(this);
        return;
    }
    // The base class ignores the press, which lets it travel on to the parent widget.
    QWidget::mousePressEvent(event);
}

void GaugeHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout does not manage the gear, so it is kept in the top right corner by hand: at a
    // width of 200 its x is 200 - 26 - 2 = 172.
    gear_->move(width() - kGearSize - 2, 2);
}

}  // namespace dravik::ui
