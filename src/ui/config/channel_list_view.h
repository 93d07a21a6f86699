#pragma once
// The editors of the per-channel sections (analog, timer, GPIO, PWM): a
// scrolling list of collapsible items, one per channel, each item's channel
// editor built the first time it is opened. A channel editor fills itself
// from a record detached from it, so that filling marks nothing; only a
// user's change marks its channel stale.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/channel_sections.h"
#include "ui/config/config_editor.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dravik::ui {

class ChannelNameSelectorView;
class LiveChannelValues;
class SampleRateSelectorView;

// The editor of one channel: the channel and sample-rate pickers, with the
// channel's live value beside them, and what the specific editor adds.
class BaseChannelView : public QWidget {
    Q_OBJECT
  public:
    BaseChannelView(ConfigEditorKit& kit, LiveChannelValues* live, QWidget* parent);

    // After a user's change of the channel (marked stale).
    std::function<void(BaseChannel*)> on_modified;

    BaseChannel* channelConfig() const { return channel_; }
    ChannelNameSelectorView* channel_picker() const { return channel_picker_; }
    SampleRateSelectorView* rate_picker() const { return rate_picker_; }
    QLabel* live_value() const { return live_value_; }
    // The highest rate the rate picker offers.
    int max_sample_rate() const { return max_sample_rate_; }

  protected:
    // The two pickers and the live value, in a row.
    QWidget* picker_row() const { return picker_row_; }
    // Detaches the record; the specific editor then sets its widgets and
    // calls attach().
    void detach();
    // Fills the pickers from `channel` and attaches it.
    void attach(BaseChannel* channel, int max_sample_rate);
    // Marks the attached channel stale and raises on_modified; nothing
    // while detached.
    void mark_modified();

    ConfigEditorKit& kit_;

  private:
    BaseChannel* channel_ = nullptr;
    int max_sample_rate_ = 0;
    QWidget* picker_row_;
    ChannelNameSelectorView* channel_picker_;
    SampleRateSelectorView* rate_picker_;
    QLabel* live_value_;
};

// A collapsible item whose content is built when first opened.
class LazyloadAccordionItem : public QWidget {
    Q_OBJECT
  public:
    LazyloadAccordionItem(QString title, std::function<QWidget*()> builder, QWidget* parent);

    void set_title(const QString& title);
    QString title() const;
    bool expanded() const;
    void set_expanded(bool expanded);
    // The built content, or null.
    QWidget* content() const { return content_; }
    QPushButton* header() const { return header_; }

  private:
    QPushButton* header_;
    std::function<QWidget*()> builder_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_;
};

class BaseMultiChannelConfigView : public ConfigEditor {
    Q_OBJECT
  public:
    ~BaseMultiChannelConfigView() override;

    void refill() override { on_config_updated(config()); }
    // Items for the section's channels, the built editors refilled and every
    // title refreshed; marks nothing.
    void on_config_updated(DvxConfig& config);

    int item_count() const { return static_cast<int>(items_.size()); }
    LazyloadAccordionItem* item(int index) const;
    // Opens the item (building its editor the first time) and answers its editor.
    BaseChannelView* expand(int index);
    // The item's editor once built, else null.
    BaseChannelView* channel_view(int index) const;

  protected:
    BaseMultiChannelConfigView(ConfigEditorKit& kit, std::string channel_title, QWidget* parent);
    virtual int channel_count() const = 0;
    virtual BaseChannel* channel_record(int index) const = 0;
    // A new channel editor filled from channel `index`'s record.
    virtual BaseChannelView* channel_builder(int index, int max_sample_rate) = 0;
    virtual void refill_channel(BaseChannelView& view, int index, int max_sample_rate) = 0;
    LiveChannelValues* live() const { return live_.get(); }

  private:
    void refresh_title(int index);

    std::string channel_title_;
    int max_sample_rate_ = 0;
    QVBoxLayout* list_;
    std::vector<LazyloadAccordionItem*> items_;
    std::unique_ptr<LiveChannelValues> live_;
};

// A per-channel section's editor over channel records of one type, each
// edited by a View (a BaseChannelView with on_config_updated(Channel*, int)).
template <typename Channel, typename View>
class ChannelListOf : public BaseMultiChannelConfigView {
  public:
    using Section = ChannelSection<Channel>;

  protected:
    using BaseMultiChannelConfigView::BaseMultiChannelConfigView;
    // The section this editor edits.
    virtual Section& get_specific_config(DvxConfig& config) const = 0;

    int channel_count() const override {
        return static_cast<int>(get_specific_config(config()).channels.size());
    }
    Channel* typed_record(int index) const {
        auto& channels = get_specific_config(config()).channels;
        return index < static_cast<int>(channels.size())
                   ? channels[static_cast<std::size_t>(index)].get()
                   : nullptr;
    }
    BaseChannel* channel_record(int index) const override { return typed_record(index); }
    BaseChannelView* channel_builder(int index, int max_sample_rate) override {
        auto* view = new View(kit_, live(), this);  // under the editor's sheet
        view->on_config_updated(typed_record(index), max_sample_rate);
        return view;
    }
    void refill_channel(BaseChannelView& view, int index, int max_sample_rate) override {
        static_cast<View&>(view).on_config_updated(typed_record(index), max_sample_rate);
    }
};

}  // namespace dravik::ui
