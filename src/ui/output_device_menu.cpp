#include "ui/output_device_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QMenu>
#include <algorithm>

#include "engine/errors.h"
#include "engine/generator_lifecycle.h"
#include "ui/conf_file_reports.h"
#include "userfiles/kept_stream_format.h"
#include "userfiles/remembered_device.h"

namespace tonolad::ui {

namespace {

const char* const kDefaultDevice = "default";
constexpr int32_t kRestartPauseMs = 100; // as after a new frequency

OutputDeviceItem ItemFor(const std::string& name, const std::string& description, const std::string& details,
                         const QString& mark = QString())
{
    const QString shownName = QString::fromStdString(name);
    const QString text = description.empty()
                             ? shownName
                             : QStringLiteral("%1 (%2)").arg(QString::fromStdString(description), shownName);
    return {name, text + mark, QString::fromStdString(details)};
}

// Still offered, marked: it plays once the program that holds it lets go, or
// once its server answers again.
OutputDeviceItem ItemFor(const OutputDeviceInfo& device)
{
    const QString mark = device.busy     ? QStringLiteral(" (занято)")
                         : device.silent ? QStringLiteral(" (не отвечает)")
                                         : QString();
    return ItemFor(device.name, device.description, device.details, mark);
}

} // namespace

QList<OutputDeviceItem> OutputDeviceItems(const std::vector<OutputDeviceInfo>& listed, const std::string& current)
{
    QList<OutputDeviceItem> items;
    const auto byName = [&](const std::string& name) {
        return std::find_if(listed.begin(), listed.end(), [&](const OutputDeviceInfo& d) { return d.name == name; });
    };
    if (const auto it = byName(kDefaultDevice); it != listed.end())
        items.append(ItemFor(*it));
    else
        items.append(ItemFor(kDefaultDevice, {}, {}));
    for (const OutputDeviceInfo& device : listed)
        if (device.name != kDefaultDevice)
            items.append(ItemFor(device));
    if (current != kDefaultDevice && byName(current) == listed.end())
        items.append(ItemFor(current, {}, {}));
    return items;
}

void FillContextMenu(QMenu& menu, const QList<OutputDeviceItem>& items, const std::string& current,
                     const std::function<void(const std::string&)>& choose)
{
    // The submenus of the last showing go with their actions and group.
    for (QMenu* old : menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    menu.clear();

    QMenu* devices = menu.addMenu(QStringLiteral("Устройство вывода"));
    devices->setToolTipsVisible(true);
    auto* group = new QActionGroup(devices);
    group->setExclusive(true);
    for (const OutputDeviceItem& item : items) {
        QAction* action = devices->addAction(item.text);
        action->setCheckable(true);
        action->setChecked(item.name == current);
        action->setToolTip(item.toolTip.isEmpty() ? item.text : item.toolTip);
        group->addAction(action);
        QObject::connect(action, &QAction::triggered, &menu, [choose, name = item.name] { choose(name); });
    }
}

void ChooseOutputDevice(const std::string& name)
{
    SetOutputDevice(name);
    // A device plays at its own kept format and rate.
    userfiles::UseKeptStreamFormat();
    RestartGenerator(kRestartPauseMs);
    // Kept only once it has opened: a choice that failed (the restart has
    // said why) would fail again at every start, before the user could
    // choose anew.
    if (!GeneratorRunning())
        return;
    const bool kept = userfiles::RememberOutputDevice(name);
    ShowConfFileReports();
    if (!kept)
        throw Error("Не удалось запомнить устройство вывода в файле " +
                    QDir::toNativeSeparators(userfiles::RememberedDeviceFile()).toStdString());
}

} // namespace tonolad::ui
