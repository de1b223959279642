#pragma once
// The window's ask whether the sound server plays the stream as it is made:
// a moment after a start in another format than the program's own, on a
// thread of its own (a stopped server takes the whole bound to say nothing,
// and the window must not wait), its answer collected by a timer of the
// window's, so nothing of the thread outlives or reaches into the window.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace tonolad::ui {

class ServerFormatWatch : public QObject {
public:
    // `show` gets the line to show (Russian, naming both formats), or an
    // empty text when the server plays the stream as it is made.
    ServerFormatWatch(QObject* parent, std::function<void(const QString&)> show);
    ~ServerFormatWatch() override;

    // Asks again for the stream as the block now has it, on the output device
    // now chosen; what an earlier ask brings after this is dropped. The
    // program's own 16 bits at 48 kHz ask nothing and take the line away.
    void Recheck();

private:
    struct Ask; // what the asking thread and the timer share
    std::shared_ptr<Ask> ask_;
    QTimer poll_;
    std::function<void(const QString&)> show_;
};

} // namespace tonolad::ui
