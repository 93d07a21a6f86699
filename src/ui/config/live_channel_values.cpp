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
    freshness_ = std::make_unique<DataFreshness>(ui_clock(), *bus_);
    // The bus calls its listeners on the GUI thread.
    listener_ =
        bus_->add_sample_listener([this](const ChannelValueMap& values) { show_values(values); });
}

void LiveChannelValues::show_values(const ChannelValueMap& values) {
    const bool stale = freshness_->stale();
    std::erase_if(rows_, [](const Row& r) { return r.label.isNull(); });
    for (const Row& row : rows_) {
        const BaseChannel* channel = row.channel();
        const double* value = channel && !stale ? values.find(channel->name) : nullptr;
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
