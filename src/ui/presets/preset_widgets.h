#pragma once
// The pieces of the preset screens: the five stars of a rating, one list
// entry, the cloud preset list (search, pages, RETRY, or the log-in button
// while nobody is logged in) and images fetched from the cloud within limits.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "cloud/vantor_records.h"
#include "library/preset_pager.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dravik::ui {

class IconLoginButton;

// Loads an image from the cloud into the label: only http or https, at most
// MAX_IMAGE_BYTES, decoded only when its size is within the limits; anything
// else shows the placeholder text. Nothing happens once the label is gone.
// The service's own images (previews of private presets) need the user's
// token: it is sent only to the service's origin, never to another host.
// A fallback picture, when given, stands in for the placeholder text.
void fetch_image(const std::string& address, QLabel* label, QSize size,
                 const VantorAPI* service = nullptr, const QPixmap& fallback = {});
// A round badge with the first letter of the name, for a user without an avatar.
QPixmap initial_badge(const QString& name, int side);
// Shows a picture file from this machine (a system preset's preview, a chosen
// preview) within the same limits; false, with the placeholder, when it cannot.
bool show_image_file(const std::string& path, QLabel* label, QSize size);
// Reads a picture file within the limits; a null image when it cannot.
QImage read_image_file(const std::string& path);

class StarsButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit StarsButton(QWidget* parent = nullptr);
    void set_rating(double rating, long long count);
    double rating() const { return rating_; }
    QSize sizeHint() const override { return {190, 26}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double rating_ = 0;
    long long count_ = 0;
};

// The preview picture, name, notes (two lines at most) and, for a cloud
// preset, its stars.
class PresetEntry : public QAbstractButton {
    Q_OBJECT
  public:
    PresetEntry(const QString& name, const QString& notes, bool cloud, QWidget* parent = nullptr);
    StarsButton* stars() const { return stars_; }
    // Shows the preview picture (or "No preview").
    QLabel* preview() const { return preview_; }
    static QSize preview_size();
    QSize sizeHint() const override { return {400, 80}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    static int text_left();
    QString name_, notes_;
    QLabel* preview_;
    StarsButton* stars_ = nullptr;
};

class CloudPresetList : public QWidget {
    Q_OBJECT
  public:
    // own: the user's presets ("Yours"), else every shared one.
    CloudPresetList(std::string mapping_type, bool own, QWidget* parent = nullptr);
    ~CloudPresetList() override;

    // A new client (null: nobody logged in) starts over; the list loads when next shown.
    void set_vantor(std::shared_ptr<VantorAPI> vantor);
    // Loads the first page unless it did already.
    void load_once();
    void reload();

    std::function<void(const VantorRecord&)> on_chosen;
    std::function<void(const VantorRecord&)> on_rate;
    std::function<void()> on_login_request;

    PresetPager* pager() const { return pager_.get(); }
    QLineEdit* search_field() const { return search_; }
    QLabel* notice() const { return notice_; }
    QPushButton* retry_button() const { return retry_; }
    IconLoginButton* login_button() const { return login_; }
    QScrollArea* scroll() const { return scroll_; }
    std::vector<PresetEntry*> entries() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void show_state();
    void on_scrolled();

    std::string mapping_type_;
    bool own_;
    std::shared_ptr<VantorAPI> vantor_;
    std::unique_ptr<PresetPager> pager_;
    Event<>::Subscription pager_changed_;
    bool loaded_ = false;
    std::size_t shown_ = 0;
    QLineEdit* search_;
    QScrollArea* scroll_;
    QWidget* entries_host_;
    QVBoxLayout* entries_;
    QLabel* notice_;
    QPushButton* retry_;
    IconLoginButton* login_;
};

}  // namespace dravik::ui
