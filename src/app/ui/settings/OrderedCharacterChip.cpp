/*
 * A small chip showing one item's text beside move-earlier, move-later and remove buttons. The
 * chip acts on nothing itself: each button's click is re-emitted as moveLeftRequested,
 * moveRightRequested or removeRequested for the owner to handle. The owner reaches the buttons
 * through accessors to enable and name them. The chip paints only a faint rounded fill behind its
 * children.
 */
#include "ui/settings/OrderedCharacterChip.h"

#include "ui/settings/ChipButton.h"
#include "ui/settings/SettingsCardParts.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tess {

namespace {

constexpr qreal kCornerRadius = 3.0;
constexpr qreal kFillOpacity = 0.15;
constexpr int kButtonSymbolSize = 7;

}  // namespace

OrderedCharacterChip::OrderedCharacterChip(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_left(new ChipButton("chevron.left", kButtonSymbolSize, QStringLiteral("moveLeftToolButton"), this))
    , m_right(new ChipButton("chevron.right", kButtonSymbolSize, QStringLiteral("moveRightToolButton"), this))
    , m_remove(new ChipButton("xmark", kButtonSymbolSize, QStringLiteral("removeToolButton"), this))
{
    setObjectName(QStringLiteral("orderedCharacterChip"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(2);
    m_label->setObjectName(QStringLiteral("chipLabel"));
    // Plain text, so characters such as '<' or '&' appear as themselves rather than as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(text);
    // The caption-two size is kept; only the family is replaced by the monospaced caption family.
    QFont font = settingsCard::captionTwoFont();
    font.setFamily(theme::monospacedCaptionFont(font).family());
    m_label->setFont(font);
    // Left means earlier in the list, which is higher precedence.
    m_left->setToolTip(QStringLiteral("Increase precedence"));
    m_right->setToolTip(QStringLiteral("Decrease precedence"));
    connect(m_left, &QToolButton::clicked, this, &OrderedCharacterChip::moveLeftRequested);
    connect(m_right, &QToolButton::clicked, this, &OrderedCharacterChip::moveRightRequested);
    connect(m_remove, &QToolButton::clicked, this, &OrderedCharacterChip::removeRequested);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    layout->addWidget(m_left, 0, Qt::AlignVCenter);
    layout->addWidget(m_right, 0, Qt::AlignVCenter);
    layout->addWidget(m_remove, 0, Qt::AlignVCenter);
}

QString OrderedCharacterChip::text() const
{
    return m_label->text();
}

void OrderedCharacterChip::paintEvent(QPaintEvent* /*event*/)
{
    // Only the fill is drawn; the label and buttons paint themselves on top.
    Card::paintRoundedFill(*this, kCornerRadius, kFillOpacity);
}

}  // namespace tess
