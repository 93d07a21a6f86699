/*
 * Shows a section's channels as collapsible items and edits each channel's record in place. On a
 * config update the list matches its items to the channel count, refills the editors already built
 * and renews the titles. A user's pick travels from a picker's callback to mark_modified, then
 * through on_modified to the list, which refreshes that title and reports the change. Filling an
 * editor must run as detach, set the widgets, attach, because the attached record pointer is what
 * lets a change count.
 */
#include "ui/config/channel_list_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/channel_editor_rules.h"
#include "ui/config/channel_pickers.h"
#include "ui/config/live_channel_values.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {
namespace {

constexpr int LIVE_VALUE_WIDTH = 90;
constexpr int ITEM_HEADER_HEIGHT = 40;

QString item_header_text(const QString& title, bool expanded) {
    // A right- or down-pointing triangle before the title.
    return (expanded ? QStringLiteral("\u25BE  ") : QStringLiteral("\u25B8  ")) + title;
}

}  // namespace

BaseChannelView::BaseChannelView(ConfigEditorKit& kit, LiveChannelValues* live, QWidget* parent)
    : QWidget(parent), kit_(kit) {
    picker_row_ = new QWidget(this);
    auto* row = new QHBoxLayout(picker_row_);
    row->setContentsMargins(0, 0, 0, 0);
    channel_picker_ = new ChannelNameSelectorView(picker_row_);
    channel_picker_->on_channels_updated(kit.channels);
    rate_picker_ = new SampleRateSelectorView(picker_row_);
    live_value_ = plain_label(QString(), picker_row_);
    live_value_->setObjectName(QStringLiteral("live-value"));
    live_value_->setWordWrap(false);
    live_value_->setFont(mono_font(16));
    live_value_->setMinimumWidth(LIVE_VALUE_WIDTH);
    live_value_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    set_role_within(*live_value_, roles::ACCENT_TEXT);
    row->addWidget(channel_picker_, 2);
    row->addWidget(rate_picker_, 1);
    row->addWidget(live_value_, 0, Qt::AlignBottom);
    // The lambda reads channel_ each time it is called, so it answers whichever record is attached
    // by then, or null while none is.
    if (live) live->track(live_value_, [this]() -> const BaseChannel* { return channel_; });
    // The channel picker has already written its pick to the record, so marking is enough here.
    // The rate picker below holds no record, so its callback must store the rate itself.
    channel_picker_->on_channel = [this](BaseChannel*) { mark_modified(); };
    rate_picker_->on_sample_rate = [this](int rate) {
        if (!channel_) return;
        channel_->sampleRate = rate;
        mark_modified();
    };
}

void BaseChannelView::detach() {
    channel_ = nullptr;
    channel_picker_->setValue(nullptr);  // no picks until attached again
}

// channel_ is set last, so a callback raised while the pickers fill still finds null and marks
// nothing. That holds only after detach(); otherwise the former record would still be attached.
// With a null channel the rate picker keeps its last contents.
void BaseChannelView::attach(BaseChannel* channel, int max_sample_rate) {
    max_sample_rate_ = max_sample_rate;
    if (channel) rate_picker_->setValue(channel->sampleRate, max_sample_rate);
    channel_picker_->setValue(channel);
    channel_ = channel;
}

void BaseChannelView::mark_modified() {
    if (!channel_) return;
    channel_->stale = true;
    if (on_modified) on_modified(channel_);
}

LazyloadAccordionItem::LazyloadAccordionItem(QString title, std::function<QWidget*()> builder,
                                             QWidget* parent)
    : QWidget(parent), builder_(std::move(builder)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    header_ = new QPushButton(this);
    header_->setObjectName(QStringLiteral("item-header"));
    header_->setCheckable(true);
    header_->setMinimumHeight(ITEM_HEADER_HEIGHT);
    header_->setFont(text_font(17));
    set_role_within(*header_, roles::MENU_ROW);
    // The bare title is kept as a property because the button's text also carries the triangle.
    header_->setProperty("title", title);
    header_->setText(item_header_text(title, false));
    layout_->addWidget(header_);
    connect(header_, &QPushButton::toggled, this, [this](bool on) { set_expanded(on); });
}

void LazyloadAccordionItem::set_title(const QString& title) {
    header_->setProperty("title", title);
    header_->setText(item_header_text(title, expanded()));
}

QString LazyloadAccordionItem::title() const { return header_->property("title").toString(); }

// isVisibleTo leaves the item's own ancestors out of account, so an open item still counts as
// expanded while its tab or window is hidden.
bool LazyloadAccordionItem::expanded() const { return content_ && content_->isVisibleTo(this); }

void LazyloadAccordionItem::set_expanded(bool expanded) {
    if (expanded && !content_) {
        content_ = builder_();
        // Reparenting hides a widget, so the setVisible below must come after it.
        content_->setParent(this);
        layout_->addWidget(content_);
    }
    if (content_) content_->setVisible(expanded);
    {
        // When code calls this method, an unblocked setChecked would raise toggled and enter it a
        // second time. After a click the button already has the state.
        const QSignalBlocker quiet(header_);
        header_->setChecked(expanded);
    }
    header_->setText(item_header_text(title(), expanded));
}

BaseMultiChannelConfigView::BaseMultiChannelConfigView(ConfigEditorKit& kit,
                                                       std::string channel_title, QWidget* parent)
    : ConfigEditor(kit, parent),
      channel_title_(std::move(channel_title)),
      live_(std::make_unique<LiveChannelValues>(kit.data_bus)) {
    apply_role_sheet(*this);
    list_ = scrolling_column(*this);
    list_->setSpacing(4);
    // The stretch stays last and takes the spare height, so a few items sit at the top;
    // on_config_updated inserts its items in front of it.
    list_->addStretch(1);
}

BaseMultiChannelConfigView::~BaseMultiChannelConfigView() = default;

LazyloadAccordionItem* BaseMultiChannelConfigView::item(int index) const {
    return index >= 0 && index < item_count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

BaseChannelView* BaseMultiChannelConfigView::expand(int index) {
    if (LazyloadAccordionItem* it = item(index)) it->set_expanded(true);
    return channel_view(index);
}

BaseChannelView* BaseMultiChannelConfigView::channel_view(int index) const {
    LazyloadAccordionItem* it = item(index);
    // The cast holds because the builder given to each item in on_config_updated returns a
    // BaseChannelView.
    return it ? static_cast<BaseChannelView*>(it->content()) : nullptr;
}

void BaseMultiChannelConfigView::on_config_updated(DvxConfig& config) {
    max_sample_rate_ = config.capabilities.sample_rates.sensor;
    const int count = channel_count();
    if (count != item_count()) {
        // Items are remade only when the count differs: going from 8 to 10 deletes the eight with
        // their editors and makes ten collapsed ones. With an equal count, open items stay open.
        for (LazyloadAccordionItem* it : items_) delete it;
        items_.clear();
        for (int i = 0; i < count; ++i) {
            // The callbacks capture the index, not the record, so they reach the current record
            // when they run. The rate limit is likewise read when the item is opened.
            auto* it = new LazyloadAccordionItem(
                QString::fromStdString(channel_title_ + std::to_string(i + 1)),
                [this, i]() -> QWidget* {
                    BaseChannelView* view = channel_builder(i, max_sample_rate_);
                    view->on_modified = [this, i](BaseChannel*) {
                        refresh_title(i);
                        modified();
                    };
                    return view;
                },
                list_->parentWidget());
            list_->insertWidget(i, it);
            items_.push_back(it);
        }
    }
    for (int i = 0; i < count; ++i) {
        if (BaseChannelView* view = channel_view(i)) refill_channel(*view, i, max_sample_rate_);
        refresh_title(i);
    }
}

void BaseMultiChannelConfigView::refresh_title(int index) {
    if (LazyloadAccordionItem* it = item(index))
        it->set_title(QString::fromStdString(channel_item_title(channel_record(index))));
}

}  // namespace dravik::ui
