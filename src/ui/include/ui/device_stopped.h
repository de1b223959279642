#pragma once
// Telling the user that the sound device ended a run by itself.
#include <QObject>
#include <QString>

namespace tonolad::ui {

// The error box's text for a run the device ended; reason is the device's own
// words ("snd_pcm_avail: Input/output error").
QString DeviceStoppedText(const QString& reason);

// Any thread (the worker's hook): has the window thread look at the generator,
// through receiver's event queue, and tell the failure of the current run, if
// any, once: in the error box and on standard error. A call that arrives after
// a restart finds the new run and says nothing.
void PostDeviceStopped(QObject* receiver);

} // namespace tonolad::ui
