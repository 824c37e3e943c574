/*
 * A check box and a narrow integer text field that together edit an optional limit: unticked means
 * no value, and ticking enables the field. User actions reach the owner through write, which emits
 * valueChanged, while setValue only redraws through showValue and emits nothing. Typed text is
 * written as soon as it parses to a number at or above the minimum. Anything else is left for
 * commit, which runs on Return or when the user leaves the field: it beeps, restores a usable text
 * and runs a shake animation that swings the text field sideways around its resting x.
 */
#include "ui/settings/OptionalIntSettingsField.h"

#include "ui/settings/ControlNames.h"
#include "ui/settings/LimitFieldText.h"
#include "ui/widgets/SystemSound.h"
#include "ui/widgets/Theme.h"

#include <QCheckBox>
#include <QEasingCurve>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tess {

namespace {

constexpr int kEditWidth = 54;
// Peak sideways swing of the text field, in pixels. The same amount is reserved as the layout's
// right margin.
constexpr qreal kShakeAmplitude = 6.0;
constexpr int kShakeMilliseconds = 350;
// Ticking the box of an empty field starts from this number.
constexpr std::int64_t kTickedDefault = 255;

}  // namespace

// A null sound falls back to SystemSound::standard(), so m_sound is never null when commit beeps.
OptionalIntSettingsField::OptionalIntSettingsField(const QString& label, const QString& placeholder,
    std::int64_t minimum, QWidget* parent, SystemSound* sound)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_sound(sound != nullptr ? sound : &SystemSound::standard())
    , m_layout(new QHBoxLayout(this))
    , m_checkBox(new QCheckBox(label, this))
    , m_edit(new QLineEdit(this))
    , m_shake(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("optionalIntSettingsField"));
    // Room on the right for the text field's swing while it shakes.
    m_layout->setContentsMargins(0, 0, static_cast<int>(kShakeAmplitude), 0);
    m_layout->setSpacing(4);

    m_checkBox->setObjectName(QStringLiteral("enabledCheckBox"));
    m_edit->setObjectName(QStringLiteral("valueLineEdit"));
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(ControlNames::limitField(label));
    m_edit->setFixedWidth(kEditWidth);
    // Stays disabled until showValue finds a value.
    m_edit->setEnabled(false);
    // The filter lets eventFilter see the text field's focus-out and commit there.
    m_edit->installEventFilter(this);
    m_layout->addWidget(m_checkBox, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_edit, 0, Qt::AlignVCenter);
    // Given more width, the controls keep to the left.
    m_layout->addStretch(1);
    applyFonts();

    m_shake->setDuration(kShakeMilliseconds);
    m_shake->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation's counter runs between consecutive integers; each frame places the field at
    // its resting x plus the rounded offset for that counter.
    connect(m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant& counter) {
        m_edit->move(m_restX + qRound(shakeOffset(counter.toReal())), m_edit->y());
    });
    // Puts the field back exactly at rest, whatever rounding the last frame left.
    connect(m_shake, &QVariantAnimation::finished, this, [this] { m_edit->move(m_restX, m_edit->y()); });

    connect(m_checkBox, &QCheckBox::toggled, this, &OptionalIntSettingsField::checkBoxToggled);
    connect(m_edit, &QLineEdit::textEdited, this, &OptionalIntSettingsField::textEdited);
    connect(m_edit, &QLineEdit::returnPressed, this, &OptionalIntSettingsField::commit);
}

// The owner's refresh: nothing is emitted, and an equal value leaves the controls untouched.
void OptionalIntSettingsField::setValue(std::optional<std::int64_t> value)
{
    if (value == m_value) {
        return;
    }
    m_value = value;
    showValue();
}

// Three half-waves per unit of counter, zero at every integer, so each shake starts and ends at
// rest. Example: counter 1/6 gives 6·sin(π/2) = +6 pixels, and counter 0.5 gives 6·sin(1.5π) = −6.
qreal OptionalIntSettingsField::shakeOffset(qreal counter)
{
    return kShakeAmplitude * std::sin(counter * std::numbers::pi * 3.0);
}

bool OptionalIntSettingsField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::FocusOut) {
        // A context menu or another window taking the keyboard is not the
        // user leaving the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            commit();
        }
    }
    // The event is only watched, never consumed, so the text field still gets its focus-out.
    return QWidget::eventFilter(watched, event);
}

void OptionalIntSettingsField::changeEvent(QEvent* event)
{
    // The caption font is derived from the widget's own font, so a new font has to be passed on to
    // both controls.
    if (event->type() == QEvent::FontChange) {
        applyFonts();
    }
    QWidget::changeEvent(event);
}

void OptionalIntSettingsField::checkBoxToggled(bool ticked)
{
    if (!ticked) {
        write(std::nullopt);
        return;
    }
    // Unparsable or empty text gives way to kTickedDefault, and the result is raised to the
    // minimum. Example: with a minimum of 300 and an empty field, 255 becomes 300.
    const std::int64_t typed = parseLimitText(m_edit->text()).value_or(kTickedDefault);
    write(std::max(typed, m_minimum));
    // The owner may have answered with a value of its own.
    showValue();
}

void OptionalIntSettingsField::textEdited(const QString& text)
{
    // Text that doesn't parse or is below the minimum stays on screen unwritten; commit settles it
    // later.
    const std::optional<std::int64_t> number = parseLimitText(text);
    if (number && *number >= m_minimum) {
        write(*number);
    }
}

void OptionalIntSettingsField::commit()
{
    // Nothing to settle when the box is unticked or the field was emptied. An empty field keeps
    // the last written value.
    if (!m_value || m_edit->text().isEmpty()) {
        return;
    }
    const std::optional<std::int64_t> number = parseLimitText(m_edit->text());
    // A valid number was already written by textEdited.
    if (number && *number >= m_minimum) {
        return;
    }
    m_sound->beep();
    // A number below the minimum is replaced by the minimum, which is written and shown. Text that
    // isn't a number goes back to the current value's text. Example: with a minimum of 10 and "3"
    // typed, valueChanged(10) is emitted and the field shows the text for 10.
    if (number) {
        write(m_minimum);
        setText(limitText(m_minimum));
    } else if (m_value) {
        setText(limitText(*m_value));
    }
    shake();
}

// Every change the user makes comes through here. valueChanged is emitted even when the value is
// unchanged, so the owner hears of each action.
void OptionalIntSettingsField::write(std::optional<std::int64_t> value)
{
    if (value != m_value) {
        m_value = value;
        showValue();
    }
    emit valueChanged(value);
}

void OptionalIntSettingsField::showValue()
{
    {
        // Blocking the box keeps setChecked from calling checkBoxToggled and writing back.
        const QSignalBlocker blocker(m_checkBox);
        m_checkBox->setChecked(m_value.has_value());
    }
    m_edit->setEnabled(m_value.has_value());
    setText(m_value ? limitText(*m_value) : QString());
}

// Equal text is skipped so the line edit isn't reset. The blocker keeps the edit's change signals
// from reaching listeners while the text is set from code.
void OptionalIntSettingsField::setText(const QString& text)
{
    if (m_edit->text() != text) {
        const QSignalBlocker blocker(m_edit);
        m_edit->setText(text);
    }
}

void OptionalIntSettingsField::shake()
{
    // m_shakeAttempts only grows, so each shake animates the counter from one integer to the next.
    const qreal from = m_shakeAttempts;
    m_shakeAttempts += 1;
    // The rest position is taken only when no shake is running; in the middle of a shake the
    // field's x is off by the current offset.
    if (m_shake->state() != QAbstractAnimation::Running) {
        m_restX = m_edit->x();
    }
    // Restarting from an integer counter puts the offset back to zero before the new swing begins.
    m_shake->stop();
    m_shake->setStartValue(from);
    m_shake->setEndValue(m_shakeAttempts);
    m_shake->start();
}

void OptionalIntSettingsField::applyFonts()
{
    const QFont caption = theme::captionFont(font());
    m_checkBox->setFont(caption);
    m_edit->setFont(caption);
}

}  // namespace tess
