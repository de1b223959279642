// The main window's own events: start-up, showing, F1, closing, destruction.
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QShowEvent>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "engine/errors.h"
#include "engine/generator_lifecycle.h"
#include "engine/output_devices.h"
#include "engine/parameter_block.h"
#include "files/missing_folders.h"
#include "settings/settings_file.h"
#include "start/start_before_window.h"
#include "start/start_sequence.h"
#include "ui/conf_file_reports.h"
#include "ui/device_stopped.h"
#include "ui/form1.h"
#include "ui/form2.h"
#include "ui/handler_guard.h"
#include "ui/server_format_watch.h"
#include "ui/message_boxes.h"
#include "ui/output_device_menu.h"
#include "ui/output_format_menu.h"
#include "ui/sweep_panel.h"
#include "ui/sweep_progress.h"
#include "ui/window_controls_state.h"

namespace tonolad::ui {

namespace {

constexpr int kF1 = 112;

// Where a settings file problem is, under its message: the file's full path
// and, for a bad line, its number. The message alone ("'' is not a valid
// integer value.", "File access denied.") leaves the user to guess which file.
QString SettingsFilePlace(const std::string& path, int line)
{
    QString place = QStringLiteral("Файл настроек: ") +
                    QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(QByteArray::fromStdString(path)))));
    if (line > 0)
        place += QStringLiteral(", строка %1").arg(line);
    return place;
}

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

std::string TForm1::SettingsPath() const
{
    return settingsPath_.empty() ? std::string(kSettingsFileName) : settingsPath_;
}

void TForm1::FormCreate(std::unique_ptr<StartBeforeWindow> startBeforeWindow)
{
    startBeforeWindow_ = std::move(startBeforeWindow);
    const PreparedStart& start = startBeforeWindow_->Prepared();
    settingsPath_ = start.request.settingsPath;
    makeSettingsFolder_ = start.request.userSettings;

    GeneratorHooks hooks;
    hooks.ApplyControls = [this] { ApplyControls(); };
    hooks.ShowDeviceError = [this] {
        // Said on standard error too: a program started from a menu or a
        // script leaves a trace of why it was silent.
        std::fprintf(stderr, "%s\n",
                     DeviceErrorLine(OutputDevice(), CurrentSoundBackend()->LastError()).c_str());
        ClearSoundTitle(this);
        ShowMessage(QString::fromStdString(CurrentDeviceErrorMessage()));
    };
    hooks.ShowProgress = [bar = ProgressBar1](int32_t position) { PostSweepProgress(bar, position); };
    hooks.DeviceStopped = [this] { PostDeviceStopped(this); };
    hooks.DeviceNews = [this] { PostDeviceNews(this); };
    startBeforeWindow_->HandOver(hooks);

    // F1 anywhere in the window, whichever control has the focus.
    qApp->installEventFilter(this);

    TakeSettingsLock();

    // Every step runs even when an earlier one failed, so the window is always
    // complete and, with a working device, plays. The messages are shown after
    // the last step, each once (a failing application of the controls fails
    // again inside StartGenerator), while the sound already plays.
    QList<QPair<QString, QString>> errors; // message, where
    const auto note = [&errors](const QString& message, const QString& place = QString()) {
        if (!errors.contains(qMakePair(message, place)))
            errors.append(qMakePair(message, place));
    };
    const auto step = [&note](const std::function<void()>& body) {
        if (const std::optional<QString> error = RunStep(body))
            note(*error);
    };

    // What the start sequence (start/start_sequence.h) read and derived: the
    // settings file's values, with the command line's levels and dither for
    // the run, shown in the controls. A missing file left the built-in
    // defaults, a bad line its own.
    step([this, &note, &start] {
        level1Dbfs = start.controls.channel1.levelDbfs;
        level2Dbfs = start.controls.channel2.levelDbfs;
        ditherSeed = start.controls.ditherSeed;
        runCalibrationVrms = start.request.calibrationVrms;
        ApplySettingsControls(*this, start.settings);
        if (start.loaded.error)
            note(QString::fromStdString(*start.loaded.error),
                 SettingsFilePlace(start.request.settingsPath, start.loaded.errorLine));
    });

    // What an application of the controls shows, as the derivation left the
    // block, and its error.
    step([this, &start] {
        ShowModePanels();
        if (start.failure)
            throw Error(*start.failure);
        ShowWavesPlaying();
    });

    step([this] { ShowSweepKind(*this, Params().Locked([](ParameterBlock& b) { return b.AmpSweep; })); });

    // The worker plays already; what its start met is told here, after what
    // the settings file and the derivation met.
    step([this, &hooks] { startBeforeWindow_->TellOutcome(hooks); });

    step([] { Params().Locked([](ParameterBlock& b) { b.Ready = true; }); });

    // The fields' range is the rate's the start plays at. What the settings
    // file holds plays as it stands, as at every rate: only a later drop of
    // the rate holds a frequency at the new highest.
    step([this] {
        fittedRate_ = Params().Locked([](const ParameterBlock& b) { return b.SampleRate; });
        FitFrequencyRange();
        serverFormatWatch_->Recheck();
    });

    step([this] {
        const ParameterBlock b = Params().Copy();
        UpDown2->setPosition(b.Freq1);
        UpDown2->setIncrement(b.FreqStep);
        UpDown3->setPosition(b.Freq2);
        UpDown3->setIncrement(b.FreqStep);
        UpDown4->setIncrement(b.AmpStep);
        UpDown6->setIncrement(b.AmpStep);
    });

    step([] { Params().Locked([](ParameterBlock& block) { block.Linked = false; }); });

    ShowStateToAssistiveTools();

    for (const auto& [message, place] : errors)
        ShowErrorBox(message, place);
    ShowConfFileReports();
}

void TForm1::TakeSettingsLock()
{
    settingsLock_ = std::make_unique<SettingsLock>(SettingsPath());
    if (settingsLock_->state() != SettingsLock::State::HeldByOther)
        return;
    // The other window keeps the file: were this one to write it too, the
    // last to close would silently undo what the other saved.
    writesSettingsAtClose_ = false;
    const pid_t holder = settingsLock_->holder();
    const QString file = QDir::toNativeSeparators(QDir::cleanPath(
        QDir::current().absoluteFilePath(QFile::decodeName(QByteArray::fromStdString(SettingsPath())))));
    std::fprintf(stderr, "tonolad: %s is in use by another window of the program%s; this window will not write it when it closes\n",
                 file.toLocal8Bit().constData(), holder > 0 ? (" (process " + std::to_string(holder) + ")").c_str() : "");
    ShowMessage(QStringLiteral("Файл настроек %1 уже открыт в другом окне Тонолада%2.\n"
                               "Это окно не запишет его при закрытии: в файле останется то, что сохранит то окно.")
                    .arg(file, holder > 0 ? QStringLiteral(" (процесс %1)").arg(holder) : QString()));
}

void TForm1::FormShow()
{
    // The window as a whole goes to the screen's corner: under a window
    // manager that is its frame, so the title bar and its buttons stay on the
    // screen above the client area. The frame is not known yet while the window
    // is being shown, so the position is handed to the window manager as the
    // frame's (on X11 a north-west gravity): it places the frame there itself.
    move(0, 0);
    if (QWindow* window = windowHandle())
        window->setFramePosition(QPoint(0, 0));
}

void TForm1::FormKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key == kF1)
        RunHandler([this] { ShowHelp(this); });
}

void TForm1::FormClose()
{
    // Another window holds the file (this one said so at start-up).
    if (!writesSettingsAtClose_)
        return;
    // The sweep fields go back into the block by kind even when the file
    // cannot be written, as far as they could be read.
    const SettingsControls controls = ReadSettingsControls(*this);
    ParameterBlock block = Params().Copy();
    const auto takeBackSweepValues = [&block] {
        Params().Locked([&](ParameterBlock& b) { static_cast<SweepValues&>(b) = block; });
    };
    try {
        if (makeSettingsFolder_)
            if (const int err = MakeMissingFolders(SettingsPath()))
                throw Error(FileErrorMessage(err));
        SaveSettings(controls, block, SettingsPath());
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
    settingsLock_.reset();
}

void TForm1::FormContextPopup(const QPoint& globalPos, bool fromKeyboard)
{
    const std::string current = OutputDevice();
    FillContextMenu(*PopupMenu1, OutputDeviceItems(PlayableOutputDevices(current), current), current,
                    [this](const std::string& name) { RunHandler([&] { OutputDeviceClick(name); }); });
    const auto [rate, format] =
        Params().Locked([](const ParameterBlock& b) { return std::pair{b.SampleRate, b.Format}; });
    AddOutputFormatMenu(*PopupMenu1, format, rate, serverFormatWarning_, [this](SampleFormat f, int32_t r) {
        RunHandler([&] { OutputFormatClick(f, r); });
    });
    // The measurement options, for this run: checked while a level is set or
    // the dither is on.
    PopupMenu1->addSeparator();
    QAction* levels = PopupMenu1->addAction(QStringLiteral("Уровни и калибровка…"));
    levels->setCheckable(true);
    levels->setChecked(level1Dbfs.has_value() || level2Dbfs.has_value());
    connect(levels, &QAction::triggered, this, [this] { RunHandler([this] { ShowLevelsDialog(); }); });
    QAction* dither = PopupMenu1->addAction(QStringLiteral("Дизеринг TPDF"));
    dither->setCheckable(true);
    dither->setChecked(ditherSeed.has_value());
    connect(dither, &QAction::triggered, this, [this](bool on) { RunHandler([this, on] { SetDither(on); }); });
    PopupMenu1->setAccessibleName(QStringLiteral("Контекстное меню"));
    PopupMenu1->popup(globalPos);
    // Where the keys are, for the eye and for a screen reader: the first item
    // chosen as the Down key chooses it (choosing it by program would open
    // the device list beside it).
    if (fromKeyboard) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(PopupMenu1, &down);
    }
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
    // The focus is marked from the start, not only once Tab has been pressed
    // (the style's rule, which showing the window resets): a keyboard user
    // sees where the keys go.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (destroyed_) {
        event->accept();
        return;
    }
    std::optional<QString> error;
    QString place;
    try {
        FormClose();
    } catch (const SettingsFileError& e) {
        error = QString::fromUtf8(e.what());
        place = SettingsFilePlace(SettingsPath(), 0);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Неизвестная ошибка");
    }
    if (error) {
        ShowErrorBox(*error, place);
        // Without a way out a window that can never save could never be closed.
        // An end by a signal takes it: nobody is there to answer, and waiting
        // would only lose the settings to the kill that follows a logout.
        if (!AskYesNo(QStringLiteral("Не удалось сохранить настройки. Закрыть программу без сохранения?"),
                      /*answerAtEnd=*/true)) {
            event->ignore();
            return;
        }
        endedWithoutSaving_ = BoxesEnded();
    }
    FormDestroy();
    event->accept();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    // Qt passes the event up from a control that has no menu of its own. A
    // field has one (a disabled field shows none, as before), so one under the
    // pointer keeps the event from being ours.
    for (QWidget* w = childAt(event->pos()); w != nullptr && w != this; w = w->parentWidget())
        if (qobject_cast<Edit*>(w)) {
            event->ignore();
            return;
        }
    event->accept();
    RunHandler([&] { FormContextPopup(event->globalPos(), event->reason() == QContextMenuEvent::Keyboard); });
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
        } else if (widget && key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier &&
                   (widget == this || isAncestorOf(widget)) && event != lastKeyPress) {
            // Shift+F10 is the desktop's other key for a context menu beside
            // the menu key (which Qt turns into a context menu event itself);
            // the menu opens at the focused control, as a keyboard menu does.
            lastKeyPress = event;
            lastKeyReceiver = widget;
            QWidget* at = QApplication::focusWidget();
            if (at == nullptr || !(at == this || isAncestorOf(at)))
                at = this;
            const QPoint place = at->mapToGlobal(at->rect().center());
            RunHandler([&] { FormContextPopup(place, true); });
        }
    }
    // Never consumed: the focused control gets every key as well.
    return QWidget::eventFilter(watched, event);
}

} // namespace tonolad::ui
