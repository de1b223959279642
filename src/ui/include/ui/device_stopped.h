#pragma once
// Telling the user that the sound device stopped: for good (a box), or for a
// while, the generator waiting for it (the window's title, which no box
// holds up), and that it plays again.
#include <QObject>
#include <QString>
#include <QWidget>

namespace tonolad::ui {

// The error box's text for a run the device ended; reason is the device's own
// words ("snd_pcm_avail: Input/output error").
QString DeviceStoppedText(const QString& reason);

// Any thread (the worker's hook): has the window thread look at the generator,
// through receiver's event queue, and tell the failure of the current run, if
// any, once: in the error box and on standard error. A call that arrives after
// a restart finds the new run and says nothing.
void PostDeviceStopped(QObject* receiver);

// The main window's title while the generator waits for its device, and for
// a few seconds once it plays again.
QString SoundAwayTitle();
QString SoundBackTitle();
// What a screen reader is told at the same moments.
QString SoundAwayAnnouncement();
QString SoundBackAnnouncement();
// How long the title says the sound is back.
inline constexpr int kSoundBackTitleMs = 8000;

// Any thread (the worker's hook): has the window thread tell what the
// generator has not told yet of its device (TakeGeneratorDeviceNews): in the
// window's title, an announcement to a screen reader and a line on standard
// error each, once.
void PostDeviceNews(QWidget* window);
// The window's title back to the plain one, when it says the sound is away
// or back: a box has told the user what there is to tell now.
void ClearSoundTitle(QWidget* window);

} // namespace tonolad::ui
