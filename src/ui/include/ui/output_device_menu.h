#pragma once
// The main window's context menu: "Устройство вывода" with the playback
// devices ALSA names, the current one checked. Choosing one plays on it at
// once and keeps it for the next start.
#include <QList>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "engine/output_devices.h"

class QMenu;

namespace tonolad::ui {

struct OutputDeviceItem {
    std::string name;
    QString text;    // e.g. "HDA Intel PCH, ALC3246 Analog (hw:CARD=PCH,DEV=0)", or the bare name
    QString toolTip; // the rest of ALSA's description, if any
};

// What the submenu offers: "default" first, whether ALSA lists it or not
// (with its description when it does); then the devices listed, in ALSA's
// order, a busy one marked " (занято)", one that did not answer " (не
// отвечает)"; last the current device when it is not
// listed (a card unplugged since it was chosen), so that it shows as the
// current one and can be left.
QList<OutputDeviceItem> OutputDeviceItems(const std::vector<OutputDeviceInfo>& listed, const std::string& current);

// Fills menu afresh: the submenu "Устройство вывода" with one checkable item
// per device, the current one checked. A choice calls choose with the name.
void FillContextMenu(QMenu& menu, const QList<OutputDeviceItem>& items, const std::string& current,
                     const std::function<void(const std::string&)>& choose);

// The menu's choice: the generator takes the device and restarts on it with
// the pause of the window's other restarts, at the format and rate kept for
// it (userfiles/kept_stream_format.h); once it plays there, the device is
// kept for the next start. One that does not open shows the device error (as
// any start does), leaves the window silent on it for this run, and is not
// kept. Raises what the restart raises, and an error when the choice could not
// be kept (the sound has moved all the same).
void ChooseOutputDevice(const std::string& name);

} // namespace tonolad::ui
