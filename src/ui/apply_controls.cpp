// Bringing the parameter block and the window's visibility into line with the
// controls.
#include <array>
#include <utility>

#include "engine/derive_parameters.h"
#include "engine/parameter_block.h"
#include "ui/form1.h"
#include "ui/handler_guard.h"
#include "ui/window_controls_state.h"

namespace tonolad::ui {

void TForm1::ApplyControls()
{
    // Switching CheckBox2 on below runs its click handler, and with it this
    // whole operation once more; an error there must end this run as well.
    NestedEventScope nested;

    FitFrequencyRange(); // a start at a lower rate holds what is above its range
    ShowModePanels();
    ControlsState controls = ReadControlsState(*this);
    DeriveParameters(controls, [this] {
        CheckBox2->setChecked(true);
        RethrowParkedError();
    });
    ShowWavesPlaying();
}

void TForm1::ShowModePanels()
{
    const auto [linked, sweepOn] =
        Params().Locked([](ParameterBlock& b) { return std::pair{b.Linked, b.SweepOn}; });

    SpeedButton21->setEnabled(!sweepOn);

    const bool channel2Panels = !linked && !sweepOn;
    const bool phasePanel = linked && !sweepOn;
    Panel5->setVisible(channel2Panels);
    Panel6->setVisible(channel2Panels);
    Panel7->setVisible(channel2Panels);
    Panel9->setVisible(phasePanel);
}

void TForm1::ShowWavesPlaying()
{
    const auto [outWave1, outWave2] =
        Params().Locked([](ParameterBlock& b) { return std::pair{b.OutWave1, b.OutWave2}; });
    const std::array<Bar*, 5> channel1Bars{Shape1, Shape2, Shape3, Shape4, Shape5};
    const std::array<Bar*, 5> channel2Bars{Shape6, Shape7, Shape8, Shape9, Shape10};
    for (int k = 1; k <= 5; ++k) {
        channel1Bars[k - 1]->setVisible(outWave1 == k);
        channel2Bars[k - 1]->setVisible(outWave2 == k);
    }
}

} // namespace tonolad::ui
