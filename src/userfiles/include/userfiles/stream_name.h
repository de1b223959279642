#pragma once
// The program's name where the sound servers show its streams: a mixer lists
// the generator as "Тонолад" rather than as the ALSA plugin's
// "ALSA plug-in [tonolad]" or "PipeWire ALSA [tonolad]".
#include <QProcessEnvironment>

namespace tonolad::userfiles {

// Call first thing in main, before any other thread exists and before any
// sound device is opened (it sets environment variables the plugins read).
void ShowStreamsUnderProgramName();

// The environment for a program started from this one (the mixer): this
// process's, without what ShowStreamsUnderProgramName set, so that the other
// program's own streams keep their own name.
QProcessEnvironment EnvironmentForOtherPrograms();

} // namespace tonolad::userfiles
