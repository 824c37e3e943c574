/*
 * Text-making functions for the settings sheet whose results depend only on their arguments. They
 * build a database size in decimal units, a file count, and the helper block's status line, button
 * title and three numbered steps.
 */
#include "ui/settings/SettingsSheetState.h"

#include <QLocale>

#include <cmath>

namespace tess::SettingsSheetState {

namespace {

// `value` rounded to `decimals` places, trailing zeros dropped.
QString decimalText(double value, int decimals)
{
    // A fixed English locale makes the decimal point always '.', which the trimming below looks
    // for.
    QString text = QLocale(QLocale::English, QLocale::UnitedStates).toString(value, 'f', decimals);
    // Only text with a decimal point is trimmed, so "100" keeps its zeros. Example: "1.50" becomes
    // "1.5", and "2.00" becomes "2".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) {
            text.chop(1);
        }
        if (text.endsWith(u'.')) {
            text.chop(1);
        }
    }
    return text;
}

}  // namespace

QString databaseSizeText(std::uint64_t bytes)
{
    if (bytes == 0) {
        return QStringLiteral("0 KB");
    }
    struct Unit {
        const char* name;
        double size;
        int decimals;
    };
    // Decimal units of 1000, with more decimals shown for larger units.
    static constexpr Unit kUnits[] = {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}};
    const double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The largest unit the value reaches, moving up when rounding would show
    // 1000 of the smaller one.
    while (unit + 1 < std::size(kUnits)) {
        const double scaled = value / kUnits[unit].size;
        const double factor = std::pow(10.0, kUnits[unit].decimals);
        // Example: 999,950 bytes is 999.95 KB, which rounds to 1000, so MB is tried, and 0.99995
        // MB shows as "1 MB". The loop never goes beyond GB, however large the size.
        if (std::round(scaled * factor) / factor < 1000.0) {
            break;
        }
        ++unit;
    }
    // Below 1 KB the value is raised to 1, so 500 bytes reads "1 KB" rather than "0 KB".
    const double shown = std::max(value / kUnits[unit].size, unit == 0 ? 1.0 : 0.0);
    return decimalText(shown, kUnits[unit].decimals) + u' ' + QLatin1String(kUnits[unit].name);
}

QString databaseCountText(std::int64_t count)
{
    return QString::number(count) + QStringLiteral(" files");
}

DaemonBlock daemonBlock(ServiceStatus status, bool isHelperReady, const HelperAccess& access)
{
    DaemonBlock block;
    block.ready = isHelperReady;
    block.statusText = isHelperReady ? QStringLiteral("Helper is running") : QStringLiteral("Helper not available");
    // An enabled service turns the button into a way to open its settings; otherwise the button
    // offers to enable the helper.
    block.opensServiceSettings = status == ServiceStatus::enabled;
    block.buttonTitle = block.opensServiceSettings ? QStringLiteral("systemd") : QStringLiteral("Enable Helper");
    block.showsActionBox = !isHelperReady;
    // Only a helper that isn't ready, together with an account that isn't permitted, gets the
    // group steps. A ready helper still gets the enabling steps, with showsActionBox false.
    if (!isHelperReady && !access.permitted) {
        const QString group = QString::fromStdString(access.groupName);
        block.statusText += QStringLiteral(": your account is not in the group '") + group + QStringLiteral("' it serves");
        block.step1 = QStringLiteral("1. Ask an administrator to add your account to the group '") + group + QStringLiteral("'.");
        block.step2 = QStringLiteral("2. Log out and in again, so that the group applies.");
        block.step3 = QStringLiteral("3. Click '") + block.buttonTitle + QStringLiteral("' above.");
        return block;
    }
    block.step1 = QStringLiteral("1. Click '") + block.buttonTitle + QStringLiteral("' above.");
    block.step2 = QStringLiteral("2. Allow 'app.quenby.tessaline.helper.service' to be enabled in systemd.");
    block.step3 = QStringLiteral("3. Enter your password when prompted. The helper then starts at once.");
    return block;
}

}  // namespace tess::SettingsSheetState
