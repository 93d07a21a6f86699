/*
 * Shows a ScalingMap in two rows of number cells and writes the user's edits back to it. The map
 * is not owned: whoever calls set_map() must replace it or pass null before the map goes away.
 * Voltages are written on confirmation and scaled values on each keystroke, and on_changed follows
 * once the map has accepted either. The map's setters refuse a value by throwing, so both edit
 * paths catch exceptions.
 */
#include "ui/config/scaling_map_grid.h"

#include <QGridLayout>
#include <QLabel>

#include "core/logging.h"
#include "ui/foundation/centered_bubble.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {
namespace {

// Significant digits, not decimals: 3.14159 volts shows as 3.14, and a scaled 1234.567 as 1234.6.
constexpr int VOLTS_DIGITS = 3;
constexpr int SCALED_DIGITS = 5;

// What a cell's text stands for: empty, "." and "-" count as 0.
ConfigJson map_cell_value(const QString& text) {
    // These are stages of typing: on the way to "-5" a scaled cell holds "-", which is stored as 0
    // until the digit arrives.
    if (text.isEmpty() || text == QStringLiteral(".") || text == QStringLiteral("-")) return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Text that is no number is passed on as a string, so that the map's setter judges it instead
    // of a silent 0 being stored.
    return ok ? ConfigJson(value) : ConfigJson(text.toStdString());
}

}  // namespace

ScalingMapGrid::ScalingMapGrid(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->addWidget(plain_label(QStringLiteral("Volts"), this), 1, 0);
    grid->addWidget(plain_label(QStringLiteral("Scaled"), this), 2, 0);
    for (int i = 0; i < SCALING_MAP_POINTS; ++i) {
        QLabel* heading = plain_label(QString::number(i + 1), this);
        heading->setAlignment(Qt::AlignCenter);
        set_role_within(*heading, roles::SECONDARY_TEXT);
        grid->addWidget(heading, 0, i + 1);
        // Object names count from 1 like the headings: point 0 gets "volts-1" and "scaled-1".
        auto make_cell = [this](const QString& name) {
            auto* cell = new FloatValueField(this);
            cell->setObjectName(name);
            cell->setMinimumWidth(50);
            set_role_within(*cell, roles::TEXT_FIELD);
            return cell;
        };
        volts_[static_cast<std::size_t>(i)] = make_cell(QStringLiteral("volts-%1").arg(i + 1));
        scaled_[static_cast<std::size_t>(i)] = make_cell(QStringLiteral("scaled-%1").arg(i + 1));
        grid->addWidget(volts_[static_cast<std::size_t>(i)], 1, i + 1);
        grid->addWidget(scaled_[static_cast<std::size_t>(i)], 2, i + 1);
        // A voltage waits for confirmation because the map may refuse it, and a refusal during
        // typing would overwrite half-typed text.
        connect(volts_[static_cast<std::size_t>(i)], &ValueField::on_text_validate, this,
                [this, i] { confirm_volts(i); });
        // textEdited comes from the user's typing and not from setText(), so show_cells() does not
        // write back into the map.
        connect(scaled_[static_cast<std::size_t>(i)], &QLineEdit::textEdited, this,
                [this, i] { edit_scaled(i); });
        grid->setColumnStretch(i + 1, 1);
    }
    for (std::size_t i = 0; i < volts_.size(); ++i) {
        volts_[i]->set_next(scaled_[i]);
        // The modulo closes the loop: after the fifth scaled cell, (4 + 1) % 5 leads back to the
        // first voltage.
        scaled_[i]->set_next(volts_[(i + 1) % volts_.size()]);
    }
}

void ScalingMapGrid::set_map(ScalingMap* map) {
    map_ = map;
    show_cells();
}

void ScalingMapGrid::show_cells() {
    for (int i = 0; i < SCALING_MAP_POINTS; ++i) {
        const double volts = map_ ? map_->getVolts(i) : 0;
        const double scaled = map_ ? map_->getScaled(i) : 0;
        volts_[static_cast<std::size_t>(i)]->setText(QString::number(volts, 'g', VOLTS_DIGITS));
        scaled_[static_cast<std::size_t>(i)]->setText(QString::number(scaled, 'g', SCALED_DIGITS));
    }
}

void ScalingMapGrid::confirm_volts(int point) {
    if (!map_) return;
    FloatValueField* cell = volts_[static_cast<std::size_t>(point)];
    // Kept before the map is touched, so a refused entry can be replaced by the voltage that was
    // there.
    const double before = map_->getVolts(point);
    auto restore = [cell, before] {
        cell->setText(QString::number(before, 'g', VOLTS_DIGITS));
        cell->setFocus();
    };
    try {
        const ConfigJson value = map_cell_value(cell->text());
        if (value.is_number() && value.get<double>() == before) {
            // Confirmed unchanged (the focus moving on): shown as the map holds it.
            cell->setText(QString::number(before, 'g', VOLTS_DIGITS));
            return;
        }
        map_->setVolts(point, value);
    } catch (const ScalingMapValidationError& e) {
        // The old voltage and the focus return first, then the reason appears at the cell. Neither
        // failure path reaches on_changed.
        restore();
        show_warning(cell, QString::fromUtf8(e.what()), BubblePlacement::above,
                     WARN_DISMISS_TIMEOUT);
        return;
    } catch (const std::exception& e) {
        restore();
        okPopup(this, QStringLiteral("Scaling Map"), QString::fromUtf8(e.what()));
        return;
    }
    // Read back from the map, so the cell shows what was stored rather than what was typed.
    cell->setText(QString::number(map_->getVolts(point), 'g', VOLTS_DIGITS));
    if (on_changed) on_changed();
}

// The cell's text is left alone whether the value is accepted or not: rewriting "1." as "1" would
// disturb the user in mid-number. A failure is therefore only logged.
void ScalingMapGrid::edit_scaled(int point) {
    if (!map_) return;
    try {
        map_->setScaled(point, map_cell_value(scaled_[static_cast<std::size_t>(point)]->text()));
    } catch (const std::exception& e) {
        log::error("Error updating chart with scaled value: {}", e.what());
        return;
    }
    if (on_changed) on_changed();
}

}  // namespace dravik::ui
