#pragma once
// The dialog «Уровни и калибровка…»: per channel a level in 0.01 dB steps,
// typed in dBFS or (with a calibration) in dBu, dBV, Vrms or Vpp and shown in
// all of them, with the waveform's RMS level; the calibration of the output
// device the window plays on (the full-scale sine's Vrms), measured with a
// meter against a sine the dialog plays on channel 1 while it lasts (then
// channel 1 is as it was), or typed; kept in tonolad.conf.
// Non-modal: the window stays in use beside it.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tonolad::ui {

class Announcer;
class TForm1;

class LevelsDialog : public QDialog {
    Q_OBJECT
public:
    explicit LevelsDialog(TForm1& form);

    // Shows the levels, the units the calibration allows and the calibration
    // as they stand now (the window's % field or the device may have changed).
    void Refresh();

    // The calibration: the command line's for this run (--cal-vrms), else the
    // one kept for the device played on, if any.
    std::optional<double> Calibration() const;

    struct ChannelRow {
        QLineEdit* level = nullptr;   // typed in the unit beside it
        QComboBox* unit = nullptr;
        QLabel* shown = nullptr;      // the level in every unit, the waveform's RMS
        QPushButton* clear = nullptr; // back to the % field
    };
    ChannelRow rows[2];
    QLabel* device = nullptr;
    QLabel* streamFormat = nullptr; // the format and rate that play
    QLabel* formatWarning = nullptr; // the window's ShowServerFormatWarning line; hidden without one
    QLabel* calibration = nullptr;
    QLineEdit* fullScale = nullptr; // the full-scale sine's Vrms, typed
    QPushButton* calibrate = nullptr;
    QLineEdit* reading = nullptr;   // what the meter reads of the calibration sine
    QLabel* readingLabel = nullptr;

    // The level the calibration sine plays at.
    static constexpr double kCalibrationDbfs = -20.0;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TypedLevel(int channel);
    void TypedFullScale();
    void StartCalibration();
    void TypedReading();
    void EndCalibration();
    void ShowCalibrating(bool on);
    // The message line, announced to a screen reader too.
    void Say(const QString& text);
    bool BeingTyped(const QLineEdit* field) const;

    TForm1& form_;
    QLabel* status_ = nullptr;        // the message line
    Announcer* announcer_ = nullptr;  // what a screen reader is told as it happens
    // Channel 1 before the calibration took it.
    struct Channel1Before {
        int32_t wave;
        bool on;
        std::optional<double> level;
        int percent;
        QString percentCaption;
    };
    std::optional<Channel1Before> before_;
};

} // namespace tonolad::ui
