/*
 * A small info-symbol tool button that owns a help popover built from the given content. Each
 * click shows or hides the popover, and the button's accessible name comes from the content's
 * title.
 */
#include "ui/settings/HelpToggleButton.h"

#include "ui/settings/ControlNames.h"
#include "ui/settings/HelpContent.h"
#include "ui/settings/HelpPopover.h"
#include "ui/widgets/Symbol.h"

namespace tess {

HelpToggleButton::HelpToggleButton(const HelpContent& content, QWidget* parent)
    : QToolButton(parent)
    , m_popover(new HelpPopover(content, this))
{
    setObjectName(QStringLiteral("helpButton"));
    setAccessibleName(ControlNames::helpButton(content.title));
    setAutoRaise(true);
    setIcon(symbol::icon("info.circle", ColorName::cool));
    setIconSize(QSize(16, 16));
    // m_popover is the connection's context object, so the connection ends when the popover is
    // destroyed. Each click hides a visible popover and otherwise calls popUp.
    connect(this, &QToolButton::clicked, m_popover, [this] {
        if (m_popover->isVisible()) {
            m_popover->hide();
        } else {
            m_popover->popUp();
        }
    });
}

}  // namespace tess
