#pragma once
// The main window. Its constructor builds the layout only; the program runs
// FormCreate on the start made before the window right after constructing
// it, before the window is shown.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "settings/settings_lock.h"
#include "synth/sample_format.h"
#include "start/start_before_window.h"
#include "ui/controls.h"

class QCloseEvent;
class QContextMenuEvent;
class QMenu;
class QShowEvent;

namespace tonolad::ui {

class LevelsDialog;
class ServerFormatWatch;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as in the layout (form1_layout.cpp places them), by role.
    // Channel 1 (left):
    Panel *Panel4, *Panel1, *Panel2;       // its waveform, frequency and amplitude panels
    SpeedButton *SpeedButton1, *SpeedButton7, *SpeedButton8, *SpeedButton9, *SpeedButton10; // waveforms 1..5
    Bar *Shape1, *Shape2, *Shape3, *Shape4, *Shape5; // mark under the waveform playing (green)
    SpeedButton* SpeedButton2;             // ">": opens the frequency entry
    Edit* Edit1;                           // frequency entry, taken on Enter
    UpDown* UpDown2;                       // frequency up/down by the frequency step
    Label* Label1;                         // "Гц" beside the frequency
    UpDown* UpDown4;                       // amplitude up/down, percent
    Label *Label4, *Label13;               // the amplitude's percent and its "%"
    CheckBox* CheckBox2;                   // channel 1 on
    // Channel 2 (right), the same controls:
    Panel *Panel5, *Panel6, *Panel7;       // its waveform, frequency and amplitude panels
    SpeedButton *SpeedButton11, *SpeedButton12, *SpeedButton13, *SpeedButton14, *SpeedButton15; // waveforms 1..5
    Bar *Shape6, *Shape7, *Shape8, *Shape9, *Shape10; // mark under the waveform playing (maroon)
    SpeedButton* SpeedButton16;            // ">": opens the frequency entry
    Edit* Edit2;                           // frequency entry, taken on Enter
    UpDown* UpDown3;                       // frequency up/down by the frequency step
    Label* Label6;                         // "Гц" beside the frequency
    UpDown* UpDown6;                       // amplitude up/down, percent
    Label *Label8, *Label14;               // the amplitude's percent and its "%"
    CheckBox* CheckBox1;                   // channel 2 on
    // Mode and phase:
    Panel* Panel3;                         // mode button, channel switches, phase panel
    SpeedButton* SpeedButton21;            // independent / linked mode
    Panel* Panel9;                         // phase shift of channel 2 (linked mode only)
    SpeedButton* SpeedButton6;             // ">": opens the phase entry
    Edit* Edit3;                           // phase shift in degrees, taken on Enter
    Label* Label3;                         // "гр" beside the phase
    // Steps of the up-downs:
    Panel *Panel10, *Panel11;              // frequency step, amplitude step
    UpDown* UpDown1;                       // frequency step 1/10/100/1000 Hz, by position 0..3
    Label* Label5;                         // the frequency step, Hz
    UpDown* UpDown5;                       // amplitude step 1/10 %, by position 0..1
    Label* Label7;                         // the amplitude step, %
    // Sweep of channel 1:
    Panel* Panel8;                         // the sweep panel
    SpeedButton* SpeedButton18;            // sweep kind: frequency ("f<") or amplitude ("A<")
    Edit *Edit4, *Edit5, *Edit6;           // sweep start, end and step
    Label *Label9, *Label10, *Label12;     // units of start, end and step for the kind
    ProgressBar* ProgressBar1;             // how far the sweep has come
    SpeedButton* SpeedButton17;            // sweep start/stop
    // Tools:
    Panel* Panel12;                        // help, mixer, restart
    SpeedButton* SpeedButton5;             // "?": help (F1 too)
    SpeedButton* SpeedButton3;             // starts a mixer for the output level
    SpeedButton* SpeedButton4;             // restarts the generator
    // Name and version:
    GroupBox* GroupBox4;                   // the frame around them
    Picture* Image4;                       // the logo
    Label *Label2, *Label11, *Label15;     // copyright line, "ТМ", version
    // The window's context menu, on its background, its panels and the logo
    // (the fields keep Qt's own): the output device, the levels dialog, the
    // dither. No control of the layout.
    QMenu* PopupMenu1 = nullptr;

    // Levels and dither, for this run only (the settings file keeps the
    // percent): a channel's level in dBFS replaces the amplitude of its %
    // field, which shows the nearest whole percent, until the field's arrows
    // are used (engine/levels.h). FormCreate starts with the command line's,
    // as if the dialog and the menu had set them.
    std::optional<double> level1Dbfs;
    std::optional<double> level2Dbfs;
    std::optional<uint64_t> ditherSeed;
    // A calibration for this run (--cal-vrms), which the dialog uses before
    // the kept one until it keeps a new one.
    std::optional<double> runCalibrationVrms;
    // Sets or clears a channel's level (1 or 2) and plays it from the next buffer.
    void SetChannelLevel(int channel, std::optional<double> dbfs);
    // TPDF dither from the next buffer, with the seed 1 (as --dither), or the
    // one the command line gave.
    void SetDither(bool on);
    // The non-modal dialog «Уровни и калибровка…» (ui/levels_dialog.h), and
    // its figures brought up to date when the window changes a level.
    void ShowLevelsDialog();
    void RefreshLevelsDialog();
    static constexpr uint64_t kWindowDitherSeed = 1;

    // The settings file the start read, which the window writes when it
    // closes. For the user's file the save first makes its missing folders
    // (under ~/.config: the folder appears with the first save); otherwise a
    // missing folder fails the save.
    std::string SettingsPath() const;

    // The window's own events. FormCreate takes the generator already started
    // on the settings file and the command line's changes before the window
    // was built (start/start_before_window.h): it shows what that start read
    // and played, tells what it met, and hands the worker the window's hooks.
    void FormCreate(std::unique_ptr<StartBeforeWindow> start);
    void FormShow();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void FormClose(); // raises when the settings cannot be saved; the window then stays open
    void FormDestroy();
    // The program's end by a signal closed the window with its settings unsaved.
    bool EndedWithoutSaving() const { return endedWithoutSaving_; }
    // A right click that no control takes (or the menu key): PopupMenu1,
    // filled afresh with the devices ALSA names now. Opened from the keyboard,
    // it starts on its first item, as keyboard menus do.
    void FormContextPopup(const QPoint& globalPos, bool fromKeyboard = false);

    // Control handlers, bound by the layout; each hands off to a function named
    // for what it does (form1_handlers.cpp).
    void SpeedButton1Click();  // channel 1 waveforms 1..5: ChooseWave
    void SpeedButton7Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void SpeedButton10Click();
    void SpeedButton11Click(); // channel 2 waveforms 1..5: ChooseWave
    void SpeedButton12Click();
    void SpeedButton13Click();
    void SpeedButton14Click();
    void SpeedButton15Click();
    void SpeedButton2Click();  // ">" of channel 1, channel 2, the phase: OpenEntry
    void SpeedButton16Click();
    void SpeedButton6Click();
    void Edit1KeyPress(char16_t& key); // channel 1 frequency (and the sweep fields): FrequencyEntryKey
    void Edit2KeyPress(char16_t& key); // channel 2 frequency: FrequencyEntryKey
    void Edit3KeyPress(char16_t& key); // phase: EnteredPhase, then a restart
    void UpDown2Click(UpDownButton button); // channel 1 frequency
    void UpDown3Click(UpDownButton button); // channel 2 frequency
    void UpDown4Click(UpDownButton button); // channel 1 amplitude: PercentToRaw
    void UpDown6Click(UpDownButton button); // channel 2 amplitude: PercentToRaw
    void UpDown1Click(UpDownButton button); // frequency step: FrequencyStepFor
    void UpDown5Click(UpDownButton button); // amplitude step: AmplitudeStepFor
    void CheckBox1Click();     // channel switches: ApplyIfReady
    void CheckBox2Click();
    void SpeedButton21Click(); // mode
    void SpeedButton17Click(); // sweep start/stop: ReadSweepField, SetChannelsForSweepStart
    void StartSweep();         // the start's half of SpeedButton17Click
    void SpeedButton18Click(); // sweep kind: ReadSweepField, SweepFieldTexts, ShowSweepKind
    void SpeedButton5Click();  // help: ShowHelp
    void SpeedButton3Click();  // mixer: StartMixer
    void SpeedButton4Click();  // restart: RestartGenerator
    void OutputDeviceClick(const std::string& name); // PopupMenu1's devices: ChooseOutputDevice
    void OutputFormatClick(SampleFormat format, int32_t sampleRate); // its formats and rates: ChooseOutputFormat

    // The line that tells the user the sound server plays another format than
    // the one chosen (e.g. «Сервер воспроизводит 16 бит, 48000 Гц»): shown in
    // the levels dialog and atop the menu «Формат вывода» until it is set
    // again; an empty text takes it away.
    void ShowServerFormatWarning(const QString& text);
    const QString& ServerFormatWarning() const { return serverFormatWarning_; }

    // The frequency fields and arrows brought to the range of the rate the
    // block plays at (1 to MaxFrequency); when that rate is lower than the
    // one they were last brought to, a field above the range is held at its
    // highest, as a typed one is.
    void FitFrequencyRange();

    // The one way the controls reach the parameter block (apply_controls.cpp):
    // the panels the mode shows, the derivation, the marks under the
    // waveforms playing.
    void ApplyControls();

    // Tells assistive tools the state the picture buttons stand for (the
    // chosen waveforms, linked mode, the sweep and its kind), in their checked
    // states and names (form1_access.cpp). Runs after every click handler.
    void ShowStateToAssistiveTools();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    // What ApplyControls shows: channel 2's panels or the phase panel by the
    // mode (neither during a sweep), and the marks under the waveforms the
    // block plays.
    void ShowModePanels();
    void ShowWavesPlaying();
    // Names, labels, the tab order after the layout's (which runs from
    // `firstOfLayoutOrder` to `lastOfLayoutOrder`), the first focus and the
    // shortcuts (form1_access.cpp).
    void BuildAccess(QWidget* firstOfLayoutOrder, QWidget* lastOfLayoutOrder);
    QString serverFormatWarning_; // ShowServerFormatWarning's
    ServerFormatWatch* serverFormatWatch_ = nullptr; // asks the server after a start in another format
    int32_t fittedRate_ = 48000;  // the rate FitFrequencyRange last brought the fields to
    bool destroyed_ = false;
    bool endedWithoutSaving_ = false;
    std::string settingsPath_; // empty: the default file (before FormCreate)
    LevelsDialog* levelsDialog_ = nullptr;
    uint64_t menuDitherSeed_ = kWindowDitherSeed;
    bool makeSettingsFolder_ = false;
    std::unique_ptr<StartBeforeWindow> startBeforeWindow_;
    // The settings file held for this window from start-up to its end; while
    // another window holds it, this one does not write it at close.
    std::unique_ptr<SettingsLock> settingsLock_;
    bool writesSettingsAtClose_ = true;
    void TakeSettingsLock();
};

} // namespace tonolad::ui
