/*
 * A chip for one member of a set: a label and a remove button whose click is re-emitted as
 * removeRequested. The chip itself only paints a faint rounded fill. The label's font is the
 * monospaced caption form of the chip's own font, set at construction and again on every font
 * change.
 */
#include "ui/settings/SetChip.h"

#include "ui/settings/ChipButton.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tess {

namespace {

constexpr qreal kCornerRadius = 3.0;
constexpr qreal kFillOpacity = 0.15;
constexpr int kRemoveSymbolSize = 7;

}  // namespace

SetChip::SetChip(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_remove(new ChipButton("xmark", kRemoveSymbolSize, QStringLiteral("removeToolButton"), this))
{
    setObjectName(QStringLiteral("setChip"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(2);

    m_label->setObjectName(QStringLiteral("chipLabel"));
    // Plain text, so markup characters in a member show as written.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(text);

    m_remove->setToolTip(tr("Remove"));
    connect(m_remove, &QToolButton::clicked, this, &SetChip::removeRequested);

    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    layout->addWidget(m_remove, 0, Qt::AlignVCenter);
    applyFonts();
}

QString SetChip::text() const
{
    return m_label->text();
}

// Only the label changes; the remove button and its tool tip stay as they were.
void SetChip::setText(const QString& text)
{
    m_label->setText(text);
}

void SetChip::paintEvent(QPaintEvent* /*event*/)
{
    Card::paintRoundedFill(*this, kCornerRadius, kFillOpacity);
}

void SetChip::changeEvent(QEvent* event)
{
    // Re-deriving the label font on FontChange keeps it in step with a font set on the chip or
    // inherited from its parent.
    if (event->type() == QEvent::FontChange) {
        applyFonts();
    }
    QWidget::changeEvent(event);
}

void SetChip::applyFonts()
{
    m_label->setFont(theme::monospacedCaptionFont(font()));
}

}  // namespace tess
