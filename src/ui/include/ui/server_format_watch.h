#pragma once
// The window's ask whether the sound server plays the stream as it is made,
// a moment after a start in another format than the program's own
// (engine/served_format_ask.h); its answer is collected by a timer of the
// window's, so nothing of the asking thread reaches into the window.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "engine/served_format_ask.h"

namespace tonolad::ui {

class ServerFormatWatch : public QObject {
public:
    // `show` gets the line to show (Russian, naming both formats), or an
    // empty text when the server plays the stream as it is made.
    ServerFormatWatch(QObject* parent, std::function<void(const QString&)> show);

    // Asks again for the stream as the block now has it, on the output device
    // now chosen; what an earlier ask brings after this is dropped. The
    // program's own 16 bits at 48 kHz ask nothing and take the line away.
    void Recheck();

private:
    std::optional<ServedFormatAsk> ask_;
    QTimer poll_;
    std::function<void(const QString&)> show_;
};

} // namespace tonolad::ui
