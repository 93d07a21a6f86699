/*
 * Writes streamed channel values into the labels of an editor's rows. The first track() call with
 * a bus starts a listener, which feeds show_values(), and a timer, which runs check_fresh(). They
 * share fresh_: the timer alone updates it after the start, and samples are shown only while it is
 * true.
 */
#include "ui/config/live_channel_values.h"

#include "config/base_channel.h"
#include "core/input_rules.h"
#include "live/data_bus.h"
#include "live/data_freshness.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

LiveChannelValues::LiveChannelValues(DataBus* bus) : bus_(bus) {}

LiveChannelValues::~LiveChannelValues() = default;

void LiveChannelValues::track(QLabel* label, std::function<const BaseChannel*()> channel) {
    label->clear();
    rows_.push_back({label, std::move(channel)});
    if (!bus_ || listener_.active()) return;
    // Values already on the bus count as fresh until DATA_STALE_AFTER_MS
    // passes without another sample.
    last_count_ = bus_->samples_received();
    last_sample_ms_ = ui_clock().now_ms();
    fresh_ = last_count_ > 0;
    freshness_timer_ =
        ui_clock().schedule_interval_scoped(DATA_FRESHNESS_CHECK_MS, [this] { check_fresh(); });
    // The bus calls its listeners on the GUI thread.
    listener_ =
        bus_->add_sample_listener([this](const ChannelValueMap& values) { show_values(values); });
}

void LiveChannelValues::check_fresh() {
    const std::int64_t now = ui_clock().now_ms();
    const std::uint64_t count = bus_->samples_received();
    // A changed count is what proves new samples came; its time is therefore accurate only to the
    // interval of this check.
    if (count != last_count_) {
        last_count_ = count;
        last_sample_ms_ = now;
    }
    fresh_ = count > 0 && now - last_sample_ms_ <= DATA_STALE_AFTER_MS;
    // A bus that stops with the link calls no listener again: cleared here.
    if (!fresh_)
        for (const Row& row : rows_)
            if (row.label) row.label->clear();
}

void LiveChannelValues::show_values(const ChannelValueMap& values) {
    // After a gap, samples stay hidden until the next check_fresh() notices the new count.
    if (!fresh_) return;
    // Rows whose label was destroyed go first, so the loop below can use each label without a
    // test.
    std::erase_if(rows_, [](const Row& r) { return r.label.isNull(); });
    for (const Row& row : rows_) {
        const BaseChannel* channel = row.channel();
        const double* value = channel ? values.find(channel->name) : nullptr;
        QString text;
        if (value) {
            text = QString::fromStdString(input::format_spin_value(*value, channel->precision));
            if (!channel->units.empty())
                text += QLatin1Char(' ') + QString::fromStdString(channel->units);
        }
        if (row.label->text() != text) row.label->setText(text);
    }
}

}  // namespace dravik::ui
