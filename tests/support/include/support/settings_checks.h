/*
 * Each helper compares two objects member by member with EXPECT_EQ, which records a mismatch and
 * goes on, so one run of a test reports every member that differs. The helpers share no state and
 * return nothing; a test that must stop on a difference has to check for the failure itself.
 */
#pragma once
// Comparisons of what the settings file holds: the controls' values and the
// members of the block it keeps.
#include <gtest/gtest.h>

#include "engine/parameter_block.h"
#include "settings/settings_file.h"

namespace tonolad::testing {

// A member added to SettingsControls goes unchecked until it gets a line here.
inline void ExpectSameControls(const SettingsControls& a, const SettingsControls& b)
{
    EXPECT_EQ(a.channel1.frequencyText, b.channel1.frequencyText);
    EXPECT_EQ(a.channel2.frequencyText, b.channel2.frequencyText);
    EXPECT_EQ(a.phaseText, b.phaseText);
    EXPECT_EQ(a.sweepStartText, b.sweepStartText);
    EXPECT_EQ(a.sweepEndText, b.sweepEndText);
    EXPECT_EQ(a.sweepStepText, b.sweepStepText);
    EXPECT_EQ(a.channel1.amplitudeText, b.channel1.amplitudeText);
    EXPECT_EQ(a.frequencyStepText, b.frequencyStepText);
    EXPECT_EQ(a.amplitudeStepText, b.amplitudeStepText);
    EXPECT_EQ(a.channel2.amplitudeText, b.channel2.amplitudeText);
    EXPECT_EQ(a.channel2.on, b.channel2.on);
    EXPECT_EQ(a.channel1.on, b.channel1.on);
    EXPECT_EQ(a.frequencyStepPosition, b.frequencyStepPosition);
    // The percentage is compared as well as amplitudeText, so two states with equal text but
    // different numbers still fail.
    EXPECT_EQ(a.channel1.amplitudePercent, b.channel1.amplitudePercent);
    EXPECT_EQ(a.amplitudeStepPosition, b.amplitudeStepPosition);
    EXPECT_EQ(a.channel2.amplitudePercent, b.channel2.amplitudePercent);
}

// The members of the block that the file holds.
inline void ExpectSameSettingsValues(const ParameterBlock& a, const ParameterBlock& b)
{
    // SampleRate and BufferSize are not compared, so blocks that differ only in those pass.
    EXPECT_EQ(a.Wave1, b.Wave1);
    EXPECT_EQ(a.Wave2, b.Wave2);
    EXPECT_EQ(a.FreqStep, b.FreqStep);
    EXPECT_EQ(a.AmpStep, b.AmpStep);
    EXPECT_EQ(a.AmpSweep, b.AmpSweep);
    EXPECT_EQ(a.SweepFreqFrom, b.SweepFreqFrom);
    EXPECT_EQ(a.SweepFreqTo, b.SweepFreqTo);
    EXPECT_EQ(a.SweepFreqStep, b.SweepFreqStep);
    EXPECT_EQ(a.SweepAmpFrom, b.SweepAmpFrom);
    EXPECT_EQ(a.SweepAmpTo, b.SweepAmpTo);
    EXPECT_EQ(a.SweepAmpStep, b.SweepAmpStep);
}

} // namespace tonolad::testing
