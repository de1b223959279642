// The main window's own events: start-up, showing, F1, closing, destruction.
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QShowEvent>
#include <optional>

#include "engine/generator_lifecycle.h"
#include "engine/parameter_block.h"
#include "settings/settings_file.h"
#include "ui/form1.h"
#include "ui/device_stopped.h"
#include "ui/form2.h"
#include "ui/handler_guard.h"
#include "ui/message_boxes.h"
#include "ui/sweep_panel.h"
#include "ui/sweep_progress.h"
#include "ui/window_controls_state.h"

namespace tonolad::ui {

namespace {

constexpr int kF1 = 112;

// The key press that the F1 filter saw last, and the widget it reached: Qt
// hands an unhandled key on to the parents, and each hop passes the filter.
const QEvent* lastKeyPress = nullptr;
QPointer<QWidget> lastKeyReceiver;

} // namespace

TForm1::~TForm1()
{
    // The worker must end while the controls it reports to still exist.
    FormDestroy();
    if (qApp)
        qApp->removeEventFilter(this);
}

void TForm1::FormCreate()
{
    GeneratorHooks hooks;
    hooks.ApplyControls = [this] { ApplyControls(); };
    hooks.ShowDeviceError = [] { ShowMessage(QStringLiteral("Ошибка аудиоустройства")); };
    hooks.ShowProgress = [bar = ProgressBar1](int32_t position) { PostSweepProgress(bar, position); };
    hooks.DeviceStopped = [this] { PostDeviceStopped(this); };
    SetGeneratorHooks(std::move(hooks));

    // F1 anywhere in the window, whichever control has the focus.
    qApp->installEventFilter(this);

    RunHandler([this] {
        const std::string startDir = QDir::currentPath().toStdString();
        Params().Locked([&](ParameterBlock& b) { b.StartDir = startDir; });

        // No worker exists yet, so loading straight into the block is safe. A
        // missing file leaves the built-in defaults.
        SettingsControls settings;
        LoadOutcome outcome;
        Params().Locked([&](ParameterBlock& b) {
            outcome = LoadSettings(settings, b);
        });
        ApplySettingsControls(*this, settings);
        // A bad line keeps its default and start-up goes on; its message is
        // shown once, like any other error.
        if (outcome.error)
            ShowErrorBox(QString::fromStdString(*outcome.error));

        ApplyControls();

        ShowSweepKind(*this, Params().Locked([](ParameterBlock& b) { return b.AmpSweep; }));

        Params().Locked([](ParameterBlock& b) {
            b.SampleRate = 48000;
            b.BufferSize = 65536;
        });

        StartGenerator();

        Params().Locked([](ParameterBlock& b) { b.Ready = true; });

        const ParameterBlock b = Params().Copy();
        UpDown2->setPosition(b.Freq1);
        UpDown2->setIncrement(b.FreqStep);
        UpDown3->setPosition(b.Freq2);
        UpDown3->setIncrement(b.FreqStep);
        UpDown4->setIncrement(b.AmpStep);
        UpDown6->setIncrement(b.AmpStep);

        Params().Locked([](ParameterBlock& block) { block.Linked = false; });
    });
}

void TForm1::FormShow()
{
    move(0, 0);
}

void TForm1::FormKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key == kF1)
        RunHandler([this] { ShowHelp(this); });
}

void TForm1::FormClose()
{
    // The sweep fields go back into the block by kind even when the file
    // cannot be written, as far as they could be read.
    const SettingsControls controls = ReadSettingsControls(*this);
    ParameterBlock block = Params().Copy();
    const auto takeBackSweepValues = [&block] {
        Params().Locked([&](ParameterBlock& b) {
            b.SweepFreqFrom = block.SweepFreqFrom;
            b.SweepFreqTo = block.SweepFreqTo;
            b.SweepFreqStep = block.SweepFreqStep;
            b.SweepAmpFrom = block.SweepAmpFrom;
            b.SweepAmpTo = block.SweepAmpTo;
            b.SweepAmpStep = block.SweepAmpStep;
        });
    };
    try {
        SaveSettings(controls, block);
    } catch (...) {
        takeBackSweepValues();
        throw;
    }
    takeBackSweepValues();
}

void TForm1::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    StopGenerator();
    SetGeneratorHooks({});
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (destroyed_) {
        event->accept();
        return;
    }
    std::optional<QString> error;
    try {
        FormClose();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Неизвестная ошибка");
    }
    if (error) {
        ShowErrorBox(*error);
        // Without a way out a window that can never save could never be closed.
        if (!AskYesNo(QStringLiteral("Не удалось сохранить настройки. Закрыть программу без сохранения?"))) {
            event->ignore();
            return;
        }
    }
    FormDestroy();
    event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease) {
        lastKeyPress = nullptr;
        lastKeyReceiver = nullptr;
    } else if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (widget && key->key() == Qt::Key_F1 && (widget == this || isAncestorOf(widget))) {
            const bool passedOn = event == lastKeyPress && lastKeyReceiver && widget != lastKeyReceiver
                                  && widget->isAncestorOf(lastKeyReceiver);
            lastKeyPress = event;
            lastKeyReceiver = widget;
            if (!passedOn)
                FormKeyDown(kF1, key->modifiers());
        }
    }
    // Never consumed: the focused control gets every key as well.
    return QWidget::eventFilter(watched, event);
}

} // namespace tonolad::ui
