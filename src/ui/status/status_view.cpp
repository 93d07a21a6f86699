/*
 * Shows one section of a status report at a time: a menu on the left whose items carry a section
 * key, and a header, buttons, error line and table that follow the chosen key. Every change of
 * state ends in render(), which rebuilds the sections from the last message, the version text, the
 * account and the tracks, and picks the one whose key matches the current menu item. Menu clicks,
 * enter(), set_vantor() and show_status() all lead there, the third by a posted call. The pump
 * subscription is taken in enter() and dropped in leave(), while the last message stays in
 * status_.
 */
#include "ui/status/status_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/status_text.h"
#include "cloud/vantor_api.h"
#include "core/logging.h"
#include "core/version.h"
#include "live/status_pump.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/vantor/icon_login_button.h"

namespace dravik::ui {

namespace {

constexpr int LOGO_HEIGHT = 48;

// Returns a default StatusAccount when the API object or its account is null, so render() can call
// it whether or not somebody is logged in.
StatusAccount account_of(const std::shared_ptr<VantorAPI>& vantor) {
    StatusAccount account;
    if (!vantor || !vantor->vantor_account) return account;
    account.username = vantor->vantor_account->text("username");
    account.email = vantor->vantor_account->text("email");
    return account;
}

}  // namespace

// The widgets are children of the view, so Qt deletes them with it and the plain member pointers
// need no cleanup. Signals are connected after the menu has its entries and current row, so
// filling it does not set off a render() halfway through; the call at the end draws the first
// state.
StatusView::StatusView(TrackManager* tracks, StatusPump* pump, QWidget* parent)
    : Screen(parent), tracks_(tracks), pump_(pump) {
    fill_background(*this, to_qcolor(ColorScheme::get_dark_background()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    menu_ = new QListWidget(this);
    menu_->setObjectName(QStringLiteral("status menu"));
    menu_->setFont(text_font(17));
    menu_->setFixedWidth(200);
    set_role(*menu_, roles::PICKER_LIST);
    layout->addWidget(menu_);
    auto* right = new QVBoxLayout;
    header_ = plain_label(QStringLiteral("Waiting for Data"), this);
    QFont heading = text_font(22);
    heading.setBold(true);
    header_->setFont(heading);
    right->addWidget(header_);
    auto* buttons = new QHBoxLayout;
    copy_ = new QPushButton(QStringLiteral("COPY"), this);
    copy_->setObjectName(QStringLiteral("COPY"));
    account_ = new QPushButton(QStringLiteral("LOGIN"), this);
    account_->setObjectName(QStringLiteral("account"));
    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("vantor logo"));
    const QPixmap logo = vantor_logo();
    // Qt prints a warning when a null pixmap is scaled, so without a logo the label simply stays
    // empty.
    if (!logo.isNull())
        logo_->setPixmap(logo.scaledToHeight(LOGO_HEIGHT, Qt::SmoothTransformation));
    buttons->addWidget(logo_);
    buttons->addWidget(copy_);
    buttons->addWidget(account_);
    buttons->addStretch(1);
    right->addLayout(buttons);
    error_ = plain_label(QString(), this);
    set_role(*error_, roles::ERROR_TEXT);
    error_->setMinimumHeight(error_->fontMetrics().height() + 4);
    right->addWidget(error_);
    table_ = new QTableWidget(0, 2, this);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The first column is as wide as its longest title and the last one takes whatever room
    // remains.
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setShowGrid(false);
    table_->setFont(text_font(16));
    table_->setFocusPolicy(Qt::NoFocus);
    right->addWidget(table_, 1);
    layout->addLayout(right, 1);

    // These two entries exist before any message arrives. The key in Qt::UserRole, not the
    // translated label, is what render() compares with the sections.
    for (const char* key : {"app", "vantor"}) {
        // Giving the list as parent appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(QString::fromStdString(status_menu_label(key)), menu_);
        item->setData(Qt::UserRole, QString::fromLatin1(key));
    }
    menu_->setCurrentRow(0);
    connect(menu_, &QListWidget::currentRowChanged, this, [this] { render(); });
    connect(copy_, &QPushButton::clicked, this, [this] { copy_log(); });
    // The choice is made at click time from vantor_, the same test that render() uses for the
    // button's text. An unset callback makes the click do nothing; it does not fall through to the
    // other one.
    connect(account_, &QPushButton::clicked, this, [this] {
        if (vantor_) {
            if (on_logout_request) on_logout_request();
        } else if (on_login_request) {
            on_login_request();
        }
    });
    render();
}

StatusView::~StatusView() = default;

void StatusView::enter() {
    // The callback holds a bare this, so the subscription must not outlive the view; keeping it in
    // a member ties the two together. Without a pump the view still renders what it has.
    if (pump_) listening_ = pump_->add_listener([this](const Message& m) { show_status(m); });
    render();
}

// status_ is left alone, so the next enter() shows the last message until a new one comes.
void StatusView::leave() { listening_.reset(); }

void StatusView::set_vantor(const std::shared_ptr<VantorAPI>& vantor) {
    vantor_ = vantor;
    // The drawing is posted, so the view may be deleted before it runs. The QPointer is null by
    // then and the call does nothing.
    QPointer<StatusView> self(this);
    ui_clock().post([self] {
        if (self) self->render();
    });
}

void StatusView::show_status(const nlohmann::ordered_json& message) {
    // Reading a missing key from a const json object is undefined, hence contains() first. A
    // message without a status replaces the old one with null; nothing is carried over or merged.
    status_ = message.is_object() && message.contains("status") ? message["status"]
                                                                : nlohmann::ordered_json();
    // A status that is not an object does not use up the one filling, so a later message can still
    // add the sections.
    if (!menu_filled_ && status_.is_object()) {
        // The first message names the sections; later ones keep the menu as it is.
        menu_filled_ = true;
        // An ordered_json iterates in insertion order, so the menu follows the order of the
        // message. The items go after the two fixed ones and leave the current row unchanged.
        for (const auto& [key, section] : status_.items()) {
            auto* item = new QListWidgetItem(QString::fromStdString(status_menu_label(key)), menu_);
            item->setData(Qt::UserRole, QString::fromStdString(key));
        }
    }
    render();
}

bool StatusView::select(const QString& label) {
    const auto found = menu_->findItems(label, Qt::MatchExactly);
    if (found.isEmpty()) return false;
    // This reaches render() through currentRowChanged, which Qt emits only if the row really
    // changes. If several entries share the label, the first is taken.
    menu_->setCurrentItem(found.front());
    return true;
}

void StatusView::render() {
    const QListWidgetItem* item = menu_->currentItem();
    // With no current item the key falls back to "app", while the header below shows the waiting
    // text.
    const std::string key = item ? item->data(Qt::UserRole).toString().toStdString() : "app";
    const auto sections =
        render_status_screen(status_, version_text(), account_of(vantor_), tracks_);
    // Points into sections, which has to stay alive until the rows are copied. It stays null when
    // no section has the key, and the table is then empty apart from the fixed row of "app". If a
    // key occurs twice the last one wins.
    const StatusSection* shown = nullptr;
    for (const StatusSection& s : sections)
        if (s.key == key) shown = &s;
    header_->setText(item ? item->text() : QStringLiteral("Waiting for Data"));
    copy_->setVisible(key == "app");
    account_->setVisible(key == "vantor");
    logo_->setVisible(key == "vantor");
    account_->setText(vantor_ ? QStringLiteral("LOGOUT") : QStringLiteral("LOGIN"));
    error_->setVisible(shown && !shown->error.empty());
    error_->setText(shown ? QString::fromStdString(shown->error) : QString());
    std::vector<StatusRow> rows;
    // The fixed row comes first, so two rows in the section make a table of three, and the shading
    // falls on the section's first row.
    if (key == "app") rows.push_back({"Application Log", ""});
    if (shown) rows.insert(rows.end(), shown->rows.begin(), shown->rows.end());
    // Shrinking deletes the surplus rows with their cells; the loop below replaces the cells of
    // those that remain.
    table_->setRowCount(static_cast<int>(rows.size()));
    const QColor faint(255, 255, 255, 26);  // every second row, from the second
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < 2; ++c) {
            const std::string& text = c == 0 ? rows[static_cast<std::size_t>(r)].title
                                             : rows[static_cast<std::size_t>(r)].value;
            auto* cell = new QTableWidgetItem(QString::fromStdString(text));
            if (r % 2 == 1) cell->setBackground(faint);
            // The table takes ownership of the cell and deletes the one that was there before.
            table_->setItem(r, c, cell);
        }
    }
}

// Both outcomes end in a popup. Any standard exception on the way, the missing clipboard included,
// takes the same path: it is logged and its text is shown to the user.
void StatusView::copy_log() {
    try {
        const auto lines = log::recent_lines();
        QString text;
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            text += QString::fromStdString(*it) + QStringLiteral("\r\n");  // newest first
        QClipboard* clipboard = QApplication::clipboard();
        if (!clipboard) throw std::runtime_error("no clipboard");
        clipboard->setText(text);
        okPopup(this, QString(), QStringLiteral("Application log copied to clipboard"));
    } catch (const std::exception& e) {
        log::error("ApplicationLogView: Error copying app log to clipboard: {}", e.what());
        okPopup(this, QString(),
                QStringLiteral("Unable to copy to clipboard\n") + QString::fromStdString(e.what()));
    }
}

}  // namespace dravik::ui
