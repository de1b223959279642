/*
 * Puts the sweep's state on the form's controls: the units and caption of the chosen kind, and the
 * look of a stopped sweep, with its three fields enabled again.
 */
#include "ui/sweep_panel.h"

#include "engine/sweep.h"
#include "ui/form1.h"
#include "ui/pictures.h"
#include "ui/sweep_progress.h"

namespace tonolad::ui {

void ShowSweepKind(TForm1& form, bool ampSweep)
{
    const SweepKindTexts texts = SweepKindTextsFor(ampSweep);
    form.Label9->setCaption(QString::fromUtf8(texts.startUnit));
    form.Label10->setCaption(QString::fromUtf8(texts.endUnit));
    form.Label12->setCaption(QString::fromUtf8(texts.stepUnit));
    form.SpeedButton18->setCaption(QString::fromUtf8(texts.kindCaption));
}

void ShowSweepStopped(TForm1& form)
{
    LoadRunTimeGlyph(form.SpeedButton17, QStringLiteral("pusk.bmp"));
    form.SpeedButton17->setHint(QStringLiteral("Запустить"));
    form.Edit4->setEnabled(true);
    form.Edit5->setEnabled(true);
    form.Edit6->setEnabled(true);
    // Also outdates steps still queued, which could otherwise move the bar off zero.
    ResetSweepProgress(form.ProgressBar1);
}

} // namespace tonolad::ui
